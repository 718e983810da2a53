// Fans, big rocks and crane feathers in the creature tick: opening and waiting at their spots, the
// shared per-jump bonus (the third of one jump is worth 100, the last of a group 30, others 10),
// the endless fan and the feathers worth five more at every catch, and how each of them leaves.
#include <cmath>
#include <vector>

#include "core/general.h"
#include "effects/anim_cont.h"
#include "platform/runtime.h"
#include "sound/sound.h"
#include "tests/alloc_counter.h"
#include "tests/run_fixture.h"
#include "waves/wave_controler.h"
#include "waves/wave_draw1.h"

namespace kw {
namespace {

constexpr Vector3 FAR_AWAY{0, -5000, 0};

// The play scene with its waves standing still and no creature; a "wave" here is just a wave
// slot and a number, since these prizes hang at fixed spots and only read their wave's progress.
struct prize_field {
    test::run_field f;
    int slot_a = -1, slot_b = -1;  // two live waves
    int wave_a = 0, wave_b = 0;    // and their numbers

    prize_field() : f(kanagawa) {
        if (!f.ok()) return;
        for (int i = 0; i < wave_controler::W_ALOT; ++i)
            if (wc().waved[i].active) {
                if (slot_a < 0) slot_a = i;
                else if (slot_b < 0) slot_b = i;
            }
        if (slot_b < 0) return;
        wc().creatures.npc_clear();
        wc().waved[slot_a].wpos = 0.3f;
        wc().waved[slot_b].wpos = 0.3f;
        wave_a = wc().waved[slot_a].num;
        wave_b = wc().waved[slot_b].num;
        pd().ch_live = true;
        pd().ch_hit_pos = FAR_AWAY;
        pd().fan_get_count_in_jump = 0;
        f.t.snd().clear_trace();
    }
    bool ok() const { return slot_b >= 0; }
    wave_controler& wc() { return *f.wc; }
    playdata& pd() { return f.pd(); }
    npc_info& npc(int n) { return wc().creatures.npc[n]; }
    float radius() { return f.gen().ch_param[f.gen().save1.character].radius; }

    int form(npctype t, int point, int slot = 0, int wnum = 0) {
        int free = -1;
        for (int i = 0; i < creature_table::NPCMAX && free < 0; ++i)
            if (npc(i).type == npctype::NONE) free = i;
        wc().creatures.npc_form(t, slot, wnum, point, creature_table::NO_PARENT);
        return (free >= 0 && npc(free).type == t) ? free : -1;
    }
    // The three fans a wave brings at spots 0, 1 and 2.
    std::vector<int> fans_of_a() {
        std::vector<int> v;
        for (int p : {0, 1, 2}) v.push_back(form(npctype::FAN1, p, slot_a, wave_a));
        return v;
    }
    void tick(int n = 1) {
        for (int k = 0; k < n; ++k) wc().creatures.npc_move();
    }
    Vector3 pos(int n) { return npc(n).obj->local_position; }
    int count(npctype t) {
        int c = 0;
        for (auto& n : wc().creatures.npc) c += n.type == t;
        return c;
    }
    // The surfer touches a prize at its catch offset for one tick, then leaves; the catch is
    // scored on the prize's next turn. Answers the points it brought.
    int catch_at(int n, Vector2 offset) {
        const int before = pd().score[SCORE_TOTAL];
        const Vector3 p = pos(n);
        pd().ch_hit_pos = {p.x + offset.x, p.y + offset.y, 0};
        tick();
        pd().ch_hit_pos = FAR_AWAY;
        tick();
        return pd().score[SCORE_TOTAL] - before;
    }
    // The points shown by the last POINT_PLAY effect spawned.
    int last_points_shown() {
        int best = -1, shown = -1;
        for (const effect& e : f.t.anim().effdata)
            if (e.type == efftype::POINT_PLAY && e.obj && e.obj->id > best) best = e.obj->id, shown = e.prm1;
        return shown;
    }
};

const Vector2 FAN_CATCH{0, 48};
const Vector2 ROCK_CATCH{0, 20};
const Vector2 WING_CATCH{0, -30};

// ---- fans of a group ---------------------------------------------------------------------------

TEST(fan_group, opens_at_its_spot_and_waits_touchable_from_tick_forty) {
    prize_field w;
    ASSERT_TRUE(w.ok());
    auto fans = w.fans_of_a();
    for (int k = 0; k < 3; ++k) {
        ASSERT_GE(fans[k], 0);
        EXPECT_EQ(w.pos(fans[k]), w.wc().creatures.fan_first_pos[k]);
    }
    const int n = fans[1];
    obj_ref o = w.npc(n).obj;
    // the surfer waits right on the middle fan while it opens
    w.pd().ch_hit_pos = {w.pos(n).x, w.pos(n).y + 48, 0};
    w.tick(39);
    EXPECT_EQ(w.npc(n).type, npctype::FAN1);
    EXPECT_FALSE(w.npc(n).hiton);
    EXPECT_EQ(o->skeleton->current_animation(), "open");
    w.tick();
    EXPECT_EQ(w.npc(n).type, npctype::FAN2);
    EXPECT_EQ(w.npc(n).cnt, 0);
    EXPECT_TRUE(w.npc(n).hiton);
    EXPECT_EQ(o->skeleton->current_animation(), "wait");
    EXPECT_FALSE(o->skeleton->loop());
    w.tick();
    EXPECT_EQ(w.npc(n).type, npctype::FAN3);
    EXPECT_EQ(w.f.effects(efftype::SHINE_S1), 5) << "the coin test sparkles";
}

TEST(fan_group, the_third_of_one_jump_is_100_and_the_last_of_a_group_30) {
    struct bonus_case {
        const char* what;
        bool landing_between;  // the surfer lands between the catches
        int points[3];
    };
    const bonus_case cases[] = {
        {"all three in one jump", false, {10, 10, 100}},
        {"one per jump", true, {10, 10, 30}},
    };
    for (const bonus_case& c : cases) {
        SCOPED_TRACE(c.what);
        prize_field w;
        ASSERT_TRUE(w.ok());
        auto fans = w.fans_of_a();
        w.tick(40);
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            if (c.landing_between) w.pd().fan_get_count_in_jump = 0;
            w.f.t.snd().clear_trace();
            EXPECT_EQ(w.catch_at(fans[k], FAN_CATCH), c.points[k]);
            EXPECT_EQ(w.last_points_shown(), c.points[k]);
            EXPECT_EQ(w.npc(fans[k]).type, npctype::FAN3);
            EXPECT_EQ(w.npc(fans[k]).wnum, -1);
            EXPECT_TRUE(w.f.played("COIN"));
        }
        EXPECT_EQ(w.pd().score[COUNT_FAN], 3);
        EXPECT_EQ(w.pd().fan_get_count_in_jump, c.landing_between ? 1 : 3);
    }
}

TEST(fan_group, a_caught_fan_closes_sends_its_coin_and_is_gone_at_tick_ninety) {
    prize_field w;
    ASSERT_TRUE(w.ok());
    const int n = w.form(npctype::FAN1, 2, w.slot_a, w.wave_a);
    ASSERT_GE(n, 0);
    obj_ref o = w.npc(n).obj;
    w.tick(40);
    const Vector3 p = w.pos(n);
    w.catch_at(n, FAN_CATCH);
    EXPECT_EQ(o->skeleton->current_animation(), "close");
    const effect* shine = w.f.first_effect(efftype::SHINE_S3);
    const effect* coin = w.f.first_effect(efftype::COIN_GET);
    ASSERT_NE(shine, nullptr);
    ASSERT_NE(coin, nullptr);
    EXPECT_EQ(shine->obj->local_position, (p + Vector3{0, 48, -4}));
    EXPECT_EQ(coin->obj->local_position, (p + Vector3{0, 48, -3}));
    EXPECT_FLOAT_EQ(coin->scale, 0.8f);
    EXPECT_EQ(w.f.t.rt->objects.parent_of(coin->obj), w.wc().root);
    EXPECT_EQ(w.count(npctype::FAN3), 1);
    w.tick(88);  // FAN3's tick 89
    EXPECT_EQ(w.npc(n).type, npctype::FAN3);
    w.tick();
    EXPECT_EQ(w.npc(n).type, npctype::NONE);
    EXPECT_FALSE(o.alive());
}

TEST(fan_group, flies_away_once_its_wave_slot_is_past_half_way) {
    prize_field w;
    ASSERT_TRUE(w.ok());
    const int n = w.form(npctype::FAN1, 1, w.slot_a, w.wave_a);  // spot 1 is at y 320
    ASSERT_GE(n, 0);
    obj_ref o = w.npc(n).obj;
    w.tick(40);
    w.wc().waved[w.slot_a].wpos = 0.5f;
    w.tick(30);
    EXPECT_FLOAT_EQ(o->local_position.y, 320) << "exactly half way it stays";

    // the slot now holds a later wave: the fan reads whatever progress the slot has
    w.wc().waved[w.slot_a].num += 7;
    w.wc().waved[w.slot_a].wpos = 0.51f;
    float y = 320, dy = 0;
    int ticks = 0;
    while (w.npc(n).type == npctype::FAN2 && ticks < 1000) {
        w.tick();
        ++ticks;
        dy = std::fmin(dy + 0.1f, 20.f);
        y += dy;
        if (w.npc(n).type == npctype::FAN2) {
            ASSERT_NEAR(o->local_position.y, y, 1e-2) << ticks;
        }
    }
    EXPECT_GT(y, 640) << "removed only above 640";
    EXPECT_LE(y - dy, 640) << "and on the first tick above it";
    EXPECT_EQ(w.npc(n).type, npctype::NONE);
    EXPECT_FALSE(o.alive());
}

TEST(fan_group, the_rising_speed_is_capped_at_twenty) {
    prize_field w;
    ASSERT_TRUE(w.ok());
    const int n = w.form(npctype::FAN1, 3, w.slot_a, w.wave_a);
    ASSERT_GE(n, 0);
    w.tick(40);
    w.wc().waved[w.slot_a].wpos = 0.6f;
    w.npc(n).obj->local_position.y = -20000;  // far below, so it climbs long enough to reach the cap
    w.tick(250);
    const float before = w.pos(n).y;
    w.tick();
    EXPECT_FLOAT_EQ(w.npc(n).dy, 20);
    EXPECT_NEAR(w.pos(n).y - before, 20, 1e-3);
}

// ---- the shared count and the same-wave rule ----------------------------------------------------

TEST(fan_and_rock, share_the_jump_count_and_only_their_own_wave_keeps_a_fan_cheap) {
    prize_field w;
    ASSERT_TRUE(w.ok());
    auto fans = w.fans_of_a();
    // two rocks of another wave at the outer spots
    const int rock3 = w.form(npctype::OIWA1, 3, w.slot_b, w.wave_b);
    const int rock4 = w.form(npctype::OIWA1, 4, w.slot_b, w.wave_b);
    ASSERT_GE(rock3, 0);
    ASSERT_GE(rock4, 0);
    w.npc(rock3).cnt = 0;
    w.npc(rock4).cnt = 0;
    w.tick(60);  // fans waiting, rocks touchable

    EXPECT_EQ(w.catch_at(fans[0], FAN_CATCH), 10);
    EXPECT_EQ(w.catch_at(fans[1], FAN_CATCH), 10);
    // the rock is the third catch of the jump; the other rock of its wave is still there
    EXPECT_EQ(w.catch_at(rock3, ROCK_CATCH), 100);
    EXPECT_EQ(w.npc(rock3).type, npctype::NONE);

    w.pd().fan_get_count_in_jump = 0;  // landed
    // the last fan of its wave, while a rock of another wave is alive: 30
    ASSERT_EQ(w.npc(rock4).type, npctype::OIWA1);
    EXPECT_EQ(w.catch_at(fans[2], FAN_CATCH), 30);
    // and the last rock of wave b, alone in its jump
    EXPECT_EQ(w.catch_at(rock4, ROCK_CATCH), 30);
    EXPECT_EQ(w.pd().score[COUNT_OIWA], 2);
    EXPECT_EQ(w.pd().score[COUNT_FAN], 3);
}

// ---- the endless fan --------------------------------------------------------------------------

TEST(endless_fan, each_catch_is_worth_five_more_and_brings_the_next_fan_180_ticks_later) {
    prize_field w;
    ASSERT_TRUE(w.ok());
    ASSERT_EQ(w.pd().fan_endless_point, 5);
    ASSERT_EQ(w.pd().wing_endless_point, 5);
    int n = w.form(npctype::FAN_ENDLESS1, 4);
    ASSERT_GE(n, 0);
    for (int points : {5, 10, 15}) {
        SCOPED_TRACE(points);
        w.tick(40);
        ASSERT_EQ(w.npc(n).type, npctype::FAN_ENDLESS2);
        ASSERT_TRUE(w.npc(n).hiton);
        w.pd().fan_get_count_in_jump = 2;  // a full jump must not make it 100
        EXPECT_EQ(w.catch_at(n, FAN_CATCH), points);
        EXPECT_EQ(w.last_points_shown(), points);
        EXPECT_EQ(w.pd().fan_get_count_in_jump, 2) << "the endless fan leaves the jump count alone";
        EXPECT_EQ(w.npc(n).type, npctype::FAN_ENDLESS3);
        obj_ref old = w.npc(n).obj;
        EXPECT_EQ(old->skeleton->current_animation(), "close");
        w.tick(178);  // its tick 179
        ASSERT_EQ(w.npc(n).type, npctype::FAN_ENDLESS3);
        w.tick();
        EXPECT_FALSE(old.alive());
        // the successor takes the freed slot, at a random spot among the five
        ASSERT_EQ(w.npc(n).type, npctype::FAN_ENDLESS1);
        ASSERT_GE(w.npc(n).point, 0);
        ASSERT_LT(w.npc(n).point, 5);
        EXPECT_EQ(w.pos(n), w.wc().creatures.fan_first_pos[w.npc(n).point]);
        EXPECT_EQ(w.count(npctype::FAN_ENDLESS1), 1);
    }
    EXPECT_EQ(w.pd().fan_endless_point, 20);
    EXPECT_EQ(w.pd().wing_endless_point, 5) << "the feathers count on their own";
    EXPECT_EQ(w.pd().score[COUNT_FAN], 3);
}

TEST(endless_fan, bobs_while_it_waits) {
    prize_field w;
    ASSERT_TRUE(w.ok());
    const int n = w.form(npctype::FAN_ENDLESS1, 0);
    ASSERT_GE(n, 0);
    w.tick(40);
    float y = w.pos(n).y;
    for (int cnt = 1; cnt <= 200; ++cnt) {
        w.tick();
        y += 0.4f * std::sin(4.f * cnt * 0.017453292f);
        ASSERT_NEAR(w.pos(n).y, y, 1e-3) << cnt;
    }
    EXPECT_NEAR(w.pos(n).y, w.wc().creatures.fan_first_pos[0].y, 8) << "it bobs about its spot";
}

TEST(endless_fan, leaves_for_good_when_the_surfer_falls) {
    prize_field w;
    ASSERT_TRUE(w.ok());
    const int n = w.form(npctype::FAN_ENDLESS1, 2);
    ASSERT_GE(n, 0);
    obj_ref o = w.npc(n).obj;
    w.tick(45);
    w.pd().ch_live = false;
    w.tick();
    ASSERT_EQ(w.npc(n).type, npctype::FAN_ENDLESS4);
    const float y = w.pos(n).y;
    w.tick(119);
    EXPECT_NEAR(w.pos(n).y, y + 4 * 119, 1e-2);
    w.tick();
    EXPECT_EQ(w.npc(n).type, npctype::NONE);
    EXPECT_FALSE(o.alive());
    w.tick(400);
    for (int k = 0; k < creature_table::NPCMAX; ++k) EXPECT_EQ(w.npc(k).type, npctype::NONE) << k;
    EXPECT_EQ(w.pd().score[SCORE_TOTAL], 0);
}

// ---- big rocks --------------------------------------------------------------------------------

TEST(big_rock, opens_at_forty_is_touchable_from_51_and_waits_from_158) {
    prize_field w;
    ASSERT_TRUE(w.ok());
    const int n = w.form(npctype::OIWA1, 1, w.slot_a, w.wave_a);
    ASSERT_GE(n, 0);
    EXPECT_GE(w.npc(n).cnt, 0);
    EXPECT_LT(w.npc(n).cnt, 30);
    obj_ref o = w.npc(n).obj;
    w.npc(n).cnt = 0;
    w.tick(39);
    EXPECT_EQ(o->skeleton->current_animation(), "");
    w.tick();
    EXPECT_EQ(o->skeleton->current_animation(), "open");
    EXPECT_FALSE(o->skeleton->loop());
    w.tick(10);
    EXPECT_FALSE(w.npc(n).hiton);
    w.tick();
    EXPECT_TRUE(w.npc(n).hiton);
    w.tick(106);  // tick 157
    EXPECT_EQ(w.npc(n).type, npctype::OIWA1);
    w.tick();
    EXPECT_EQ(w.npc(n).type, npctype::OIWA2);
    EXPECT_EQ(o->skeleton->current_animation(), "wait");
    EXPECT_TRUE(o->skeleton->loop());
    EXPECT_EQ(w.pos(n), w.wc().creatures.fan_first_pos[1]);
}

TEST(big_rock, a_surfer_on_an_unopened_rock_passes_through) {
    prize_field w;
    ASSERT_TRUE(w.ok());
    const int n = w.form(npctype::OIWA1, 1, w.slot_a, w.wave_a);
    ASSERT_GE(n, 0);
    w.npc(n).cnt = 0;
    const Vector3 p = w.pos(n);
    w.pd().ch_hit_pos = {p.x, p.y + 20, 0};
    w.tick(50);
    EXPECT_EQ(w.npc(n).type, npctype::OIWA1);
    w.tick();  // tick 51: touchable and hit in the same turn
    EXPECT_EQ(w.npc(n).type, npctype::OIWA3);
}

TEST(big_rock, waiting_rock_rises_from_721_and_is_gone_at_840) {
    prize_field w;
    ASSERT_TRUE(w.ok());
    const int n = w.form(npctype::OIWA1, 0, w.slot_a, w.wave_a);
    ASSERT_GE(n, 0);
    obj_ref o = w.npc(n).obj;
    w.npc(n).cnt = 0;
    w.tick(158);
    ASSERT_EQ(w.npc(n).type, npctype::OIWA2);
    const float y0 = w.pos(n).y;
    w.tick(720);
    EXPECT_FLOAT_EQ(w.pos(n).y, y0);
    float y = y0, dy = 0;
    for (int cnt = 721; cnt < 840; ++cnt) {
        w.tick();
        dy = std::fmin(dy + 0.1f, 16.f);
        y += dy;
        ASSERT_NEAR(w.pos(n).y, y, 1e-2) << cnt;
    }
    EXPECT_NEAR(w.npc(n).dy, 11.9f, 1e-3);
    w.tick();
    EXPECT_EQ(w.npc(n).type, npctype::NONE);
    EXPECT_FALSE(o.alive());
    EXPECT_EQ(w.pd().score[COUNT_OIWA], 0);
}

TEST(big_rock, smashing_scatters_debris_and_three_pieces_and_plays_its_sound) {
    prize_field w;
    ASSERT_TRUE(w.ok());
    const int n = w.form(npctype::OIWA1, 2, w.slot_a, w.wave_a);
    ASSERT_GE(n, 0);
    w.npc(n).cnt = 0;
    w.tick(160);
    ASSERT_EQ(w.npc(n).type, npctype::OIWA2);
    const Vector3 p = w.pos(n);
    w.pd().ch_hit_pos = {p.x, p.y + 20, 0};
    w.tick();
    EXPECT_EQ(w.npc(n).type, npctype::OIWA3);
    EXPECT_EQ(w.f.effects(efftype::OIWA_DEBRIS), 0) << "smashed on its next turn";
    w.pd().ch_hit_pos = FAR_AWAY;
    w.f.t.snd().clear_trace();
    w.tick();
    EXPECT_EQ(w.npc(n).type, npctype::NONE);
    EXPECT_EQ(w.f.effects(efftype::OIWA_DEBRIS), 5);
    EXPECT_EQ(w.f.effects(efftype::OIWA_BREAK), 3);
    const Vector3 b = p + Vector3{0, 60, -1};
    // each piece by its picture: top 80 above the break point, middle on it, bottom 40 below
    struct piece {
        int prm;
        Vector3 at;
    };
    for (piece pc : {piece{0, b + Vector3{0, 80, 0}}, piece{2, b}, piece{1, b + Vector3{0, -40, 0}}}) {
        bool found = false;
        for (const effect& e : w.f.t.anim().effdata)
            if (e.type == efftype::OIWA_BREAK && e.prm1 == pc.prm) {
                found = true;
                EXPECT_FLOAT_EQ(e.scale, 1.5f);
                EXPECT_EQ(e.obj->local_position, pc.at) << pc.prm;
            }
        EXPECT_TRUE(found) << pc.prm;
    }
    EXPECT_TRUE(w.f.played("OIWA"));
    EXPECT_EQ(w.pd().score[COUNT_OIWA], 1);
    EXPECT_EQ(w.pd().fan_get_count_in_jump, 1);
    EXPECT_EQ(w.pd().score[SCORE_TOTAL], 30) << "the only rock of its wave";
}

// ---- crane feathers -----------------------------------------------------------------------------

TEST(crane_feather, appears_then_drifts_down_and_lifts_in_a_loop) {
    prize_field w;
    ASSERT_TRUE(w.ok());
    const int n = w.form(npctype::WING1, 0);
    ASSERT_GE(n, 0);
    obj_ref o = w.npc(n).obj;
    const float y0 = w.wc().creatures.wing_set_pos[0].y;
    EXPECT_EQ(o->skeleton->current_animation(), "start_r");
    w.tick(59);
    EXPECT_FALSE(w.npc(n).hiton);
    w.tick();
    EXPECT_EQ(w.npc(n).type, npctype::WING2);
    EXPECT_TRUE(w.npc(n).hiton);
    w.tick();
    EXPECT_EQ(o->skeleton->current_animation(), "wait1");
    EXPECT_TRUE(o->skeleton->loop());
    EXPECT_FLOAT_EQ(o->skeleton->mix_duration, 0.2f);
    w.tick(119);  // WING2's tick 120: the last step down, then it turns
    EXPECT_EQ(w.npc(n).type, npctype::WING3);
    EXPECT_NEAR(w.pos(n).y, y0 - 60, 1e-3);
    EXPECT_EQ(w.f.effects(efftype::SHINE_S3), 2) << "a glint at ticks 60 and 120";
    w.tick();
    EXPECT_EQ(o->skeleton->current_animation(), "wait2");
    EXPECT_FALSE(o->skeleton->loop());
    w.tick(30);  // WING3's tick 31: the last step up, then it drifts again
    EXPECT_EQ(w.npc(n).type, npctype::WING2);
    EXPECT_NEAR(w.pos(n).y, y0 - 60 + 62, 1e-3);
    // a whole loop lifts it by 2
    w.tick(151);
    EXPECT_EQ(w.npc(n).type, npctype::WING2);
    EXPECT_NEAR(w.pos(n).y, y0 + 4, 1e-3);
    EXPECT_FLOAT_EQ(w.pos(n).x, w.wc().creatures.wing_set_pos[0].x);
}

TEST(crane_feather, left_spots_open_with_start_l) {
    prize_field w;
    ASSERT_TRUE(w.ok());
    for (int p : {1, 2, 5}) {  // x 0 and below: the left-hand opening
        const int n = w.form(npctype::WING1, p);
        ASSERT_GE(n, 0);
        EXPECT_EQ(w.npc(n).obj->skeleton->current_animation(), "start_l") << p;
    }
}

TEST(crane_feather, drifting_it_is_caught_wider_than_lifting) {
    struct reach_case {
        const char* what;
        int ticks_after_appearing;  // 1: WING2's first tick; 121: WING3's first
        float reach;                // distance from the catch centre beyond the surfer's radius
        bool caught;
    };
    const reach_case cases[] = {
        {"drifting, inside 40", 10, 39.5f, true},   {"drifting, exactly 40", 10, 40, false},
        {"lifting, inside 30", 125, 29.5f, true},   {"lifting, at 35", 125, 35, false},
    };
    for (const reach_case& c : cases) {
        SCOPED_TRACE(c.what);
        prize_field w;
        ASSERT_TRUE(w.ok());
        const int n = w.form(npctype::WING1, 4);
        ASSERT_GE(n, 0);
        w.tick(60 + c.ticks_after_appearing - 1);
        const bool lifting = w.npc(n).type == npctype::WING3;
        ASSERT_EQ(lifting, c.ticks_after_appearing > 120);
        // where the next turn leaves it: 0.5 lower drifting, 2 higher lifting
        const Vector3 p = w.pos(n) + Vector3{0, lifting ? 2.f : -0.5f, 0};
        w.pd().ch_hit_pos = {p.x + w.radius() + c.reach, p.y - 30, 0};
        w.tick();
        EXPECT_EQ(w.npc(n).type == npctype::WING4, c.caught);
    }
}

TEST(crane_feather, each_catch_is_worth_five_more_and_a_new_one_comes_120_ticks_later) {
    prize_field w;
    ASSERT_TRUE(w.ok());
    w.pd().fan_endless_point = 25;  // the fans count on their own
    int n = w.form(npctype::WING1, 3);
    ASSERT_GE(n, 0);
    for (int points : {5, 10}) {
        SCOPED_TRACE(points);
        w.tick(70);
        ASSERT_EQ(w.npc(n).type, npctype::WING2);
        obj_ref o = w.npc(n).obj;
        const Vector3 p = w.pos(n) + Vector3{0, -0.5f, 0};
        w.f.t.snd().clear_trace();
        w.f.t.anim().delete_effect_type(efftype::WING);
        EXPECT_EQ(w.catch_at(n, WING_CATCH), points);
        EXPECT_EQ(w.last_points_shown(), points);
        EXPECT_EQ(w.npc(n).type, npctype::WING4);
        EXPECT_FALSE(o->active) << "hidden once caught";
        EXPECT_TRUE(w.f.played("WING"));
        EXPECT_TRUE(w.f.played("BONUS1"));
        // the wing sound plays a little high, on the channel before the bonus sound's
        const sound& snd = w.f.t.snd();
        const int wing_ch = (snd.channel_num + sound::CHMAX - 2) % sound::CHMAX;
        EXPECT_FLOAT_EQ(snd.audios_se[wing_ch]->pitch, 1.2f);
        EXPECT_FLOAT_EQ(snd.audios_se[(wing_ch + 1) % sound::CHMAX]->pitch, 1.0f);
        EXPECT_EQ(w.f.effects(efftype::WING), 5);
        for (const effect& e : w.f.t.anim().effdata)
            if (e.type == efftype::WING && e.obj) {
                EXPECT_EQ(e.obj->local_position, (p + Vector3{0, 0, -40}));
                EXPECT_FLOAT_EQ(e.scale, 0.6f);
            }
        w.tick(118);  // WING4's tick 119
        EXPECT_EQ(w.npc(n).type, npctype::WING4);
        w.tick();
        EXPECT_FALSE(o.alive());
        ASSERT_EQ(w.npc(n).type, npctype::WING1);
        ASSERT_GE(w.npc(n).point, 0);
        ASSERT_LT(w.npc(n).point, 7);
        EXPECT_EQ(w.pos(n), w.wc().creatures.wing_set_pos[w.npc(n).point]);
    }
    EXPECT_EQ(w.pd().score[COUNT_WING], 2);
    EXPECT_EQ(w.pd().wing_endless_point, 15);
    EXPECT_EQ(w.pd().fan_endless_point, 25);
}


// Waiting, bobbing, drifting and rising prizes allocate nothing between their changes.
TEST(prize_family, steady_ticks_allocate_nothing) {
    prize_field w;
    ASSERT_TRUE(w.ok());
    const int fan = w.form(npctype::FAN1, 0, w.slot_a, w.wave_a);
    const int endless = w.form(npctype::FAN_ENDLESS1, 1);
    const int rock = w.form(npctype::OIWA1, 2, w.slot_a, w.wave_a);
    const int wing = w.form(npctype::WING1, 3);
    ASSERT_GE(fan, 0);
    ASSERT_GE(endless, 0);
    ASSERT_GE(rock, 0);
    ASSERT_GE(wing, 0);
    w.npc(rock).cnt = 0;
    w.tick(160);  // fans waiting, rock waiting, feather drifting (its WING2 tick 100)
    w.wc().waved[w.slot_a].wpos = 0.6f;  // and the fan flying off
    ASSERT_EQ(w.npc(fan).type, npctype::FAN2);
    ASSERT_EQ(w.npc(endless).type, npctype::FAN_ENDLESS2);
    ASSERT_EQ(w.npc(rock).type, npctype::OIWA2);
    ASSERT_EQ(w.npc(wing).type, npctype::WING2);
    test::alloc_scope scope;
    w.tick(19);  // up to WING2's tick 119, short of its glint at 120
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_EQ(w.npc(wing).type, npctype::WING2);
    EXPECT_EQ(w.npc(fan).type, npctype::FAN2);
}

}  // namespace
}  // namespace kw
