// Whales, the wedded rocks and the plovers that circle above them. Whales and rocks stand on the
// base line of their wave rather than on its crest; the plovers steer towards a point high above
// the rock and fly off once the surfer has moved on to a later wave.
#include <cmath>
#include <cstdlib>

#include "core/general.h"
#include "creatures/creature_table.h"
#include "effects/anim_cont.h"
#include "platform/math.h"
#include "platform/runtime.h"
#include "scoring/run_scoring.h"
#include "sound/sound.h"

namespace kw {

namespace {

// whales
constexpr float WHALE_DRIFT = 0.4f;        // world units per tick along x
constexpr float WHALE_LINE_DY = 216;       // the whale's line above its wave's base line
constexpr float WHALE_Z = 2;               // in front of its wave
constexpr float WHALE_ROCK_DEG = 8;        // rocking amplitude, degrees
constexpr float WHALE_ROCK_RATE = 1.5f;    // degrees of rocking phase per tick
constexpr float WHALE_HEAD_DX = 136;       // blowhole from the whale's centre (drawn at scale 1.2)
constexpr float WHALE_RISE = 0.98f;        // the depth below the line shrinks by this each tick
constexpr float SPRAY_SMALL_SCALE = 0.5f;
constexpr int SPRAY_SMALL_EVERY = 4;       // play ticks between the small spout drops
constexpr int SPRAY_TOP_EVERY = 16;        // play ticks between the thrown water at the top
constexpr int SPRAY_TOP_LAST = 69;         // the thrown water starts once the spout has run 21 ticks

// the wedded rocks
constexpr float ROCK_DY = 96;
constexpr float ROCK_Z = 1.1f;
constexpr Vector2 ROCK_SPRAY_LEFT{-200, -50};   // x range of the spray on the left rock
constexpr Vector2 ROCK_SPRAY_RIGHT{50, 160};    // and on the right one
constexpr float ROCK_SPRAY_Y = 56;
constexpr int ROCK_SPRAY_LEFT_EVERY = 120;
constexpr int ROCK_SPRAY_RIGHT_EVERY = 130;
constexpr int ROCK_SPRAY_RIGHT_AT = 60;

// plovers
constexpr float PLOVER_PULL = 0.1f;        // speed gained towards the target, per tick
constexpr float PLOVER_LIFT = 0.2f;        // vertical pull while flying off
constexpr float PLOVER_FAST = 3;           // above this the circling is damped
constexpr float PLOVER_DAMP = 0.98f;
constexpr Vector2 PLOVER_AWAY{-400, 600};  // where a plover flies off to
constexpr float PLOVER_RADIUS = 24;
constexpr int PLOVER_FADE_FROM = 90;       // ticks of flight before the colour ramp
constexpr float PLOVER_FADE_TICKS = 30;
constexpr int PLOVER_GONE_AT = 121;        // ticks of flight

bool is_whale(npctype t) { return t == npctype::WHALE_L || t == npctype::WHALE_R || t == npctype::WHALE_STOP; }

// A spout starts only when none is running, so a slow wave never restarts one half way.
void whale_splash_start(creature_table& ct, int i) {
    npc_info& n = ct.npc[i];
    if (n.prm1 > 0) return;
    n.prm1 = creature_table::SQUIRTING_TIME;
    if (ct.anim_cont1) ct.anim_cont1->effect_set({.type = efftype::SPLASH_WHALE1, .pos1 = Vector3{0, 0, 0},
        .parent = n.obj_sub[0]});
    if (ct.sound1) ct.sound1->PlaySound(se_name::WHALE);
}

// The spout's spray keeps time with the play counter, so every whale on screen sprays in step.
void whale_splash_routine(creature_table& ct, int i) {
    npc_info& n = ct.npc[i];
    if (n.prm1 == 0) return;
    n.prm1 -= 1;
    if (!ct.anim_cont1) return;
    const int t = ct.general1->pdata.cnt;
    if (t % SPRAY_SMALL_EVERY == 1)
        ct.anim_cont1->effect_set({.type = efftype::SPLASH_WHALE2, .pos1 = Vector3{0, 0, 0},
            .scale1 = SPRAY_SMALL_SCALE, .parent = n.obj_sub[0]});
    if (t % SPRAY_TOP_EVERY == 1 && n.prm1 <= SPRAY_TOP_LAST)
        ct.anim_cont1->effect_set({.type = efftype::SPLASH_WHALE3, .pos1 = Vector3{0, 0, 0}, .parent = n.obj_sub[0]});
}

void turn_whale(creature_table& ct, int i) {
    npc_info& n = ct.npc[i];
    if (ct.npc_wave_gone(i)) {
        // the spout's spray hangs on the marker, which goes with the whale
        if (ct.anim_cont1 && n.obj_sub[0].id != 0) ct.anim_cont1->delete_effect_same_parent(n.obj_sub[0].id);
        ct.npc_obj_delete(i);
        return;
    }
    game_object* g = n.obj.get();
    if (!g) return;

    const float drift = n.type == npctype::WHALE_L ? -WHALE_DRIFT : n.type == npctype::WHALE_R ? WHALE_DRIFT : 0.f;
    g->local_position = Vector3{g->local_position.x + drift, ct.npc_base_y(i) + WHALE_LINE_DY + n.dy,
                                ct.npc_wave_z(i) + WHALE_Z};
    g->local_rotation.z = WHALE_ROCK_DEG * sin_deg(WHALE_ROCK_RATE * static_cast<float>(n.cnt));

    // WHALE_L is drawn head left (scale x 1.2), the others mirrored
    const float head = n.type == npctype::WHALE_L ? -WHALE_HEAD_DX : WHALE_HEAD_DX;
    if (game_object* m = n.obj_sub[0].get()) m->local_position = g->local_position + Vector3{head, 0, 0.1f};

    const float wpos = ct.npc_wave_wpos(i);
    if (wpos > general::WHALE_ENABLE_SPLASH1 && n.cnt % creature_table::SQUIRTING_INTERVAL == 1)
        whale_splash_start(ct, i);
    if (wpos > general::WAVE_ENABLE_WPOS && n.dy < 0) n.dy *= WHALE_RISE;

    whale_splash_routine(ct, i);
    ct.whale_splash_hit_check(i);
    g->active = true;
}

void rock_spray(creature_table& ct, int i, Vector2 range) {
    if (!ct.anim_cont1) return;
    const obj_ref rock = ct.npc[i].obj;
    const Vector3 p{ct.rt.rng.range_real(range.x, range.y), ROCK_SPRAY_Y, -0.1f};
    ct.anim_cont1->effect_set({.type = efftype::SPLASH_ROCK2, .pos1 = p, .flip = -1, .parent = rock});
    ct.anim_cont1->effect_set({.type = efftype::SPLASH_ROCK2, .pos1 = p, .parent = rock});
    ct.anim_cont1->effect_set({.type = efftype::SPLASH_ROCK1, .pos1 = p, .parent = rock});
}

void turn_rock_double(creature_table& ct, int i) {
    npc_info& n = ct.npc[i];
    if (ct.npc_wave_gone(i)) {
        if (ct.anim_cont1) {
            ct.anim_cont1->delete_effect_type(efftype::SPLASH_ROCK1);
            ct.anim_cont1->delete_effect_type(efftype::SPLASH_ROCK2);
        }
        ct.npc_obj_delete(i);
        return;
    }
    game_object* g = n.obj.get();
    if (!g) return;
    g->local_position = Vector3{0, ct.npc_base_y(i) + ROCK_DY, ct.npc_wave_z(i) + ROCK_Z};
    if (n.cnt % ROCK_SPRAY_LEFT_EVERY == 1) rock_spray(ct, i, ROCK_SPRAY_LEFT);
    if (n.cnt % ROCK_SPRAY_RIGHT_EVERY == ROCK_SPRAY_RIGHT_AT) rock_spray(ct, i, ROCK_SPRAY_RIGHT);
}

// Plovers face left as drawn; one flying right is mirrored.
void plover_frame(creature_table& ct, game_object& g, const npc_info& n, int ticks_per_frame) {
    const char* name = ct.image_chidori[static_cast<size_t>((n.cnt / ticks_per_frame) % 8)];
    if (name) g.renderer.image = ct.general1->sprite_menu(1, name);
    g.local_scale = Vector3{n.spd.x > 0 ? -1.f : 1.f, 1, 1};
}

// Answers true when the plover was caught (and removed).
bool plover_catch(creature_table& ct, int i) {
    if (!ct.npc_circle_collision(i, 0, 0, PLOVER_RADIUS)) return false;
    playdata& pd = ct.general1->pdata;
    pd.score[COUNT_CHIDORI] += 1;
    pd.score[SCORE_TOTAL] += 1;
    if (ct.scoring) ct.scoring->combo_plus(ct.npc_pos(i));
    if (ct.sound1) ct.sound1->PlaySound(se_name::CHIDORI);
    ct.npc_obj_delete(i);
    return true;
}

void turn_plover_circling(creature_table& ct, int i) {
    npc_info& n = ct.npc[i];
    game_object* g = ct.npc_bound_turn(i);
    if (!g) return;
    const Vector3 t{0, ct.npc_base_y(i) + static_cast<float>(n.prm1), ct.npc_wave_z(i)};
    const Vector3 p = g->local_position;
    n.spd.x += t.x < p.x ? -PLOVER_PULL : PLOVER_PULL;
    n.spd.y += t.y < p.y ? -PLOVER_PULL : PLOVER_PULL;
    if (std::fabs(n.spd.x) > PLOVER_FAST) n.spd.x *= PLOVER_DAMP;
    if (std::fabs(n.spd.y) > PLOVER_FAST) n.spd.y *= PLOVER_DAMP;
    g->local_position = Vector3{p.x + n.spd.x, p.y + n.spd.y, t.z};
    plover_frame(ct, *g, n, 3);
    // the surfer has moved on past the rock's wave
    if (n.wnum < ct.general1->pdata.ride_num) ct.npc_change(i, npctype::ROCK_CHIDORI2);
    plover_catch(ct, i);
}

void turn_plover_leaving(creature_table& ct, int i) {
    npc_info& n = ct.npc[i];
    game_object* g = ct.npc_bound_turn(i);
    if (!g) return;
    const Vector3 p = g->local_position;
    n.spd.x += PLOVER_AWAY.x < p.x ? -PLOVER_PULL : PLOVER_PULL;
    n.spd.y += PLOVER_AWAY.y < p.y ? -PLOVER_LIFT : PLOVER_LIFT;
    g->local_position = Vector3{p.x + n.spd.x, p.y + n.spd.y, ct.npc_wave_z(i)};
    plover_frame(ct, *g, n, 2);
    if (plover_catch(ct, i)) return;
    if (n.cnt >= PLOVER_FADE_FROM + 1)
        g->renderer.color = Color{1, 1, 1, static_cast<float>(n.cnt - PLOVER_FADE_FROM) / PLOVER_FADE_TICKS};
    if (n.cnt >= PLOVER_GONE_AT) ct.npc_obj_delete(i);
}

}  // namespace

void creature_table::npc_turn_whale(int i) {
    if (i < 0 || i >= NPCMAX || !general1) return;
    const npctype t = npc[i].type;
    if (is_whale(t)) turn_whale(*this, i);
    else if (t == npctype::ROCK_DOUBLE) turn_rock_double(*this, i);
    else if (t == npctype::ROCK_CHIDORI1) turn_plover_circling(*this, i);
    else if (t == npctype::ROCK_CHIDORI2) turn_plover_leaving(*this, i);
}

// ---- building ----

void creature_table::form_whale(int n, int32_t point) {
    npc_info& c = npc[n];
    switch (c.type) {
        case npctype::WHALE_L:
        case npctype::WHALE_R:
        case npctype::WHALE_STOP: {
            c.dy = -160;
            const char* res = general1->pdata.stage == night ? "image/whale_night" : "image/whale";
            if (game_object* g = keep(n, sprite_object(rt.sprites.resource(res)))) {
                float x = 0;
                if (c.type == npctype::WHALE_L) x = rt.rng.range_real(300, 400);
                else if (c.type == npctype::WHALE_R) x = rt.rng.range_real(-400, -300);
                else x = rt.rng.range_real(-300, 0);
                g->local_position = {x, 0, 0};
                g->local_scale = {c.type == npctype::WHALE_L ? 1.2f : -1.2f, 1, 1};
                g->active = false;
            }
            // the spout marker: an invisible point the spout effects hang on
            if (game_object* m = sprite_object(rt.sprites.resource("image/dummy"))) {
                m->renderer.color = {0, 0, 0, 0};
                m->active = true;
                c.obj_sub[0] = m->self;
            }
            break;
        }
        case npctype::ROCK_DOUBLE:
            c.point = point;
            if (game_object* g = keep(n, sprite_object(rt.sprites.resource("image/rock1")))) {
                g->renderer.color = {1, 1, 1, 1};
                g->local_position = OFF_SCREEN;
                g->local_scale = {1.2f, 1.2f, 1};
            }
            break;
        case npctype::ROCK_CHIDORI1:
            c.prm1 = point;
            c.hiton = true;
            c.spd = {0, 0};
            if (game_object* g = keep(n, sprite_object(sheet1("chidori1")))) {
                g->local_position = {rt.rng.range_real(100, 300), 1000, 0};
                g->local_scale = {1, 1, 1};
            }
            break;
        default: break;
    }
}

}  // namespace kw
