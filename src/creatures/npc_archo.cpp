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

}  // namespace

void creature_table::npc_turn_archo(int i) {
    npc_info& n = npc[static_cast<size_t>(i)];
    playdata& pd = general1->pdata;
    game_object* g = n.obj.get();
    if (!g) return;

    // Every archer rocks in step with the others: the motion follows the play tick counter.
    auto rocking = [&]() {
        const float c = static_cast<float>(pd.cnt) * RADIAN;
        g->local_position = {n.dx, n.dy + 30 + 20 * std::sin(1.2f * c), DEPTH};
        g->local_rotation.z = 20 * std::sin(1.1f * c);
    };

    switch (n.type) {
        case npctype::ARCHO1: {
            if (n.dy < 0) n.dy *= RISE;
            if (n.cnt == TARGET_RAISE_TICK) play_animation(*g, "mato_up", false, std::nullopt, 0);
            if (n.cnt == TARGET_READY_TICK) npc_change(i, npctype::ARCHO2);
            rocking();
            return;
        }

        case npctype::ARCHO2: {
            if (n.cnt == 1) play_animation(*g, "main_wait", true);
            rocking();
            if (!g->skeleton) return;
            // The fan's place in the play field: the archer hangs directly under the field's root,
            // so its own transform takes the bone into the root's space.
            Vector3 b;
            const mat4 m = mat4::trs(g->local_position, g->local_rotation, g->local_scale);
            if (!g->skeleton->bone_position("mato", m, b)) return;
            if (circle_collision(b, TARGET_HIT_RADIUS)) {
                sound1->PlaySound(se_name::ARCHO);
                anim_cont1->effect_set(efftype::FAN_DARK, b, 1, 1, 0, 0, root);
                anim_cont1->effect_set(efftype::ROCK_HIT, b, 1, 1, 0, 0, root);
                play_animation(*g, "after_hit", false);
                npc_change(i, npctype::ARCHO3);
                pd.score[COUNT_ARCHO] += 1;
                scoring->firecombo_set_fan();
            }
            return;
        }

        case npctype::ARCHO3: {
            rocking();
            if (n.cnt >= BURN_FROM && n.cnt <= BURN_TO && n.cnt % 4 == 1) {
                const float r1 = rt.rng.range_real(-136, 136);
                const float r2 = rt.rng.range_real(-60, 160);
                const Vector3 p = g->local_position;
                anim_cont1->effect_set(efftype::FIRE_UMIBOUZU_DEATH, {p.x + r1, p.y + r2, p.z + 0.1f}, 1, 1, 0, 0, root);
            }
            if (n.cnt == GONE_TICK) {
                npc_obj_delete(i);
                npc_form(npctype::ARCHO1, 0, 0, 0, NO_PARENT);
            }
            return;
        }

        default: return;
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
