// Whales, the wedded rocks and their plovers in the real wave controller: one live wave with a
// hand-made surface, creatures formed on it, and the creature tick stepped by hand (the wave tick
// is left out so that the surface, the base line and the progress stay where the case puts them).
#include <cmath>

#include <gtest/gtest.h>

#include "tests/alloc_counter.h"
#include "tests/run_fixture.h"

namespace kw {
namespace {

constexpr float RAD = 0.017453292f;

struct creature_field : test::one_wave_field {
    float base = -300, surf = -120, wave_z = 0;

    explicit creature_field(stagename st = redfuji, int character = 0) : one_wave_field(st, character) {
        if (!ready()) return;
        wave(0.1f);
        pd().ride_num = w().num;
    }
    // A flat surface at surf over the base line base, at progress wpos.
    void wave(float wpos) {
        surface(slot, surf, 0, wpos);
        w().base_y = base;
        if (game_object* g = w().waveobj.get()) wave_z = g->local_position.z;
    }
    void touch(Vector3 at) {
        pd().ch_live = true;
        pd().ch_hit_pos = at;
        pd().ch_pos = at;
    }
};

// ---- whales ----------------------------------------------------------------------------------

TEST(creatures_whale, swims_on_the_line_in_front_of_its_wave_with_the_blowhole_at_its_head) {
    struct whale_case {
        npctype type;
        float drift, head_dx;
    };
    for (auto k : {whale_case{npctype::WHALE_L, -0.4f, -136}, whale_case{npctype::WHALE_R, 0.4f, 136},
                   whale_case{npctype::WHALE_STOP, 0, 136}}) {
        SCOPED_TRACE(name_of(k.type));
        creature_field f;
        ASSERT_TRUE(f.ready()) << f.t.err;
        const int n = f.form(k.type);
        ASSERT_TRUE(f.c(n).obj);
        EXPECT_FALSE(f.obj(n).active);  // built hidden
        const float x0 = f.pos(n).x;
        f.tick(10);
        const Vector3 p = f.pos(n);
        EXPECT_NEAR(p.x, x0 + 10 * k.drift, 1e-3);
        EXPECT_FLOAT_EQ(p.y, f.base + 216 - 160);  // below the line until the wave is past 0.16
        EXPECT_FLOAT_EQ(p.z, f.wave_z + 2);
        EXPECT_TRUE(f.obj(n).active);
        EXPECT_NEAR(f.obj(n).local_rotation.z, 8 * std::sin(1.5f * 10 * RAD), 1e-4);
        const Vector3 m = f.c(n).obj_sub[0]->local_position;
        EXPECT_NEAR(m.x, p.x + k.head_dx, 1e-3);
        EXPECT_FLOAT_EQ(m.y, p.y);
        EXPECT_NEAR(m.z, p.z + 0.1f, 1e-5);
    }
}

TEST(creatures_whale, rises_only_once_its_wave_is_past_the_threshold) {
    struct rise_case {
        float wpos, dy_after_one;
    };
    for (auto k : {rise_case{0.16f, -160}, rise_case{0.17f, -160 * 0.98f}}) {
        SCOPED_TRACE(k.wpos);
        creature_field f;
        ASSERT_TRUE(f.ready());
        f.wave(k.wpos);
        const int n = f.form(npctype::WHALE_L);
        f.tick();
        EXPECT_FLOAT_EQ(f.c(n).dy, k.dy_after_one);
        // the position of a turn uses the depth the turn started with
        EXPECT_FLOAT_EQ(f.pos(n).y, f.base + 216 - 160);
    }
}

TEST(creatures_whale, spouts_every_interval_once_past_the_threshold_and_never_restarts_a_running_spout) {
    creature_field f;
    ASSERT_TRUE(f.ready());
    f.wave(0.3f);  // not past 0.3: no spout on the interval tick
    const int n = f.form(npctype::WHALE_R);
    f.tick();
    EXPECT_EQ(f.c(n).prm1, 0);
    EXPECT_EQ(f.effects(efftype::SPLASH_WHALE1), 0);

    f.wave(0.31f);
    f.tick(149);  // cnt 150
    EXPECT_EQ(f.c(n).prm1, 0);
    f.tick();  // cnt 151: the interval tick
    EXPECT_EQ(f.c(n).prm1, creature_table::SQUIRTING_TIME - 1);  // started and run once in the same turn
    EXPECT_EQ(f.effects(efftype::SPLASH_WHALE1), 1);
    EXPECT_EQ(f.sound_count("WHALE"), 1);
    f.tick(creature_table::SQUIRTING_TIME - 1);
    EXPECT_EQ(f.c(n).prm1, 0);

    // a spout still running on the interval tick goes on counting down
    f.c(n).cnt = 300;
    f.c(n).prm1 = 50;
    f.t.snd().clear_trace();
    f.tick();
    EXPECT_EQ(f.c(n).prm1, 49);
    EXPECT_EQ(f.sound_count("WHALE"), 0);
}

TEST(creatures_whale, spout_spray_keeps_time_with_the_play_counter_so_two_whales_spray_in_step) {
    creature_field f;
    ASSERT_TRUE(f.ready());
    const int a = f.form(npctype::WHALE_L), b = f.form(npctype::WHALE_R);
    f.c(a).cnt = 7;
    f.c(b).cnt = 40;
    f.c(a).prm1 = f.c(b).prm1 = 80;  // both spouting, neither in the last 69 ticks yet
    struct beat_case {
        int play_cnt;  // the play counter of the tick
        int small, top;
    };
    for (auto k : {beat_case{2, 0, 0}, beat_case{5, 2, 0}, beat_case{17, 2, 0}}) {
        SCOPED_TRACE(k.play_cnt);
        f.t.anim().delete_effect_all();
        f.pd().cnt = k.play_cnt - 1;
        f.tick();
        EXPECT_EQ(f.effects(efftype::SPLASH_WHALE2), k.small);
        EXPECT_EQ(f.effects(efftype::SPLASH_WHALE3), k.top);
    }
    // the thrown water at the top joins once the spout is down to 69 ticks
    f.c(a).prm1 = f.c(b).prm1 = 70;
    f.t.anim().delete_effect_all();
    f.pd().cnt = 32;
    f.tick();  // play tick 33, both counters 69 after the decrement
    EXPECT_EQ(f.effects(efftype::SPLASH_WHALE2), 2);
    EXPECT_EQ(f.effects(efftype::SPLASH_WHALE3), 2);
    const effect* e = f.first_effect(efftype::SPLASH_WHALE2);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(e->parent_gameobject_id == f.c(a).obj_sub[0].id || e->parent_gameobject_id == f.c(b).obj_sub[0].id);
}

TEST(creatures_whale, the_spout_lifts_a_surfer_over_the_blowhole_only_while_it_runs) {
    struct lift_case {
        float dx, dy;  // surfer from the blowhole
        int spout;     // spout ticks left before the turn
        bool lifted;
    };
    for (auto k : {lift_case{0, 150, 40, true}, lift_case{95, 330, 40, true}, lift_case{97, 150, 40, false},
                   lift_case{0, 341, 40, false}, lift_case{0, 150, 1, false}, lift_case{0, 150, 0, false}}) {
        SCOPED_TRACE(testing::Message() << k.dx << "," << k.dy << " spout " << k.spout);
        creature_field f;
        ASSERT_TRUE(f.ready());
        const int n = f.form(npctype::WHALE_STOP);
        f.tick();  // places the whale and its marker
        const Vector3 m = f.c(n).obj_sub[0]->local_position;
        f.c(n).prm1 = k.spout;
        f.touch(m + Vector3{k.dx, k.dy, 0});
        f.pd().ch_spd = {0, 1, 0};
        f.tick();
        EXPECT_EQ(f.pd().whale_water_hit, k.lifted);
        EXPECT_FLOAT_EQ(f.pd().ch_spd.y, k.lifted ? 1 + f.gen().ch_param[0].whale_upy : 1);
    }
}

TEST(creatures_whale, leaving_with_its_wave_takes_the_spout_spray_along) {
    creature_field f;
    ASSERT_TRUE(f.ready());
    const int n = f.form(npctype::WHALE_L);
    const int other = f.form(npctype::WHALE_R);
    f.c(n).prm1 = f.c(other).prm1 = 60;
    f.pd().cnt = 0;
    f.tick();  // play tick 1: both spray
    ASSERT_EQ(f.effects(efftype::SPLASH_WHALE2), 2);
    const obj_ref marker = f.c(n).obj_sub[0], body = f.c(n).obj;
    f.w().active = false;
    // the whale's own turn on an ended wave; the other whale is not touched
    f.c(n).cnt += 1;
    f.wc->creatures.npc_turn_whale(n);
    EXPECT_EQ(f.c(n).type, npctype::NONE);
    EXPECT_FALSE(marker.alive());
    EXPECT_FALSE(body.alive());
    ASSERT_EQ(f.effects(efftype::SPLASH_WHALE2), 1);
    EXPECT_EQ(f.first_effect(efftype::SPLASH_WHALE2)->parent_gameobject_id, f.c(other).obj_sub[0].id);
}

// ---- the wedded rocks -------------------------------------------------------------------------

TEST(creatures_whale, rock_stands_on_the_base_line_and_throws_spray_against_both_rocks) {
    creature_field f;
    ASSERT_TRUE(f.ready());
    const int n = f.form(npctype::ROCK_DOUBLE, 15);
    f.tick();  // cnt 1: the left rock's spray
    const Vector3 p = f.pos(n);
    EXPECT_FLOAT_EQ(p.x, 0);
    EXPECT_FLOAT_EQ(p.y, f.base + 96);
    EXPECT_NEAR(p.z, f.wave_z + 1.1f, 1e-5);
    EXPECT_EQ(f.effects(efftype::SPLASH_ROCK2), 2);
    EXPECT_EQ(f.effects(efftype::SPLASH_ROCK1), 1);
    float flips = 0;
    for (const effect& e : f.t.anim().effdata) {
        if (e.type != efftype::SPLASH_ROCK1 && e.type != efftype::SPLASH_ROCK2) continue;
        if (e.type == efftype::SPLASH_ROCK2) flips += e.flip;
        ASSERT_TRUE(e.obj);
        EXPECT_EQ(f.t.rt->objects.parent_of(e.obj), f.c(n).obj);
        EXPECT_GE(e.obj->local_position.x, -200);
        EXPECT_LE(e.obj->local_position.x, -50);
    }
    EXPECT_FLOAT_EQ(flips, 0);  // one thrown each way

    f.t.anim().delete_effect_all();
    f.tick(58);  // cnt 59: nothing
    EXPECT_EQ(f.effects(efftype::SPLASH_ROCK1), 0);
    f.tick();  // cnt 60: the right rock's spray
    ASSERT_EQ(f.effects(efftype::SPLASH_ROCK1), 1);
    const effect* e = f.first_effect(efftype::SPLASH_ROCK1);
    EXPECT_GE(e->obj->local_position.x, 50);
    EXPECT_LE(e->obj->local_position.x, 160);
}

TEST(creatures_whale, a_rock_leaving_clears_the_spray_of_every_rock) {
    creature_field f;
    ASSERT_TRUE(f.ready());
    const int a = f.form(npctype::ROCK_DOUBLE, 15);
    const int b = f.form(npctype::ROCK_DOUBLE, 15);
    f.tick();
    ASSERT_EQ(f.effects(efftype::SPLASH_ROCK1), 2);
    f.w().active = false;
    f.c(a).cnt += 1;
    f.wc->creatures.npc_turn_whale(a);
    EXPECT_EQ(f.c(a).type, npctype::NONE);
    EXPECT_EQ(f.c(b).type, npctype::ROCK_DOUBLE);
    EXPECT_EQ(f.effects(efftype::SPLASH_ROCK1), 0);
    EXPECT_EQ(f.effects(efftype::SPLASH_ROCK2), 0);
}

// ---- plovers ----------------------------------------------------------------------------------

TEST(creatures_whale, plover_steers_towards_its_point_above_the_rock_and_faces_its_way) {
    creature_field f;
    ASSERT_TRUE(f.ready());
    const int n = f.form(npctype::ROCK_CHIDORI1, 460);
    EXPECT_TRUE(f.c(n).hiton);
    const Vector3 start = f.pos(n);  // right of and far above the point (0, base + 460)
    f.tick();
    EXPECT_FLOAT_EQ(f.c(n).spd.x, -0.1f);
    EXPECT_FLOAT_EQ(f.c(n).spd.y, -0.1f);
    EXPECT_NEAR(f.pos(n).x, start.x - 0.1f, 1e-4);
    EXPECT_NEAR(f.pos(n).y, start.y - 0.1f, 1e-4);
    EXPECT_FLOAT_EQ(f.pos(n).z, f.wave_z);
    EXPECT_FLOAT_EQ(f.obj(n).local_scale.x, 1);  // flying left, as drawn

    // damped only above 3 per tick
    f.c(n).spd = {-2.95f, 3.5f};
    f.obj(n).local_position = {-100, f.base + 900, 0};
    f.tick();
    EXPECT_FLOAT_EQ(f.c(n).spd.x, -2.85f);  // left of the point: pulled right
    EXPECT_FLOAT_EQ(f.c(n).spd.y, 3.4f * 0.98f);
    EXPECT_FLOAT_EQ(f.obj(n).local_scale.x, 1);
    f.c(n).spd = {0.05f, 0};
    f.tick();
    EXPECT_GT(f.c(n).spd.x, 0);
    EXPECT_FLOAT_EQ(f.obj(n).local_scale.x, -1);  // flying right: mirrored
}

TEST(creatures_whale, plover_beats_its_wings_a_frame_every_three_ticks_circling_and_two_flying_off) {
    struct frame_case {
        npctype type;
        int cnt;
        const char* frame;
    };
    constexpr npctype circling = npctype::ROCK_CHIDORI1, leaving = npctype::ROCK_CHIDORI2;
    for (auto k : {frame_case{circling, 11, "chidori1"}, frame_case{circling, 12, "chidori2"},
                   frame_case{circling, 18, "chidori3"}, frame_case{circling, 24, "chidori1"},
                   frame_case{leaving, 8, "chidori2"}, frame_case{leaving, 13, "chidori3"},
                   frame_case{leaving, 16, "chidori1"}}) {
        SCOPED_TRACE(testing::Message() << name_of(k.type) << " " << k.cnt);
        creature_field f;
        ASSERT_TRUE(f.ready());
        const int n = f.form(npctype::ROCK_CHIDORI1, 540);
        f.c(n).type = k.type;
        f.c(n).cnt = k.cnt - 1;
        f.tick();
        ASSERT_NE(f.obj(n).renderer.image, nullptr);
        EXPECT_EQ(f.obj(n).renderer.image, f.gen().sprite_menu(1, k.frame));
    }
}

TEST(creatures_whale, plover_flies_off_the_tick_after_the_surfer_rides_a_later_wave) {
    creature_field f;
    ASSERT_TRUE(f.ready());
    const int n = f.form(npctype::ROCK_CHIDORI1, 600);
    f.tick(30);  // the surfer still on the rock's wave
    EXPECT_EQ(f.c(n).type, npctype::ROCK_CHIDORI1);
    f.pd().ride_num = f.w().num + 1;
    f.tick();
    EXPECT_EQ(f.c(n).type, npctype::ROCK_CHIDORI2);
    EXPECT_EQ(f.c(n).cnt, 0);
    // flying off: pulled towards (-400, 600), twice as hard upwards, without damping
    const Vector2 v = f.c(n).spd;
    const Vector3 p = f.pos(n);
    f.tick();
    EXPECT_FLOAT_EQ(f.c(n).spd.x, v.x + (p.x > -400 ? -0.1f : 0.1f));
    EXPECT_FLOAT_EQ(f.c(n).spd.y, v.y + (p.y > 600 ? -0.2f : 0.2f));
    f.c(n).spd = {-5, 5};
    f.obj(n).local_position = {200, 0, 0};
    f.tick();
    EXPECT_FLOAT_EQ(f.c(n).spd.x, -5.1f);
    EXPECT_FLOAT_EQ(f.c(n).spd.y, 5.2f);
}

TEST(creatures_whale, plover_fades_in_from_tick_91_and_is_gone_at_121) {
    creature_field f;
    ASSERT_TRUE(f.ready());
    const int n = f.form(npctype::ROCK_CHIDORI1, 650);
    const obj_ref o = f.c(n).obj;
    f.wc->creatures.npc_change(n, npctype::ROCK_CHIDORI2);
    f.tick(90);
    EXPECT_FLOAT_EQ(o->renderer.color.a, 1);
    f.tick();  // 91
    EXPECT_NEAR(o->renderer.color.a, 1.f / 30, 1e-6);
    f.tick(29);  // 120: opaque again, on the last tick it is seen
    EXPECT_EQ(f.c(n).type, npctype::ROCK_CHIDORI2);
    EXPECT_FLOAT_EQ(o->renderer.color.a, 1);
    f.tick();  // 121
    EXPECT_EQ(f.c(n).type, npctype::NONE);
    EXPECT_FALSE(o.alive());
}

TEST(creatures_whale, a_plover_is_caught_circling_or_flying_off) {
    for (npctype t : {npctype::ROCK_CHIDORI1, npctype::ROCK_CHIDORI2}) {
        SCOPED_TRACE(name_of(t));
        creature_field f;
        ASSERT_TRUE(f.ready());
        f.pd().enable_combo = true;
        const int n = f.form(npctype::ROCK_CHIDORI1, 460);
        f.c(n).type = t;
        f.tick();
        const Vector3 p = f.pos(n);
        // where it will be after the next step: its speed is known
        const float r = f.gen().ch_param[0].radius + 24;
        f.touch(p + Vector3{f.c(n).spd.x, f.c(n).spd.y, 0} + Vector3{0, r - 3, 0});
        const int total = f.pd().score[SCORE_TOTAL];
        const int combo = f.pd().combo_count;
        f.tick();
        EXPECT_EQ(f.c(n).type, npctype::NONE);
        EXPECT_EQ(f.pd().score[COUNT_CHIDORI], 1);
        EXPECT_EQ(f.pd().score[SCORE_TOTAL], total + 1);
        EXPECT_EQ(f.pd().combo_count, combo + 1);
        EXPECT_TRUE(f.played("CHIDORI"));
    }
}

TEST(creatures_whale, a_plover_out_of_reach_or_with_the_surfer_out_of_play_is_not_caught) {
    struct miss_case {
        float dy_from_reach;
        bool live;
    };
    for (auto k : {miss_case{3, true}, miss_case{-3, false}}) {
        SCOPED_TRACE(k.dy_from_reach);
        creature_field f;
        ASSERT_TRUE(f.ready());
        const int n = f.form(npctype::ROCK_CHIDORI1, 460);
        f.tick();
        const float r = f.gen().ch_param[0].radius + 24;
        f.touch(f.pos(n) + Vector3{f.c(n).spd.x, f.c(n).spd.y, 0} + Vector3{0, r + k.dy_from_reach, 0});
        f.pd().ch_live = k.live;
        f.tick();
        EXPECT_EQ(f.c(n).type, npctype::ROCK_CHIDORI1);
        EXPECT_EQ(f.pd().score[COUNT_CHIDORI], 0);
    }
}

TEST(creatures_whale, every_kind_leaves_with_its_wave) {
    for (npctype t : {npctype::WHALE_L, npctype::WHALE_R, npctype::WHALE_STOP, npctype::ROCK_DOUBLE,
                      npctype::ROCK_CHIDORI1, npctype::ROCK_CHIDORI2}) {
        SCOPED_TRACE(name_of(t));
        creature_field f;
        ASSERT_TRUE(f.ready());
        const int n = f.form(t == npctype::ROCK_CHIDORI2 ? npctype::ROCK_CHIDORI1 : t, 460);
        f.tick(3);
        if (t == npctype::ROCK_CHIDORI2) f.wc->creatures.npc_change(n, t);
        const obj_ref o = f.c(n).obj, sub = f.c(n).obj_sub[0];
        f.tick();
        ASSERT_EQ(f.c(n).type, t);
        f.wc->wave_end(f.slot);
        f.tick();
        EXPECT_EQ(f.c(n).type, npctype::NONE);
        EXPECT_FALSE(o.alive());
        EXPECT_FALSE(sub.alive());
    }
}

TEST(creatures_whale, ticks_of_spouting_whales_rocks_and_plovers_allocate_nothing) {
    creature_field f;
    ASSERT_TRUE(f.ready());
    f.wave(0.35f);
    f.form(npctype::WHALE_L);
    f.form(npctype::WHALE_STOP);
    f.form(npctype::ROCK_DOUBLE, 15);
    for (int p : {460, 540, 600, 650}) f.form(npctype::ROCK_CHIDORI1, p);
    f.tick(3);  // the first spout and the first spray are under way, their objects made
    f.t.anim().delete_effect_all();
    // spray effects reuse the pool's objects; only creature spawns may allocate, and none happen
    f.pd().cnt = 100;
    const test::alloc_scope scope;
    f.pd().ride_num = f.w().num + 1;  // the plovers fly off half way
    f.tick(40);
    EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace kw
