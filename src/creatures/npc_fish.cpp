// The fish family: fish rising to a wave's surface, the octopus that sits on a wave and throws
// fish into the air, and the flying fish that cross the field from the sides. Each catch is one
// point and one step of the combo.
#include <cmath>

#include "core/general.h"
#include "creatures/creature_table.h"
#include "effects/anim_cont.h"
#include "platform/math.h"
#include "platform/runtime.h"
#include "scoring/run_scoring.h"
#include "sound/sound.h"

namespace kw {

namespace {

// fish rising to the surface
constexpr float FISH_RISE = 0.9f;        // the depth under the surface shrinks by this each tick
constexpr float FISH_DZ = 0.1f;          // just behind its wave (a larger z is farther)
constexpr float FISH_ANIM_SPEED = 1.4f;

// the octopus
constexpr int OCTOPUS_SHOWN_AT = 2;      // built at zero scale: the first placement never shows its spawn spot
constexpr float OCTOPUS_SCALE = 100;     // its skeleton is laid out in 1/100 world units
constexpr float OCTOPUS_BELOW = 60;      // under its surface point
constexpr float OCTOPUS_BOB = 20;        // world units
constexpr float OCTOPUS_BOB_RATE = 3;    // degrees of bob phase per tick
constexpr float OCTOPUS_DZ = 1.1f;
constexpr int OCTOPUS_THROW_EVERY = 30;  // ticks between two thrown fish
constexpr int THROWN_FROM_POINT = 15;

// the octopus's thrown fish
constexpr int THROWN_HIT_FROM = 15;      // ticks before it can be caught
constexpr float THROWN_DRAG = 0.98f;     // of its sideways speed, per tick
constexpr float THROWN_GRAVITY = 0.16f;  // units per tick per tick
constexpr float THROWN_DZ = 0.2f;
constexpr float THROWN_SPIN = -1.6f;     // degrees per tick, mirrored with its direction
constexpr float THROWN_RADIUS = 30;
constexpr int THROWN_GONE_AT = 101;

// flying fish: a low one and then a high one every 240 ticks, for the rest of the stage
constexpr int FLYING_PERIOD = 240;
constexpr int FLYING_LOW_AT = 120, FLYING_HIGH_AT = 239;
constexpr float FLYING_HIT_INSIDE = 40;  // catchable this far inside the side limits
constexpr float FLYING_GRAVITY = 0.08f;
constexpr float FLYING_TILT = 40;        // degrees at the start, less by 0.3 a tick
constexpr float FLYING_TILT_RATE = 0.3f;
constexpr int FLYING_FIN_TICKS = 3;      // the fins beat every three ticks
constexpr float FLYING_RADIUS = 32;
constexpr int FLYING_GONE_AT = 241;

// A caught fish: a point, a step of the combo and the catch sound.
void fish_caught(creature_table& ct, int i, score_genre counter, Vector3 at) {
    playdata& pd = ct.general1->pdata;
    pd.score[counter] += 1;
    pd.score[SCORE_TOTAL] += 1;
    if (ct.scoring) ct.scoring->combo_plus(at);
    if (ct.sound1) ct.sound1->PlaySound(se_name::FISH1);
    ct.npc_obj_delete(i);
}

void turn_fish_rising(creature_table& ct, int i) {
    npc_info& n = ct.npc[i];
    game_object* g = ct.npc_bound_turn(i);
    if (!g) {  // nothing to show or catch
        ct.npc_obj_delete(i);
        return;
    }
    // the delay only runs once the wave has grown deep enough
    if (ct.npc_wave_wpos(i) < general::ENABLE_FISH_HIT) return;
    if (n.prm1 >= 1) {
        n.prm1 -= 1;
        if (n.prm1 != 0) return;
        g->active = true;
        play_animation(*g, "move1", true, FISH_ANIM_SPEED);
        n.hiton = true;
    }
    n.dy *= FISH_RISE;  // eases up from 88 below to the surface
    const Vector2 s = ct.npc_anchor(i);
    g->local_position = {s.x, s.y + n.dy, ct.npc_wave_z(i) + FISH_DZ};
    ct.fish1_collision(i);
}

void turn_octopus(creature_table& ct, int i) {
    npc_info& n = ct.npc[i];
    game_object* g = ct.npc_bound_turn(i);
    if (!g) {
        ct.npc_obj_delete(i);
        return;
    }
    if (n.cnt == OCTOPUS_SHOWN_AT) {
        g->active = true;
        g->local_scale = {OCTOPUS_SCALE, OCTOPUS_SCALE, 1};
    }
    const Vector2 s = ct.npc_anchor(i);
    const float bob = OCTOPUS_BOB * sin_deg(OCTOPUS_BOB_RATE * static_cast<float>(n.cnt));
    g->local_position = {s.x, s.y - OCTOPUS_BELOW + bob, ct.npc_wave_z(i) + OCTOPUS_DZ};
    if (ct.npc_wave_wpos(i) > general::OCTOPUS_COIN_APP && n.cnt % OCTOPUS_THROW_EVERY == 0)
        ct.npc_form(npctype::OCT_FISH, n.wave_array_num, n.wnum, THROWN_FROM_POINT, i);
}

void turn_thrown_fish(creature_table& ct, int i) {
    npc_info& n = ct.npc[i];
    game_object* g = ct.npc_bound_turn(i);
    if (!g) {
        ct.npc_obj_delete(i);
        return;
    }
    if (n.cnt == THROWN_HIT_FROM) n.hiton = true;
    n.spd = {n.spd.x * THROWN_DRAG, n.spd.y - THROWN_GRAVITY};
    n.dx += n.spd.x;
    n.dy += n.spd.y;
    const Vector2 s = ct.npc_anchor(i);
    g->local_position = {s.x + n.dx, s.y + n.dy, ct.npc_wave_z(i) + THROWN_DZ};
    g->active = true;
    g->local_rotation.z = THROWN_SPIN * static_cast<float>(n.cnt) * n.flip;
    if (ct.npc_circle_collision(i, 0, 0, THROWN_RADIUS)) {
        fish_caught(ct, i, COUNT_OCT_FISH, g->local_position);
        return;
    }
    if (n.cnt == 1 && ct.anim_cont1) {
        // under the wave's unmirrored child, so the splash travels with the wave
        const obj_ref parent = ct.waves->slot_rider_parent(n.wave_array_num, ct.root);
        ct.anim_cont1->effect_set({.type = efftype::SPLASH_FISH, .pos1 = {s.x, s.y - ct.npc_base_y(i), 0.2f},
            .parent = parent});
    }
    if (n.cnt >= THROWN_GONE_AT) ct.npc_obj_delete(i);
}

void turn_flying_source(creature_table& ct, int i) {
    const npc_info& n = ct.npc[i];
    if (n.cnt % FLYING_PERIOD == FLYING_LOW_AT) ct.npc_form(npctype::FISH_FLYING, 0, 0, 0, creature_table::NO_PARENT);
    if (n.cnt % FLYING_PERIOD == FLYING_HIGH_AT) ct.npc_form(npctype::FISH_FLYING, 0, 0, 1, creature_table::NO_PARENT);
}

void turn_flying_fish(creature_table& ct, int i) {
    npc_info& n = ct.npc[i];
    game_object* g = n.obj.get();
    if (!g) {
        ct.npc_obj_delete(i);
        return;
    }
    const float limit = ct.general1->PLAYER_LIMITX - FLYING_HIT_INSIDE;
    if (!n.hiton && g->local_position.x > -limit && g->local_position.x < limit) n.hiton = true;
    n.spd.y -= FLYING_GRAVITY;
    g->local_position.x += n.spd.x;
    g->local_position.y += n.spd.y;
    g->local_rotation.z = (FLYING_TILT - FLYING_TILT_RATE * static_cast<float>(n.cnt)) * n.flip;
    g->renderer.image = ct.general1->sprite_menu(1, (n.cnt / FLYING_FIN_TICKS) % 2 == 1 ? "fish3b" : "fish3a");
    if (ct.npc_circle_collision(i, 0, 0, FLYING_RADIUS)) {
        fish_caught(ct, i, COUNT_FISHFLYING, g->local_position);
        return;
    }
    if (n.cnt >= FLYING_GONE_AT) ct.npc_obj_delete(i);
}

}  // namespace

void creature_table::npc_turn_fish(int i) {
    switch (npc[i].type) {
        case npctype::FISH1: turn_fish_rising(*this, i); break;
        case npctype::OCTOPUS: turn_octopus(*this, i); break;
        case npctype::OCT_FISH: turn_thrown_fish(*this, i); break;
        case npctype::FISH_FLYING_FORM: turn_flying_source(*this, i); break;
        case npctype::FISH_FLYING: turn_flying_fish(*this, i); break;
        default: break;
    }
}

// ---- building ----

void creature_table::form_fish(int n, int32_t point) {
    npc_info& c = npc[n];
    switch (c.type) {
        case npctype::FISH1: form_riser(n, point, "pf_fish"); break;
        case npctype::OCTOPUS:
            c.point = point;
            if (game_object* g = keep(n, template_object("pf_octopus"))) {
                play_animation(*g, "animation", true, 1);
                g->local_position = OFF_SCREEN;
                g->local_scale = {0, 0, 0};
            }
            break;
        case npctype::OCT_FISH: {
            c.point = (3 * n) % 5 + 12;
            c.flip = rt.rng.range_int(0, 2) == 0 ? 1.f : -1.f;
            const float r = rt.rng.range_real(1, 5);
            c.spd = {r * c.flip, 8};
            if (game_object* g = keep(n, sprite_object(sheet1("fish2")))) {
                g->local_position = {0, 0, 0};
                g->local_scale = {0.7f * c.flip, 0.7f, 1};
                g->active = false;
            }
            break;
        }
        case npctype::FISH_FLYING:
            c.point = point;
            c.dy = point == 0 ? -50.f : 400.f;
            c.flip = rt.rng.range_int(0, 2) == 1 ? -1.f : 1.f;
            c.spd = {4.8f * c.flip, 8};
            if (game_object* g = keep(n, sprite_object(sheet1("fish3a")))) {
                const float x = c.flip == 1 ? -500.f : 500.f;
                const float y = static_cast<float>(rt.rng.range_int(-50, 50)) - 400 + c.dy;
                g->local_position = {x, y, -10};
                g->local_scale = {0.9f * c.flip, 0.9f, 1};
            }
            break;
        default: break;  // FISH_FLYING_FORM: an invisible source
    }
}

}  // namespace kw
