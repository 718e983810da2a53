// The archer: a figure rising out of the sea on the right of the field, rocking gently, that holds
// up a fan target on a pole. Touching the fan knocks it down and cashes in the ghost-fire stock;
// the figure then burns for a while and a new one rises in its place.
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

constexpr float RISE = 0.96f;           // the depth below the resting line shrinks by 4 % per tick
constexpr int TARGET_RAISE_TICK = 60;   // the fan goes up
constexpr int TARGET_READY_TICK = 90;   // the fan can be hit
constexpr float TARGET_HIT_RADIUS = 32;
constexpr int BURN_FROM = 31, BURN_TO = 159;  // ticks after the hit with dark flames
constexpr int GONE_TICK = 480;          // ticks after the hit until the next archer rises
constexpr float DEPTH = 40;

constexpr int BURN_FLAME_EVERY = 4;     // ticks between dark flames
// The rocking: height and angle swing by 20 around 30 above the resting line, at 1.2 and 1.1
// degrees of phase per play tick.
constexpr float ROCK_ABOVE = 30, ROCK_SWING = 20;
constexpr float ROCK_RATE_Y = 1.2f, ROCK_RATE_ANGLE = 1.1f;

// Every archer rocks in step with the others: the motion follows the play tick counter.
void rocking(const creature_table& ct, const npc_info& n, game_object& g) {
    const float c = static_cast<float>(ct.general1->pdata.cnt) * RADIAN;
    g.local_position = {n.dx, n.dy + ROCK_ABOVE + ROCK_SWING * std::sin(ROCK_RATE_Y * c), DEPTH};
    g.local_rotation.z = ROCK_SWING * std::sin(ROCK_RATE_ANGLE * c);
}

void turn_archer_rising(creature_table& ct, int i, game_object& g) {
    npc_info& n = ct.npc[static_cast<size_t>(i)];
    if (n.dy < 0) n.dy *= RISE;
    if (n.cnt == TARGET_RAISE_TICK) play_animation(g, "mato_up", false, std::nullopt, 0);
    if (n.cnt == TARGET_READY_TICK) ct.npc_change(i, npctype::ARCHO2);
    rocking(ct, n, g);
}

void turn_archer_holding(creature_table& ct, int i, game_object& g) {
    const npc_info& n = ct.npc[static_cast<size_t>(i)];
    if (n.cnt == 1) play_animation(g, "main_wait", true);
    rocking(ct, n, g);
    if (!g.skeleton) return;
    // The fan's place in the play field: the archer hangs directly under the field's root,
    // so its own transform takes the bone into the root's space.
    Vector3 b;
    const mat4 m = mat4::trs(g.local_position, g.local_rotation, g.local_scale);
    if (!g.skeleton->bone_position("mato", m, b)) return;
    if (ct.circle_collision(b, TARGET_HIT_RADIUS)) {
        ct.sound1->PlaySound(se_name::ARCHO);
        ct.anim_cont1->effect_set({.type = efftype::FAN_DARK, .pos1 = b, .parent = ct.root});
        ct.anim_cont1->effect_set({.type = efftype::ROCK_HIT, .pos1 = b, .parent = ct.root});
        play_animation(g, "after_hit", false);
        ct.npc_change(i, npctype::ARCHO3);
        ct.general1->pdata.score[COUNT_ARCHO] += 1;
        ct.scoring->firecombo_set_fan();
    }
}

void turn_archer_burning(creature_table& ct, int i, game_object& g) {
    const npc_info& n = ct.npc[static_cast<size_t>(i)];
    rocking(ct, n, g);
    if (n.cnt >= BURN_FROM && n.cnt <= BURN_TO && n.cnt % BURN_FLAME_EVERY == 1) {
        const float r1 = ct.rt.rng.range_real(-136, 136);
        const float r2 = ct.rt.rng.range_real(-60, 160);
        const Vector3 p = g.local_position;
        ct.anim_cont1->effect_set({.type = efftype::FIRE_UMIBOUZU_DEATH, .pos1 = {p.x + r1, p.y + r2, p.z + 0.1f},
            .parent = ct.root});
    }
    if (n.cnt == GONE_TICK) {
        ct.npc_obj_delete(i);
        ct.npc_form(npctype::ARCHO1, 0, 0, 0, creature_table::NO_PARENT);
    }
}

}  // namespace

void creature_table::npc_turn_archo(int i) {
    npc_info& n = npc[static_cast<size_t>(i)];
    game_object* g = n.obj.get();
    if (!g) return;
    switch (n.type) {
        case npctype::ARCHO1: turn_archer_rising(*this, i, *g); break;
        case npctype::ARCHO2: turn_archer_holding(*this, i, *g); break;
        case npctype::ARCHO3: turn_archer_burning(*this, i, *g); break;
        default: break;
    }
}

// ---- building ----

void creature_table::form_archo(int n, int32_t point) {
    npc_info& c = npc[n];
    if (c.type != npctype::ARCHO1) return;
    c.point = point;
    c.dx = 120;
    c.dy = -400;
    if (game_object* g = keep(n, template_object("pf_archo"))) {
        play_animation(*g, "mato_nashi", true, 1);
        g->local_position = {c.dx, c.dy, 40};
        g->local_scale = {FAN_TEMPLATE_SCALE, FAN_TEMPLATE_SCALE, 1};
    }
}

}  // namespace kw
