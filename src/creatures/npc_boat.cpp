// The boat man and the seals: two riders that move with their wave's surface. The boat tilts
// with the slope under it and loses its hat to a surfer jumping up through it; seals surface,
// swim along the wave to near its end, dive and come back the other way.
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

// boat man
constexpr float BOAT_DY = 40;           // the boat's position above its surface point
constexpr float BOAT_Z = 2;             // in front of its wave
constexpr float BOAT_TILT = -5;         // degrees added to the slope: the bow rides a little low
constexpr float HAT_WOBBLE_DEG = 30;    // amplitude of the wobble
constexpr float HAT_WOBBLE_RATE = 30;   // degrees of wobble phase per remaining tick
constexpr int HAT_FLIES_AT = 20;        // ticks after the snatch
constexpr int BARE_HEAD_AT = 40;
constexpr int HAT_BACK_AT = 300;
constexpr int HAT_POINTS = 10;
constexpr float FLYING_HAT_DZ = -5;
constexpr float HAT_POINTS_DY = 40;

// seals
constexpr float SEAL_SCALE = 80;
constexpr float SEAL_START_DY = -60;    // surfaces from this far below the water line
constexpr float SEAL_RISE = 3;          // per tick while surfacing
constexpr float SEAL_SWIM = 0.005f;     // fraction of the wave per tick
constexpr float SEAL_DIVE_SPEED = 1.5f;
constexpr int SEAL_SPLASH_AT = 10;      // dive phase of the splash (7 ticks into the dive)
constexpr int SEAL_PLOP_AT = 30;
constexpr int SEAL_TURN_AT = 80;
constexpr float SEAL_SPLASH_SCALE = 80;
constexpr Vector3 SEAL_SPLASH_AT_POS{0, -30, -1};
constexpr float SEAL_Z = 1;
constexpr Vector2 SEAL_TOUCH{24, 32};   // not mirrored with the direction
constexpr float SEAL_RADIUS = 32;
constexpr int SEAL_CRY_AT = 15;
constexpr int SEAL_GONE_AT = 61;
constexpr float SEAL_SINK = 1;          // per tick once caught

enum seal_phase : int32_t { SURFACING = 0, SWIMMING = 1, DIVING = 2 };

// The boat follows its anchor point and tilts with the segment that starts there.
void ride(creature_table& ct, int i, game_object& g) {
    const npc_info& n = ct.npc[i];
    const Vector2 p0 = ct.npc_anchor(i);
    g.local_position = Vector3{p0.x, p0.y + BOAT_DY, ct.npc_wave_z(i) + BOAT_Z};
    g.local_rotation.z = ct.npc_slope_angle(i, n.point) + BOAT_TILT;
}

void turn_boat_hat_on(creature_table& ct, int i) {
    npc_info& n = ct.npc[i];
    game_object* g = ct.npc_bound_turn(i);
    if (!g) return;
    if (ct.npc_wave_wpos(i) > general::WAVE_ENABLE_WPOS) n.hiton = true;
    if (n.prm2 >= 1) {
        // a wobbling hat stays on: it cannot be snatched until it has settled
        n.prm2 -= 1;
        if (game_object* hat = n.obj_sub[0].get())
            hat->local_rotation.z = HAT_WOBBLE_DEG * sin_deg(HAT_WOBBLE_RATE * static_cast<float>(n.prm2));
    } else if (ct.boat_man_collision(i)) {
        ct.npc_change(i, npctype::BOAT_MAN2);
        return;
    }
    ride(ct, i, *g);
}

void turn_boat_hat_off(creature_table& ct, int i) {
    npc_info& n = ct.npc[i];
    game_object* g = ct.npc_bound_turn(i);
    if (!g) return;
    if (n.cnt == HAT_FLIES_AT) {
        playdata& pd = ct.general1->pdata;
        // where the hat sits in the play field: through the boat's own transform
        Vector3 hat_pos = g->local_position;
        if (game_object* hat = n.obj_sub[0].get()) {
            hat->active = false;
            hat_pos = mat4::trs(g->local_position, g->local_rotation, g->local_scale).apply(hat->local_position);
        }
        pd.score[COUNT_HAT] += 1;
        if (ct.sound1) ct.sound1->PlaySound(se_name::WIND);
        if (ct.anim_cont1) {
            ct.anim_cont1->effect_set({.type = efftype::BOAT_HAT2, .pos1 = hat_pos + Vector3{0, 0, FLYING_HAT_DZ},
                .flip = n.flip, .parent = ct.root});
            ct.anim_cont1->effect_set({.type = efftype::POINT_PLAY,
                .pos1 = g->local_position + Vector3{0, HAT_POINTS_DY, 0}, .prm1 = HAT_POINTS, .parent = ct.root});
        }
        pd.score[SCORE_TOTAL] += HAT_POINTS;
    }
    if (n.cnt == BARE_HEAD_AT) g->renderer.image = ct.general1->sprite_menu(1, "boat2");
    if (n.cnt == HAT_BACK_AT) g->renderer.image = ct.general1->sprite_menu(1, "boat1");
    ride(ct, i, *g);
}

void turn_seal(creature_table& ct, int i) {
    npc_info& n = ct.npc[i];
    game_object* g = ct.npc_bound_turn(i);
    if (!g) return;
    const bool far_end = n.type == npctype::AZARASHI1;  // swims towards larger fractions

    if (n.cnt == 1) {
        play_animation(*g, "normal", true, std::nullopt, 0);
        // drawn facing left: the one swimming to the far end is mirrored
        g->local_scale = Vector3{far_end ? -SEAL_SCALE : SEAL_SCALE, SEAL_SCALE, 1};
        n.prm1 = SURFACING;
        n.hiton = false;
        n.dy = SEAL_START_DY;
    }
    // waits off screen where it was built until its wave has come forward
    if (ct.npc_wave_wpos(i) < general::AZARASHI_ENABLE_WPOS) return;
    n.hiton = true;

    if (n.prm1 == SURFACING) {
        if (n.dy < 0) n.dy += SEAL_RISE;
        if (n.dy >= 0) n.prm1 = SWIMMING;
    }
    if (n.prm1 == SWIMMING) {
        const float limit = ct.general1->AZARASHI_MOVE_LIMIT;
        n.dx += far_end ? SEAL_SWIM : -SEAL_SWIM;
        if (far_end ? n.dx >= 1 - limit : n.dx <= limit) {
            n.prm1 = DIVING;
            play_animation(*g, "dive", false, SEAL_DIVE_SPEED);
        }
    }
    if (n.prm1 >= DIVING) {
        n.prm1 += 1;
        if (n.prm1 == SEAL_SPLASH_AT && ct.anim_cont1)
            ct.anim_cont1->effect_set({.type = efftype::SPLASH_CHAKUSUI,
                .pos1 = g->local_position + SEAL_SPLASH_AT_POS, .scale1 = SEAL_SPLASH_SCALE, .parent = ct.root});
        if (n.prm1 == SEAL_TURN_AT) ct.npc_change(i, far_end ? npctype::AZARASHI2 : npctype::AZARASHI1);
    }
    if (n.prm1 == SEAL_PLOP_AT && ct.sound1) ct.sound1->PlaySound(se_name::WATER_DOBON);

    const Vector2 a = ct.npc_fraction_point(i, n.dx);
    g->local_position = Vector3{a.x, a.y + n.dy, ct.npc_wave_z(i) + SEAL_Z};
    if (ct.npc_circle_collision(i, SEAL_TOUCH.x, SEAL_TOUCH.y, SEAL_RADIUS)) ct.npc_change(i, npctype::AZARASHI3);
}

void turn_seal_caught(creature_table& ct, int i) {
    npc_info& n = ct.npc[i];
    game_object* g = ct.npc_bound_turn(i);
    if (!g) return;
    if (n.cnt == 1) {
        play_animation(*g, "after_get", true);
        if (ct.sound1) ct.sound1->PlaySound(se_name::FISH1);
        playdata& pd = ct.general1->pdata;
        pd.score[SCORE_TOTAL] += 1;
        pd.score[COUNT_AZARASHI] += 1;
        if (ct.scoring) ct.scoring->combo_plus(g->local_position);
    }
    if (n.cnt == SEAL_CRY_AT && ct.sound1) ct.sound1->PlaySound(se_name::AZARASHI);
    if (n.cnt >= SEAL_GONE_AT) {
        ct.npc_obj_delete(i);
        return;
    }
    n.dy -= SEAL_SINK;
    const Vector2 a = ct.npc_fraction_point(i, n.dx);
    g->local_position = Vector3{a.x, a.y + n.dy, ct.npc_wave_z(i) + SEAL_Z};
}

}  // namespace

void creature_table::npc_turn_boat(int i) {
    if (i < 0 || i >= NPCMAX || !general1) return;
    switch (npc[i].type) {
        case npctype::BOAT_MAN1: turn_boat_hat_on(*this, i); break;
        case npctype::BOAT_MAN2: turn_boat_hat_off(*this, i); break;
        case npctype::AZARASHI1:
        case npctype::AZARASHI2: turn_seal(*this, i); break;
        case npctype::AZARASHI3: turn_seal_caught(*this, i); break;
        default: break;
    }
}

// ---- building ----

void creature_table::form_boat(int n, int32_t point) {
    npc_info& c = npc[n];
    switch (c.type) {
        case npctype::BOAT_MAN1:
            c.point = point;
            c.flip = rt.rng.range_int(0, 2) == 0 ? 1.f : -1.f;
            if (game_object* g = keep(n, sprite_object(sheet1("boat1")))) {
                g->local_position = {0, 0, 0};
                g->local_scale = {0.8f * c.flip, 0.8f, 1};
                if (game_object* hat = sprite_object(sheet1("boat_hat"))) {
                    rt.objects.set_parent(hat->self, g->self);
                    hat->local_scale = {1, 1, 1};
                    hat->local_position = {-35, 96, -0.1f};
                    hat->active = true;
                    c.obj_sub[0] = hat->self;
                }
            }
            break;
        case npctype::AZARASHI1:
        case npctype::AZARASHI2:
            c.point = 0;
            c.dx = 0.5f;
            if (game_object* g = keep(n, template_object("pf_azarashi"))) {
                play_animation(*g, "normal", true, 1);
                g->local_position = HIDDEN_BELOW;
                g->local_scale = {0, 0, 0};
            }
            break;
        default: break;
    }
}

}  // namespace kw
