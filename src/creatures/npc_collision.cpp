// How the surfer touches creatures: circle tests for catches, the coin test with its sparkle, the
// fish catch, the same-wave test, the boat man's hat, the whale's spout, and the obstacle boxes
// that keep the surfer from riding past the octopus, the wedded rocks and the sea monster.
#include <cmath>

#include "core/general.h"
#include "creatures/creature_table.h"
#include "effects/anim_cont.h"
#include "platform/runtime.h"
#include "scoring/run_scoring.h"
#include "sound/captions.h"
#include "sound/sound.h"

namespace kw {

namespace {

constexpr float COIN_RADIUS = 32;
constexpr int COIN_SPARKLES = 5;
constexpr float FISH_CATCH_DY = 40;  // the fish is caught around a point this far above its position
constexpr float FISH_RADIUS = 24;
constexpr float HAT_DY = 80;
constexpr float HAT_RADIUS = 36;
constexpr float HAT_FAST = 4;  // units per tick
constexpr int HAT_WOBBLE = 30;  // ticks
constexpr int CHARACTER_NARROW_ROCK = 3;  // this character is stopped by the rocks' narrow centre box

float distance2d(Vector2 a, Vector2 b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace

// Two circles touch when their centres are closer than the sum of their radii; depth is ignored
// and an exact tangent is a miss. The surfer's radius depends on the chosen character. No creature
// slot is involved, so hiton is not consulted: the archer's turn calls this only while the target
// is held up, with the fan bone's position.
bool creature_table::circle_collision(Vector3 pos, float hitradius) const {
    if (!general1) return false;
    const playdata& pd = general1->pdata;
    if (!pd.ch_live) return false;
    const float r = general1->ch_param[general1->save1.character].radius;
    return distance2d(pd.ch_hit_pos.xy(), pos.xy()) < r + hitradius;
}

// Same test for a creature slot, which must also have hiton set. The offset is added as given and
// not mirrored by flip, so a caller with a mirrored sprite has to allow for that.
bool creature_table::npc_circle_collision(int n, float dx, float dy, float hitradius) const {
    if (!general1 || n < 0 || n >= NPCMAX) return false;
    const playdata& pd = general1->pdata;
    if (!pd.ch_live || !npc[n].hiton) return false;
    const Vector3 c = npc_pos(n);
    const float r = general1->ch_param[general1->save1.character].radius;
    return distance2d(pd.ch_hit_pos.xy(), Vector2{c.x + dx, c.y + dy}) < r + hitradius;
}

// A hit only reports and sparkles; scoring and the change of kind are left to the caller. The fans
// change kind at once on true, which keeps the sparkles to a single burst.
bool creature_table::coin_collision(int n, float dx, float dy) {
    if (!npc_circle_collision(n, dx, dy, COIN_RADIUS)) return false;
    const Vector3 c = npc_pos(n);
    const Vector3 p{c.x + dx, c.y + dy, -40};
    if (anim_cont1)
        for (int k = 0; k < COIN_SPARKLES; ++k)
            anim_cont1->effect_set({.type = efftype::SHINE_S1, .pos1 = p, .rotate1 = rt.rng.range_real(0, 360),
                .parent = root});
    return true;
}

// Does the whole catch itself: score, combo, sound, effect, then removal. The deletion comes last
// because the position is read from the slot, and after a catch the caller must not go on using
// slot n as this fish.
void creature_table::fish1_collision(int n) {
    if (!general1 || n < 0 || n >= NPCMAX) return;
    playdata& pd = general1->pdata;
    if (!npc[n].hiton || !pd.ch_live) return;
    const Vector3 c = npc_pos(n);
    const Vector2 p{c.x, c.y + FISH_CATCH_DY};
    const float r = general1->ch_param[general1->save1.character].radius;
    if (!(distance2d(pd.ch_hit_pos.xy(), p) < r + FISH_RADIUS)) return;
    pd.score[COUNT_FISH] += 1;
    pd.score[SCORE_TOTAL] += 1;
    if (scoring) scoring->combo_plus(Vector3{p.x, p.y, 0});
    if (sound1) sound1->PlaySound(se_name::FISH1);
    if (anim_cont1) anim_cont1->effect_set({.type = efftype::FISH1_GET, .pos1 = Vector3{p.x, p.y, c.z},
        .parent = root});
    npc_obj_delete(n);
}

// Tells a prize whether others of its group are left. With three fans on one wave caught in
// separate jumps, the first two still find a partner and earn 10, the third finds none and earns
// 30. The serial number is compared, not the wave slot, because a slot can be taken over by a
// later wave.
bool creature_table::search_same_onwave(int n) const {
    if (n < 0 || n >= NPCMAX) return false;
    const int32_t w = npc[n].wnum;
    // Scored fans all carry -1 while they finish closing; without this exit they would match one
    // another.
    if (w == -1) return false;
    for (int j = 0; j < NPCMAX; ++j)
        if (j != n && npc[j].type != npctype::NONE && npc[j].wnum == w) return true;
    return false;
}

// True means the hat is snatched, and the caller then changes the kind. A weaker touch returns
// false but may load prm2, which the boat's turn counts down to 0; it does not call this test
// again until then.
bool creature_table::boat_man_collision(int n) {
    if (!general1 || n < 0 || n >= NPCMAX) return false;
    const playdata& pd = general1->pdata;
    npc_info& boat = npc[n];
    if (!pd.ch_live || !boat.hiton) return false;
    const Vector3 c = npc_pos(n);
    const float r = general1->ch_param[general1->save1.character].radius;
    if (!(distance2d(pd.ch_hit_pos.xy(), Vector2{c.x, c.y + HAT_DY}) < r + HAT_RADIUS)) return false;
    // Tested before the speeds, so a short jump only makes the hat wobble, however fast the surfer
    // rises.
    if (pd.pstatus == player_status::JUMP_SHORT) {
        boat.prm2 = HAT_WOBBLE;
        return false;
    }
    if (pd.ch_spd.y > HAT_FAST) return true;  // rising fast: the hat is snatched
    // Riding through quickly in either direction shakes the hat; a slow touch changes nothing.
    if (std::fabs(pd.ch_spd.x) > HAT_FAST) boat.prm2 = HAT_WOBBLE;
    return false;
}

// The push is added on every call made while the surfer is inside the spout, so it builds up with
// time spent there. Nothing happens while prm1 is 0 or the spout marker is missing.
void creature_table::whale_splash_hit_check(int i) {
    if (!general1 || i < 0 || i >= NPCMAX) return;
    playdata& pd = general1->pdata;
    if (npc[i].prm1 == 0 || !pd.ch_live) return;
    const game_object* m = npc[i].obj_sub[0].get();
    if (!m) return;
    const Vector3 mp = m->local_position;
    // The box reaches from 40 below the marker to 340 above it: with the marker at y = 100, the
    // surfer is lifted between 60 and 440.
    if (std::fabs(pd.ch_pos.x - mp.x) < 96 && std::fabs(pd.ch_pos.y - mp.y - 150) < 190) {
        pd.ch_spd.y += general1->ch_param[general1->save1.character].whale_upy;
        pd.whale_water_hit = true;
    }
}

// Returns the number of the wave whose octopus blocks the surfer, or EXCLUSION_NUMBER when none
// does. The first match in slot order wins.
int32_t creature_table::octopus_collision() {
    if (!general1) return general::EXCLUSION_NUMBER;
    const Vector3 h = general1->pdata.ch_hit_pos;
    for (int i = 0; i < NPCMAX; ++i) {
        if (npc[i].type != npctype::OCTOPUS) continue;
        const Vector3 c = npc_pos(i);
        // The box is centred 88 right of and 68 above the octopus, so it spans x from -72 to 248
        // and y from -92 to 228 around its position.
        if (std::fabs(h.x - c.x - 88) < 160 && std::fabs(h.y - c.y - 68) < 160) {
            const int s = npc[i].wave_array_num;
            return (s >= 0 && s < W_ALOT) ? waves->slot_num(s) : general::EXCLUSION_NUMBER;
        }
    }
    return general::EXCLUSION_NUMBER;
}

int32_t creature_table::umibouzu_collision() {
    if (!general1) return general::EXCLUSION_NUMBER;
    const Vector3 h = general1->pdata.ch_hit_pos;
    for (int i = 0; i < NPCMAX; ++i) {
        if (npc[i].type != npctype::UMIBOUZU) continue;
        const Vector3 c = npc_pos(i);
        // Spans 120 to either side of the monster, and from 60 below its position to 260 above.
        if (std::fabs(h.x - c.x) < 120 && std::fabs(h.y - c.y - 100) < 160) {
            const int s = npc[i].wave_array_num;
            return (s >= 0 && s < W_ALOT) ? waves->slot_num(s) : general::EXCLUSION_NUMBER;
        }
    }
    return general::EXCLUSION_NUMBER;
}

// With effecton false this is a pure query; with true a hit also shows the impact and plays its
// sound. Either way it returns the wave number stored in the rocks' slot at spawn, or
// EXCLUSION_NUMBER.
int32_t creature_table::rock_collision(bool effecton) {
    if (!general1) return general::EXCLUSION_NUMBER;
    const playdata& pd = general1->pdata;
    const Vector3 h = pd.ch_hit_pos;
    for (int i = 0; i < NPCMAX; ++i) {
        if (npc[i].type != npctype::ROCK_DOUBLE || npc_wave_gone(i)) continue;
        // The rocks do not block until their wave has come far enough forward.
        if (waves->slot_wpos(npc[i].wave_array_num) < general::ENABLE_ROCK_HIT) continue;
        const Vector3 c = npc_pos(i);
        obj_ref rock = npc[i].obj;
        // Closes the gap between the two side boxes for this one character. On a miss here, the
        // side boxes below still apply to it.
        if (general1->save1.character == CHARACTER_NARROW_ROCK && std::fabs(h.x - c.x) < 72 &&
            std::fabs(h.y - c.y - 230) < 115) {
            if (effecton) {
                if (anim_cont1) {
                    // The effects hang under the rock, so their positions are offsets from it,
                    // scaled by 0.75. A surfer 40 to the right of the rock's position gives hits
                    // at x = -45 and x = 105.
                    anim_cont1->effect_set({.type = efftype::ROCK_HIT,
                        .pos1 = (pd.ch_pos + Vector3{-100, 0, 0} - c) * 0.75f, .parent = rock});
                    anim_cont1->effect_set({.type = efftype::ROCK_HIT,
                        .pos1 = (pd.ch_pos + Vector3{100, 0, 0} - c) * 0.75f, .parent = rock});
                }
                if (sound1) {
                    sound1->PlaySound(se_name::ROCKHIT);
                    sound1->caption(caption_cue::HIT);
                }
            }
            return npc[i].wnum;
        }
        // Relative to the rocks' position, the left box covers x from -218 to -42 and the right
        // one x from 70 to 230. Between -42 and 70 other characters pass through.
        const bool left = std::fabs(h.x - c.x + 130) < 88 && std::fabs(h.y - c.y - 265 - 30) < 110;
        const bool right = std::fabs(h.x - c.x - 150) < 80 && std::fabs(h.y - c.y - 210 - 30) < 80;
        if (left || right) {
            if (effecton) {
                const Vector3 v = (pd.ch_pos - c) / 1.2f;
                if (anim_cont1) anim_cont1->effect_set({.type = efftype::ROCK_HIT, .pos1 = Vector3{v.x, v.y, -0.1f},
                    .parent = rock});
                if (sound1) {
                    sound1->PlaySound(se_name::ROCKHIT);
                    sound1->caption(caption_cue::HIT);
                }
            }
            return npc[i].wnum;
        }
    }
    return general::EXCLUSION_NUMBER;
}

}  // namespace kw
