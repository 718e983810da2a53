// Prizes hanging in the sky at fixed spots: folding fans that open in threes over a new wave, big
// rocks smashed by jumping into them, the endless fan and the crane feathers that come back worth
// five more each time. Fans and rocks share the count of one jump: the third is worth 100.
#include <algorithm>
#include <cmath>

#include "core/general.h"
#include "creatures/creature_table.h"
#include "effects/anim_cont.h"
#include "platform/math.h"
#include "platform/runtime.h"
#include "sound/sound.h"

namespace kw {

namespace {

}  // namespace

void creature_table::npc_turn_fan(int i) {
    npc_info& n = npc[i];
    playdata& pd = general1->pdata;
    game_object* g = n.obj.get();
    if (n.type == npctype::NONE) return;
    if (!g) {  // every kind of this family is built with its object; without one it is gone
        npc_obj_delete(i);
        return;
    }

    // points shown where the prize was and added to the total
    auto award = [&](int points) {
        pd.score[SCORE_TOTAL] += points;
        if (anim_cont1) anim_cont1->effect_set(efftype::POINT_PLAY, g->local_position, 1, 1, 0, points, root);
    };
    auto spawn_effect = [&](efftype t, Vector3 p, float flip, float scale, float rot, int prm) {
        if (anim_cont1) anim_cont1->effect_set(t, p, flip, scale, rot, prm, root);
    };
    auto play = [&](se_name s) {
        if (sound1) sound1->PlaySound(s);
    };
    // the fan closes and its coin flies to the score
    auto fan_caught = [&] {
        spawn_effect(efftype::SHINE_S3, g->local_position + Vector3{0, 48, -4}, 1, 1, 0, 0);
        spawn_effect(efftype::COIN_GET, g->local_position + Vector3{0, 48, -3}, 1, 0.8f, 0, 0);
        play_animation(*g, "close", false, 1);
    };
    // third of one jump 100; otherwise 10 while another of its wave's group is still there, 30
    // for the last one
    auto jump_points = [&] {
        if (pd.fan_get_count_in_jump == 3) return 100;
        return search_same_onwave(i) ? 10 : 30;
    };

    switch (n.type) {
        // ---- fans ----
        case npctype::FAN1:
        case npctype::FAN_ENDLESS1:
            if (n.cnt == 40) {
                play_animation(*g, "wait", false, 1);
                n.dy = 0;
                n.hiton = true;
                npc_change(i, n.type == npctype::FAN1 ? npctype::FAN2 : npctype::FAN_ENDLESS2);
            }
            return;

        case npctype::FAN2: {
            // the group's wave slot, whichever wave holds it now
            const int w = std::clamp(n.wave_array_num, 0, W_ALOT - 1);
            if (waves->slot_wpos(w) > general::FAN_CLOSE_WPOS) {
                n.dy = std::min(n.dy + 0.1f, 20.0f);
                g->local_position.y += n.dy;
                if (g->local_position.y > 640) {
                    npc_obj_delete(i);
                    return;
                }
            }
            if (coin_collision(i, 0, 48)) npc_change(i, npctype::FAN3);
            return;
        }

        case npctype::FAN3:
            if (n.cnt == 1) {
                fan_caught();
                pd.fan_get_count_in_jump += 1;
                pd.score[COUNT_FAN] += 1;
                play(se_name::COIN);
                award(jump_points());
                n.wnum = -1;  // no longer one of its wave's group
            }
            if (n.cnt == 90) npc_obj_delete(i);
            return;

        case npctype::FAN_ENDLESS2:
            g->local_position.y += 0.4f * sin_deg(4.0f * static_cast<float>(n.cnt));
            if (coin_collision(i, 0, 48)) npc_change(i, npctype::FAN_ENDLESS3);
            else if (!pd.ch_live) npc_change(i, npctype::FAN_ENDLESS4);
            return;

        case npctype::FAN_ENDLESS3:
            if (n.cnt == 1) {
                fan_caught();
                pd.score[COUNT_FAN] += 1;
                play(se_name::COIN);
                award(pd.fan_endless_point);
                pd.fan_endless_point += 5;
            }
            if (n.cnt == 180) {
                npc_obj_delete(i);
                npc_form(npctype::FAN_ENDLESS1, 0, 0, rt.rng.range_int(0, 5), NO_PARENT);
            }
            return;

        case npctype::FAN_ENDLESS4:
            g->local_position.y += 4;
            if (n.cnt == 120) npc_obj_delete(i);
            return;

        // ---- big rocks ----
        case npctype::OIWA1:
            if (n.cnt == 40) play_animation(*g, "open", false, 1);
            if (n.cnt >= 51) n.hiton = true;
            if (npc_circle_collision(i, 0, 20, 32)) {
                npc_change(i, npctype::OIWA3);
                return;
            }
            if (n.cnt == 158) {
                play_animation(*g, "wait", true, 1);
                n.dy = 0;
                npc_change(i, npctype::OIWA2);
            }
            return;

        case npctype::OIWA2:
            if (n.cnt >= 721) {
                n.dy = std::min(n.dy + 0.1f, 16.0f);
                g->local_position.y += n.dy;
                if (n.cnt == 840) {
                    npc_obj_delete(i);
                    return;
                }
            }
            if (npc_circle_collision(i, 0, 20, 32)) npc_change(i, npctype::OIWA3);
            return;

        case npctype::OIWA3: {
            const Vector3 b = g->local_position + Vector3{0, 60, -1};
            for (int k = 0; k < 5; ++k)
                spawn_effect(efftype::OIWA_DEBRIS, b, 0, 0.75f, 72.0f * static_cast<float>(k), 0);
            spawn_effect(efftype::OIWA_BREAK, b + Vector3{0, 80, 0}, 0, 1.5f, 0, 0);
            spawn_effect(efftype::OIWA_BREAK, b, 0, 1.5f, 0, 2);
            spawn_effect(efftype::OIWA_BREAK, b + Vector3{0, -40, 0}, 0, 1.5f, 0, 1);
            pd.fan_get_count_in_jump += 1;
            pd.score[COUNT_OIWA] += 1;
            award(jump_points());
            play(se_name::OIWA);
            npc_obj_delete(i);
            return;
        }

        // ---- crane feathers ----
        case npctype::WING1:
            if (n.cnt == 60) {
                n.hiton = true;
                npc_change(i, npctype::WING2);
            }
            return;

        case npctype::WING2:
            if (n.cnt == 1) play_animation(*g, "wait1", true, std::nullopt, 0.2f);
            g->local_position.y -= 0.5f;
            if (n.cnt % 60 == 0) {
                const float r1 = rt.rng.range_real(-16, 16);
                const float r2 = rt.rng.range_real(-16, 16);
                spawn_effect(efftype::SHINE_S3, g->local_position + Vector3{r1, r2 - 32, -3}, 1, 1, 0, 0);
            }
            if (n.cnt == 120) {
                npc_change(i, npctype::WING3);
                return;
            }
            if (npc_circle_collision(i, 0, -30, 40)) npc_change(i, npctype::WING4);
            return;

        case npctype::WING3:
            if (n.cnt == 1) play_animation(*g, "wait2", false, std::nullopt, 0.2f);
            g->local_position.y += 2;
            if (n.cnt == 31) {
                npc_change(i, npctype::WING2);
                return;
            }
            if (npc_circle_collision(i, 0, -30, 30)) npc_change(i, npctype::WING4);
            return;

        case npctype::WING4:
            if (n.cnt == 1) {
                pd.score[COUNT_WING] += 1;
                award(pd.wing_endless_point);
                pd.wing_endless_point += 5;
                g->active = false;
                if (sound1) {
                    sound1->PlaySound(se_name::WING, 1.2f);
                    sound1->PlaySound(se_name::BONUS1);
                }
                // five puffs of down blown out around the catch, one in each fifth of the circle
                static constexpr float spread[5][2] = {{0, 60}, {70, 130}, {140, 200}, {210, 280}, {290, 360}};
                for (const auto& s : spread) {
                    const float rot = rt.rng.range_real(s[0], s[1]);
                    spawn_effect(efftype::WING, g->local_position + Vector3{0, 0, -40}, 1, 0.6f, rot, 0);
                }
            }
            if (n.cnt == 120) {
                npc_obj_delete(i);
                npc_form(npctype::WING1, 0, 0, rt.rng.range_int(0, 7), NO_PARENT);
            }
            return;

        default:
            return;
    }
}

// ---- building ----

void creature_table::form_fan(int n, int32_t point) {
    npc_info& c = npc[n];
    switch (c.type) {
        case npctype::FAN1:
        case npctype::FAN_ENDLESS1:
        case npctype::OIWA1: {
            c.point = point;
            if (c.type == npctype::OIWA1) c.cnt = rt.rng.range_int(0, 30);
            const bool fan = c.type != npctype::OIWA1;
            if (game_object* g = keep(n, template_object(fan ? "pf_fan" : "pf_oiwa"))) {
                if (fan) play_animation(*g, "open", false, 1);
                if (point >= 0 && point < static_cast<int>(fan_first_pos.size())) g->local_position = fan_first_pos[point];
                g->local_scale = {FAN_TEMPLATE_SCALE, FAN_TEMPLATE_SCALE, 1};
            }
            break;
        }
        case npctype::WING1:
            c.point = point;
            if (game_object* g = keep(n, template_object("pf_wing"))) {
                const bool valid = point >= 0 && point < static_cast<int>(wing_set_pos.size());
                const Vector3 p = valid ? wing_set_pos[point] : Vector3{0, 0, 0};
                play_animation(*g, p.x > 0 ? "start_r" : "start_l", false, 1);
                g->local_position = p;
                g->local_scale = {FAN_TEMPLATE_SCALE, FAN_TEMPLATE_SCALE, 1};
            }
            break;
        default: break;
    }
}

}  // namespace kw
