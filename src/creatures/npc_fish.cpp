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

}  // namespace

void creature_table::npc_turn_fish(int i) {
    npc_info& n = npc[i];
    playdata& pd = general1->pdata;

    switch (n.type) {
        case npctype::FISH1: {
            game_object* g = npc_bound_turn(i);
            if (!g) {  // nothing to show or catch
                npc_obj_delete(i);
                return;
            }
            // the delay only runs once the wave has grown deep enough
            if (npc_wave_wpos(i) < general::ENABLE_FISH_HIT) return;
            if (n.prm1 >= 1) {
                n.prm1 -= 1;
                if (n.prm1 != 0) return;
                g->active = true;
                play_animation(*g, "move1", true, 1.4f);
                n.hiton = true;
            }
            n.dy *= 0.9f;  // eases up from 88 below to the surface
            const Vector2 s = npc_anchor(i);
            g->local_position = {s.x, s.y + n.dy, npc_wave_z(i) + 0.1f};
            fish1_collision(i);
            return;
        }

        case npctype::OCTOPUS: {
            game_object* g = npc_bound_turn(i);
            if (!g) {
                npc_obj_delete(i);
                return;
            }
            // built at zero scale so the first placement never shows it at its spawn spot
            if (n.cnt == 2) {
                g->active = true;
                g->local_scale = {100, 100, 1};
            }
            const Vector2 s = npc_anchor(i);
            const float bob = 20 * sin_deg(3.0f * static_cast<float>(n.cnt));
            g->local_position = {s.x, s.y - 60 + bob, npc_wave_z(i) + 1.1f};
            if (npc_wave_wpos(i) > general::OCTOPUS_COIN_APP && n.cnt % 30 == 0)
                npc_form(npctype::OCT_FISH, n.wave_array_num, n.wnum, 15, i);
            return;
        }

        case npctype::OCT_FISH: {
            game_object* g = npc_bound_turn(i);
            if (!g) {
                npc_obj_delete(i);
                return;
            }
            if (n.cnt == 15) n.hiton = true;
            n.spd = {n.spd.x * 0.98f, n.spd.y - 0.16f};
            n.dx += n.spd.x;
            n.dy += n.spd.y;
            const Vector2 s = npc_anchor(i);
            g->local_position = {s.x + n.dx, s.y + n.dy, npc_wave_z(i) + 0.2f};
            g->active = true;
            g->local_rotation.z = -1.6f * static_cast<float>(n.cnt) * n.flip;
            if (npc_circle_collision(i, 0, 0, 30)) {
                pd.score[COUNT_OCT_FISH] += 1;
                pd.score[SCORE_TOTAL] += 1;
                if (scoring) scoring->combo_plus(g->local_position);
                if (sound1) sound1->PlaySound(se_name::FISH1);
                npc_obj_delete(i);
                return;
            }
            if (n.cnt == 1 && anim_cont1) {
                // under the wave's unmirrored child, so the splash travels with the wave
                const obj_ref parent = waves->slot_rider_parent(n.wave_array_num, root);
                anim_cont1->effect_set(efftype::SPLASH_FISH, {s.x, s.y - npc_base_y(i), 0.2f}, 1, 1, 0, parent);
            }
            if (n.cnt >= 101) npc_obj_delete(i);
            return;
        }

        case npctype::FISH_FLYING_FORM:
            // a low fish and then a high one, every 240 ticks, for the rest of the stage
            if (n.cnt % 240 == 120) npc_form(npctype::FISH_FLYING, 0, 0, 0, NO_PARENT);
            if (n.cnt % 240 == 239) npc_form(npctype::FISH_FLYING, 0, 0, 1, NO_PARENT);
            return;

        case npctype::FISH_FLYING: {
            game_object* g = n.obj.get();
            if (!g) {
                npc_obj_delete(i);
                return;
            }
            const float limit = general1->PLAYER_LIMITX - 40;
            if (!n.hiton && g->local_position.x > -limit && g->local_position.x < limit) n.hiton = true;
            n.spd.y -= 0.08f;
            g->local_position.x += n.spd.x;
            g->local_position.y += n.spd.y;
            g->local_rotation.z = (40 - 0.3f * static_cast<float>(n.cnt)) * n.flip;
            // fins beat every three ticks
            g->renderer.image = general1->sprite_menu(1, (n.cnt / 3) % 2 == 1 ? "fish3b" : "fish3a");
            if (npc_circle_collision(i, 0, 0, 32)) {
                pd.score[COUNT_FISHFLYING] += 1;
                pd.score[SCORE_TOTAL] += 1;
                if (scoring) scoring->combo_plus(g->local_position);
                if (sound1) sound1->PlaySound(se_name::FISH1);
                npc_obj_delete(i);
                return;
            }
            if (n.cnt >= 241) npc_obj_delete(i);
            return;
        }

        default:
            return;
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
