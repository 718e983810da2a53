// The night sea's ghosts and their fires: Heike ghosts rising out of a wave, Heike women walking
// along one, and the invisible source that keeps five ghost fires hovering over the sea. Every
// catch is worth one point and one ghost fire for the stock the archer's fan cashes in.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "core/general.h"
#include "creatures/creature_table.h"
#include "effects/anim_cont.h"
#include "platform/math.h"
#include "platform/runtime.h"
#include "scoring/run_scoring.h"
#include "sound/sound.h"

namespace kw {

namespace {

// A ghost is picked up within this distance (plus the surfer's own radius) of its centre.
constexpr float GHOST_HIT_RADIUS = 44;
constexpr float FIRE_HIT_RADIUS = 30;
// A ghost first rises from this far below the surface and is catchable within 8 of it.
constexpr float GHOST_RISE = 0.92f;
constexpr float GHOST_REACH_DY = -8;
// Fraction of the wave a woman covers per tick: 250 ticks from one end to the other.
constexpr float WOMAN_STEP = 0.004f;
constexpr float WOMAN_TURN = 0.2f;
// Ticks of the source's count at which a batch's five fires appear, and the batch size.
constexpr int FIRE_BATCH_TICKS[] = {120, 150, 180, 210, 240};
constexpr int FIRE_BATCH = 5;
constexpr int FIRE_FADE_TICKS = 9;
constexpr int FIRE_HIT_ON_TICK = 30;
constexpr Color FIRE_TINT{0.2f, 0.6f, 0.8f, 1};

constexpr std::string_view GHOST_ANIMS[] = {"anim1", "anim2", "anim3", "anim4"};
constexpr float HEIKE_WOMAN_SCALE = 130;  // her skeleton is laid out in 1/130 world units

constexpr float GHOST_DZ = 0.1f;         // just behind its wave (a larger z is farther)
constexpr int WOMAN_LAST_SEGMENT = 28;   // of the 29 she walks along
constexpr float FIRE_FADE_STEP = 10;     // the fire's opacity is its tick over this while it fades in
// The smoke of a caught ghost, and of a caught fire: degrees of each puff.
constexpr float GHOST_SMOKE[] = {90.f, 18.f, 162.f, 234.f, 306.f};
constexpr float FIRE_SMOKE[] = {90.f, 330.f, 210.f};

// A caught ghost (rising or walking): a point, a fire for the stock, and a burst of smoke.
bool ghost_catch(creature_table& ct, int i, Vector3 p) {
    if (!ct.npc_circle_collision(i, 0, 0, GHOST_HIT_RADIUS)) return false;
    playdata& pd = ct.general1->pdata;
    pd.score[SCORE_TOTAL] += 1;
    pd.score[COUNT_WOMAN] += 1;
    ct.scoring->firecombo_get_fire();
    ct.sound1->PlaySound(se_name::BOMB);
    ct.anim_cont1->effect_set({.type = efftype::FIRE_GET, .pos1 = p, .flip = 0, .scale1 = 0.8f, .parent = ct.root});
    for (float r : GHOST_SMOKE) ct.anim_cont1->effect_set({.type = efftype::SMOKE, .pos1 = p, .flip = 0, .rotate1 = r,
        .parent = ct.root});
    ct.npc_obj_delete(i);
    return true;
}

void turn_ghost_rising(creature_table& ct, int i) {
    npc_info& n = ct.npc[static_cast<size_t>(i)];
    game_object* g = ct.npc_bound_turn(i);
    if (!g) return;
    if (n.cnt == n.prm1) {
        g->active = true;
        play_animation(*g, GHOST_ANIMS[i % 4], true, 1);
    }
    if (ct.npc_wave_wpos(i) > general::ENABLE_HEIKE_HIT) n.dy *= GHOST_RISE;
    if (n.dy > GHOST_REACH_DY) n.hiton = true;
    const Vector2 s = ct.npc_anchor(i);
    g->local_position = {s.x, s.y + n.dy, ct.npc_wave_z(i) + GHOST_DZ};
    ghost_catch(ct, i, g->local_position);
}

// She waits prm1 ticks, then walks from her end of the wave to the other, turning with its slope;
// she can be caught once she is ENEMY_LIMIT_X into the wave.
void turn_woman(creature_table& ct, int i) {
    npc_info& n = ct.npc[static_cast<size_t>(i)];
    if (ct.npc_wave_gone(i)) {
        ct.npc_obj_delete(i);
        return;
    }
    if (ct.npc_wave_wpos(i) < general::HEIKE_WOMAN_START) return;
    if (n.prm1 >= 1) {
        n.prm1 -= 1;
        return;
    }
    game_object* g = n.obj.get();
    if (!g) return;
    g->active = true;
    const float limit = ct.general1->ENEMY_LIMIT_X;
    if (n.flip > 0) {
        n.dx += WOMAN_STEP;
        if (n.dx >= 1) {
            ct.npc_obj_delete(i);
            return;
        }
        if (n.dx > limit) n.hiton = true;
    } else {
        n.dx -= WOMAN_STEP;
        if (n.dx < 0) {
            ct.npc_obj_delete(i);
            return;
        }
        if (n.dx < 1 - limit) n.hiton = true;
    }
    const Vector2 a = ct.npc_fraction_point(i, n.dx);
    const int k = std::clamp(static_cast<int>(29 * n.dx), 0, WOMAN_LAST_SEGMENT);
    const float target = ct.npc_slope_angle(i, k);
    float& angle = g->local_rotation.z;
    angle += (target - angle) * WOMAN_TURN;
    g->local_position = {a.x, a.y, ct.npc_wave_z(i) + GHOST_DZ};
    ghost_catch(ct, i, g->local_position);
}

// The invisible source: a batch of five fires; the whole batch taken, the count starts again and
// the next batch follows.
void turn_fire_source(creature_table& ct, int i) {
    npc_info& n = ct.npc[static_cast<size_t>(i)];
    if (n.prm1 >= FIRE_BATCH) {
        n.cnt = 0;
        n.prm1 = 0;
    }
    for (int t : FIRE_BATCH_TICKS) {
        if (n.cnt != t) continue;
        ct.npc_form(npctype::FIRE, 0, 0, 0, i);
        ct.sound1->PlaySound(se_name::HEIKE1);
    }
}

void turn_fire(creature_table& ct, int i) {
    npc_info& n = ct.npc[static_cast<size_t>(i)];
    game_object* g = n.obj.get();
    if (!g) return;
    if (n.cnt <= FIRE_FADE_TICKS && g->skeleton) {
        Color c = FIRE_TINT;
        c.a = static_cast<float>(n.cnt) / FIRE_FADE_STEP;
        g->skeleton->tint = c;
    }
    if (n.cnt == FIRE_HIT_ON_TICK) n.hiton = true;
    // A small figure of eight around the spot it appeared at.
    const float t = static_cast<float>(n.cnt) * RADIAN;
    g->local_position.x += std::cos(t);
    g->local_position.y += std::sin(2 * t);
    if (ct.npc_circle_collision(i, 0, 0, FIRE_HIT_RADIUS)) {
        const Vector3 p = g->local_position;
        ct.anim_cont1->effect_set({.type = efftype::FIRE_GET, .pos1 = p, .scale1 = 0.8f, .parent = ct.root});
        for (float r : FIRE_SMOKE) ct.anim_cont1->effect_set({.type = efftype::SMOKE, .pos1 = p, .flip = 0,
            .rotate1 = r, .parent = ct.root});
        if (n.parent_npc >= 0 && n.parent_npc < creature_table::NPCMAX)
            ct.npc[static_cast<size_t>(n.parent_npc)].prm1 += 1;
        ct.general1->pdata.score[SCORE_TOTAL] += 1;
        ct.scoring->firecombo_get_fire();
        ct.sound1->PlaySound(se_name::UMIBOUZU);
        ct.npc_obj_delete(i);
    }
}

}  // namespace

void creature_table::npc_turn_heike(int i) {
    switch (npc[static_cast<size_t>(i)].type) {
        case npctype::HEIKE: turn_ghost_rising(*this, i); break;
        case npctype::HEIKE_WOMAN: turn_woman(*this, i); break;
        case npctype::FIRE_ENDLESS: turn_fire_source(*this, i); break;
        case npctype::FIRE: turn_fire(*this, i); break;
        default: break;
    }
}

// ---- building ----

void creature_table::form_heike(int n, int32_t point) {
    npc_info& c = npc[n];
    switch (c.type) {
        case npctype::HEIKE: form_riser(n, point, "pf_heike"); break;
        case npctype::HEIKE_WOMAN:
            if (waves->slot_flip(c.wave_array_num) == 1) {
                c.flip = 1;
                c.point = 0;
                c.dx = 0.01f;
            } else {
                c.flip = -1;
                c.point = 29;
                c.dx = 0.99f;
            }
            c.prm1 = point;
            if (game_object* g = keep(n, template_object("pf_heike_woman"))) {
                const std::string anim = "woman" + std::to_string(n % 3 + 1);
                play_animation(*g, anim.c_str(), true, 1);
                g->local_position = {0, 0, 0};
                g->local_scale = {-HEIKE_WOMAN_SCALE * c.flip, HEIKE_WOMAN_SCALE, 1};
                g->active = false;
            }
            break;
        case npctype::FIRE:
            c.point = point;
            if (game_object* g = keep(n, template_object("pf_fire"))) {
                play_animation(*g, "normal", true, 2);
                const float a = 2.f * static_cast<float>(general1->pdata.cnt);
                g->local_position = {280 * cos_deg(a), 200 * sin_deg(a) - 200, 0};
                g->local_scale = {FIRE_TEMPLATE_SCALE, FIRE_TEMPLATE_SCALE, 1};
            }
            break;
        default: break;  // FIRE_ENDLESS: an invisible source
    }
}

}  // namespace kw
