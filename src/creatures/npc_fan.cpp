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
#include "sound/captions.h"
#include "sound/sound.h"

namespace kw {

namespace {

// fans
constexpr int FAN_OPEN_TICKS = 40;       // opening, before it waits to be caught
constexpr Vector3 COIN_AT{0, 48, 0};     // the coin in the fan's middle, from its position
constexpr float FAN_RISE_STEP = 0.1f;    // added to the upward speed each tick once its wave is old
constexpr float FAN_RISE_MAX = 20;       // units per tick
constexpr float FAN_GONE_Y = 640;        // risen above every screen
constexpr int FAN_CAUGHT_TICKS = 90;     // the closed fan stays this long
constexpr int ENDLESS_CAUGHT_TICKS = 180;  // then the next endless fan opens
constexpr int ENDLESS_LEAVE_TICKS = 120;
constexpr float ENDLESS_LEAVE_SPEED = 4;   // units per tick, upwards
constexpr float ENDLESS_BOB = 0.4f;        // units per tick at the bob's fastest
constexpr float ENDLESS_BOB_RATE = 4;      // degrees of bob phase per tick
constexpr int ENDLESS_STEP = 5;            // each endless fan or feather is worth this much more
// points of a fan or rock caught in a jump: the third of the jump, or one of its wave's group
constexpr int THIRD_IN_JUMP = 3;
constexpr int THIRD_POINTS = 100;
constexpr int GROUP_POINTS = 10;
constexpr int LAST_OF_GROUP_POINTS = 30;

// big rocks
constexpr int ROCK_OPEN_TICK = 40;
constexpr int ROCK_HIT_FROM = 51;        // can be smashed from this tick of its appearing
constexpr int ROCK_WAIT_TICK = 158;      // done appearing
constexpr int ROCK_FALL_FROM = 721;      // ticks of waiting before it sinks away
constexpr int ROCK_GONE_TICK = 840;
constexpr float ROCK_FALL_STEP = 0.1f;   // added to the speed each tick while sinking
constexpr float ROCK_FALL_MAX = 16;      // units per tick
constexpr float ROCK_HIT_DY = 20, ROCK_RADIUS = 32;
constexpr int ROCK_DEBRIS = 5;           // pieces, 72 degrees apart
constexpr Vector3 ROCK_BREAK_AT{0, 60, -1};

// crane feathers
constexpr int FEATHER_APPEAR_TICKS = 60;
constexpr float FEATHER_MIX = 0.2f;       // seconds of cross-fade between its drift and its lift
constexpr float FEATHER_DRIFT = 0.5f;     // units per tick, downwards
constexpr float FEATHER_LIFT = 2;         // units per tick, upwards
constexpr int FEATHER_SHINE_EVERY = 60;
constexpr int FEATHER_DRIFT_TICKS = 120;  // drifting, then lifted
constexpr int FEATHER_LIFT_TICKS = 31;    // lifted, then drifting again
constexpr float FEATHER_HIT_DY = -30;
constexpr float FEATHER_DRIFT_RADIUS = 40, FEATHER_LIFT_RADIUS = 30;
constexpr int FEATHER_CAUGHT_TICKS = 120;  // then the next feather appears


void effect(creature_table& ct, efftype t, Vector3 p, float flip, float scale, float rot, int prm) {
    if (ct.anim_cont1) ct.anim_cont1->effect_set({.type = t, .pos1 = p, .flip = flip, .scale1 = scale, .rotate1 = rot,
        .prm1 = prm, .parent = ct.root});
}

void play_se(creature_table& ct, se_name s) {
    if (ct.sound1) ct.sound1->PlaySound(s);
}

// Points shown where the prize was and added to the total.
void award(creature_table& ct, const game_object& g, int points) {
    ct.general1->pdata.score[SCORE_TOTAL] += points;
    if (ct.anim_cont1) ct.anim_cont1->effect_set({.type = efftype::POINT_PLAY, .pos1 = g.local_position,
        .prm1 = points, .parent = ct.root});
}

// The fan closes and its coin flies to the score.
void fan_caught(creature_table& ct, game_object& g) {
    effect(ct, efftype::SHINE_S3, g.local_position + COIN_AT + Vector3{0, 0, -4}, 1, 1, 0, 0);
    effect(ct, efftype::COIN_GET, g.local_position + COIN_AT + Vector3{0, 0, -3}, 1, 0.8f, 0, 0);
    play_animation(g, "close", false, 1);
}

int jump_points(const creature_table& ct, int i) {
    if (ct.general1->pdata.fan_get_count_in_jump == THIRD_IN_JUMP) return THIRD_POINTS;
    return ct.search_same_onwave(i) ? GROUP_POINTS : LAST_OF_GROUP_POINTS;
}

// ---- fans ----

void turn_fan_opening(creature_table& ct, int i, game_object& g) {  // FAN1, FAN_ENDLESS1
    npc_info& n = ct.npc[i];
    if (n.cnt != FAN_OPEN_TICKS) return;
    play_animation(g, "wait", false, 1);
    n.dy = 0;
    n.hiton = true;
    ct.npc_change(i, n.type == npctype::FAN1 ? npctype::FAN2 : npctype::FAN_ENDLESS2);
}

// One of a wave's three: it rises away once its wave is half through its life.
void turn_fan_waiting(creature_table& ct, int i, game_object& g) {
    npc_info& n = ct.npc[i];
    // the group's wave slot, whichever wave holds it now
    const int w = std::clamp(n.wave_array_num, 0, creature_table::W_ALOT - 1);
    if (ct.waves->slot_wpos(w) > general::FAN_CLOSE_WPOS) {
        n.dy = std::min(n.dy + FAN_RISE_STEP, FAN_RISE_MAX);
        g.local_position.y += n.dy;
        if (g.local_position.y > FAN_GONE_Y) {
            ct.npc_obj_delete(i);
            return;
        }
    }
    if (ct.coin_collision(i, COIN_AT.x, COIN_AT.y)) ct.npc_change(i, npctype::FAN3);
}

void turn_fan_caught(creature_table& ct, int i, game_object& g) {
    npc_info& n = ct.npc[i];
    playdata& pd = ct.general1->pdata;
    if (n.cnt == 1) {
        fan_caught(ct, g);
        pd.fan_get_count_in_jump += 1;
        pd.score[COUNT_FAN] += 1;
        play_se(ct, se_name::COIN);
        award(ct, g, jump_points(ct, i));
        n.wnum = -1;  // no longer one of its wave's group
    }
    if (n.cnt == FAN_CAUGHT_TICKS) ct.npc_obj_delete(i);
}

void turn_endless_waiting(creature_table& ct, int i, game_object& g) {
    const npc_info& n = ct.npc[i];
    g.local_position.y += ENDLESS_BOB * sin_deg(ENDLESS_BOB_RATE * static_cast<float>(n.cnt));
    if (ct.coin_collision(i, COIN_AT.x, COIN_AT.y)) ct.npc_change(i, npctype::FAN_ENDLESS3);
    else if (!ct.general1->pdata.ch_live) ct.npc_change(i, npctype::FAN_ENDLESS4);
}

void turn_endless_caught(creature_table& ct, int i, game_object& g) {
    const npc_info& n = ct.npc[i];
    playdata& pd = ct.general1->pdata;
    if (n.cnt == 1) {
        fan_caught(ct, g);
        pd.score[COUNT_FAN] += 1;
        play_se(ct, se_name::COIN);
        award(ct, g, pd.fan_endless_point);
        pd.fan_endless_point += ENDLESS_STEP;
    }
    if (n.cnt == ENDLESS_CAUGHT_TICKS) {
        ct.npc_obj_delete(i);
        ct.npc_form(npctype::FAN_ENDLESS1, 0, 0, ct.rt.rng.range_int(0, 5), creature_table::NO_PARENT);
    }
}

// The surfer fell: the fan flies off.
void turn_endless_leaving(creature_table& ct, int i, game_object& g) {
    g.local_position.y += ENDLESS_LEAVE_SPEED;
    if (ct.npc[i].cnt == ENDLESS_LEAVE_TICKS) ct.npc_obj_delete(i);
}

// ---- big rocks ----

void turn_rock_appearing(creature_table& ct, int i, game_object& g) {
    npc_info& n = ct.npc[i];
    if (n.cnt == ROCK_OPEN_TICK) play_animation(g, "open", false, 1);
    if (n.cnt >= ROCK_HIT_FROM) n.hiton = true;
    if (ct.npc_circle_collision(i, 0, ROCK_HIT_DY, ROCK_RADIUS)) {
        ct.npc_change(i, npctype::OIWA3);
        return;
    }
    if (n.cnt == ROCK_WAIT_TICK) {
        play_animation(g, "wait", true, 1);
        n.dy = 0;
        ct.npc_change(i, npctype::OIWA2);
    }
}

void turn_rock_waiting(creature_table& ct, int i, game_object& g) {
    npc_info& n = ct.npc[i];
    if (n.cnt >= ROCK_FALL_FROM) {
        n.dy = std::min(n.dy + ROCK_FALL_STEP, ROCK_FALL_MAX);
        g.local_position.y += n.dy;
        if (n.cnt == ROCK_GONE_TICK) {
            ct.npc_obj_delete(i);
            return;
        }
    }
    if (ct.npc_circle_collision(i, 0, ROCK_HIT_DY, ROCK_RADIUS)) ct.npc_change(i, npctype::OIWA3);
}

void turn_rock_smashed(creature_table& ct, int i, game_object& g) {
    playdata& pd = ct.general1->pdata;
    const Vector3 b = g.local_position + ROCK_BREAK_AT;
    for (int k = 0; k < ROCK_DEBRIS; ++k)
        effect(ct, efftype::OIWA_DEBRIS, b, 0, 0.75f, 72.0f * static_cast<float>(k), 0);
    effect(ct, efftype::OIWA_BREAK, b + Vector3{0, 80, 0}, 0, 1.5f, 0, 0);
    effect(ct, efftype::OIWA_BREAK, b, 0, 1.5f, 0, 2);
    effect(ct, efftype::OIWA_BREAK, b + Vector3{0, -40, 0}, 0, 1.5f, 0, 1);
    pd.fan_get_count_in_jump += 1;
    pd.score[COUNT_OIWA] += 1;
    award(ct, g, jump_points(ct, i));
    play_se(ct, se_name::OIWA);
    ct.npc_obj_delete(i);
}

// ---- crane feathers: drifting down and lifted up by turns until caught ----

void turn_feather_appearing(creature_table& ct, int i) {
    npc_info& n = ct.npc[i];
    if (n.cnt != FEATHER_APPEAR_TICKS) return;
    n.hiton = true;
    ct.npc_change(i, npctype::WING2);
}

void turn_feather_drifting(creature_table& ct, int i, game_object& g) {
    const npc_info& n = ct.npc[i];
    if (n.cnt == 1) play_animation(g, "wait1", true, std::nullopt, FEATHER_MIX);
    g.local_position.y -= FEATHER_DRIFT;
    if (n.cnt % FEATHER_SHINE_EVERY == 0) {
        const float r1 = ct.rt.rng.range_real(-16, 16);
        const float r2 = ct.rt.rng.range_real(-16, 16);
        effect(ct, efftype::SHINE_S3, g.local_position + Vector3{r1, r2 - 32, -3}, 1, 1, 0, 0);
    }
    if (n.cnt == FEATHER_DRIFT_TICKS) {
        ct.npc_change(i, npctype::WING3);
        return;
    }
    if (ct.npc_circle_collision(i, 0, FEATHER_HIT_DY, FEATHER_DRIFT_RADIUS)) ct.npc_change(i, npctype::WING4);
}

void turn_feather_lifted(creature_table& ct, int i, game_object& g) {
    const npc_info& n = ct.npc[i];
    if (n.cnt == 1) play_animation(g, "wait2", false, std::nullopt, FEATHER_MIX);
    g.local_position.y += FEATHER_LIFT;
    if (n.cnt == FEATHER_LIFT_TICKS) {
        ct.npc_change(i, npctype::WING2);
        return;
    }
    if (ct.npc_circle_collision(i, 0, FEATHER_HIT_DY, FEATHER_LIFT_RADIUS)) ct.npc_change(i, npctype::WING4);
}

void turn_feather_caught(creature_table& ct, int i, game_object& g) {
    const npc_info& n = ct.npc[i];
    playdata& pd = ct.general1->pdata;
    if (n.cnt == 1) {
        pd.score[COUNT_WING] += 1;
        award(ct, g, pd.wing_endless_point);
        pd.wing_endless_point += ENDLESS_STEP;
        g.active = false;
        if (ct.sound1) {
            ct.sound1->PlaySound(se_name::WING, 1.2f);
            ct.sound1->PlaySound(se_name::BONUS1);
            ct.sound1->caption(caption_cue::BONUS);
        }
        // five puffs of down blown out around the catch, one in each fifth of the circle
        static constexpr float spread[5][2] = {{0, 60}, {70, 130}, {140, 200}, {210, 280}, {290, 360}};
        for (const auto& s : spread) {
            const float rot = ct.rt.rng.range_real(s[0], s[1]);
            effect(ct, efftype::WING, g.local_position + Vector3{0, 0, -40}, 1, 0.6f, rot, 0);
        }
    }
    if (n.cnt == FEATHER_CAUGHT_TICKS) {
        ct.npc_obj_delete(i);
        ct.npc_form(npctype::WING1, 0, 0, ct.rt.rng.range_int(0, 7), creature_table::NO_PARENT);
    }
}

}  // namespace

void creature_table::npc_turn_fan(int i) {
    npc_info& n = npc[i];
    game_object* g = n.obj.get();
    if (n.type == npctype::NONE) return;
    if (!g) {  // every kind of this family is built with its object; without one it is gone
        npc_obj_delete(i);
        return;
    }
    switch (n.type) {
        case npctype::FAN1:
        case npctype::FAN_ENDLESS1: turn_fan_opening(*this, i, *g); break;
        case npctype::FAN2: turn_fan_waiting(*this, i, *g); break;
        case npctype::FAN3: turn_fan_caught(*this, i, *g); break;
        case npctype::FAN_ENDLESS2: turn_endless_waiting(*this, i, *g); break;
        case npctype::FAN_ENDLESS3: turn_endless_caught(*this, i, *g); break;
        case npctype::FAN_ENDLESS4: turn_endless_leaving(*this, i, *g); break;
        case npctype::OIWA1: turn_rock_appearing(*this, i, *g); break;
        case npctype::OIWA2: turn_rock_waiting(*this, i, *g); break;
        case npctype::OIWA3: turn_rock_smashed(*this, i, *g); break;
        case npctype::WING1: turn_feather_appearing(*this, i); break;
        case npctype::WING2: turn_feather_drifting(*this, i, *g); break;
        case npctype::WING3: turn_feather_lifted(*this, i, *g); break;
        case npctype::WING4: turn_feather_caught(*this, i, *g); break;
        default: break;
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
                if (point >= 0 && point < static_cast<int>(fan_first_pos.size()))
                    g->local_position = fan_first_pos[point];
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
