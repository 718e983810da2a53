// The wave geometry queries, on hand-made surfaces: slots by number, the nearest surface point,
// the two judges, climbing up and dropping down, and the ridden wave's base line, start and depth.
#include <cmath>

#include "tests/test_app.h"
#include "waves/wave_controler.h"
#include "waves/wave_draw1.h"

namespace kw {
namespace {

// The play scene of kanagawa with its opening waves 0..3 in slots 0..3. No frame runs, so the
// surfaces stay as a test writes them.
struct query_field {
    test::test_app t;
    wave_controler* wc = nullptr;

    query_field() {
        if (!t.ok) return;
        t.pd().stage = kanagawa;
        obj_ref scene = t.rt->scenes.load(*t.rt, "play");
        if (game_object* g = t.rt->objects.find_child(scene, "play_controler").get())
            wc = g->get_component<wave_controler>();
    }
    bool ok() const { return wc != nullptr; }
    playdata& pd() { return t.pd(); }
    wave_draw1& draw(int slot) { return *wc->wave_draw[slot]; }

    // A flat surface at height y across the whole field, solid (past the young-wave threshold).
    void flat(int slot, float y, float wpos = 0.3f) {
        wave_draw1& d = draw(slot);
        const int p = d.PMAX;
        for (int i = 0; i < p; ++i) d.surface[i] = {-500 + 1000.f * i / (p - 1), y};
        wc->waved[slot].wpos = wpos;
    }
    // A surface of given points (the rest far below and far to the left).
    void points(int slot, std::initializer_list<Vector2> pts, float wpos = 0.3f) {
        wave_draw1& d = draw(slot);
        for (auto& s : d.surface) s = {-5000, -5000};
        int i = 0;
        for (Vector2 q : pts) d.surface[i++] = q;
        wc->waved[slot].wpos = wpos;
    }
    void surfer(float x, float y) { pd().ch_pos = {x, y, 0}; }
};

TEST(wave_array_number, finds_the_first_slot_with_the_number) {
    query_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.wc->wave_end(1);
    struct slot_case {
        int num, slot;
    };
    // slots never used still carry 0, an ended one carries -1
    for (auto c : {slot_case{0, 0}, slot_case{3, 3}, slot_case{1, -1}, slot_case{-1, 1}, slot_case{4, -1},
                   slot_case{99999999, -1}}) {
        SCOPED_TRACE(c.num);
        EXPECT_EQ(f.wc->wave_array_number(c.num), c.slot);
    }
}

TEST(search_near_point, nearest_point_of_the_segments_below) {
    query_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    const Vector2 none{0, 100000};
    f.flat(2, -100);
    // a roof: up to an apex at (0, 100), then down again
    f.points(3, {{-300, 0}, {0, 100}, {300, 0}, {301, -1000}});
    struct near_case {
        const char* name;
        int wave;
        Vector2 p;
        Vector2 expected;
    };
    const near_case cases[] = {
        {"above_flat_gives_the_foot", 2, {40, 0}, {40, -100}},
        {"below_every_segment", 2, {40, -150}, none},
        {"on_the_line_is_not_above", 2, {40, -100}, none},
        {"above_the_convex_corner_gives_the_corner", 3, {0, 200}, {0, 100}},
        {"ended_wave", 1, {0, 0}, none},
        {"never_started", 7, {0, 0}, none},
    };
    f.wc->wave_end(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Vector2 q = f.wc->search_near_point(c.p, c.wave);
        EXPECT_NEAR(q.x, c.expected.x, 1e-3);
        EXPECT_NEAR(q.y, c.expected.y, 1e-3);
    }
}

TEST(search_near_point, the_first_of_two_equal_candidates_wins) {
    query_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    // a valley: the point above its middle is as near to both slopes
    f.points(0, {{-200, 200}, {0, 0}, {200, 200}});
    Vector2 q = f.wc->search_near_point({0, 100}, 0);
    EXPECT_LT(q.x, 0);
    EXPECT_NEAR(q.x, -50, 1e-3);
    EXPECT_NEAR(q.y, 50, 1e-3);
}

TEST(judge_point, in_wave_and_on_wave_by_the_surface_nearby) {
    query_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    struct judge_case {
        const char* name;
        Vector2 surface_point;
        float wpos;
        bool in_wave, on_wave;
    };
    // the point is (0, 0); one surface point near it, the rest far away
    const judge_case cases[] = {
        {"surface_well_below", {10, -100}, 0.3f, true, true},
        {"exactly_40_below_does_not_block", {10, -40}, 0.3f, true, true},
        {"a_little_higher_blocks_on", {10, -39.9f}, 0.3f, true, false},
        {"level_with_the_point_is_not_above", {10, 0}, 0.3f, true, false},
        {"above_the_point_blocks_both", {-31, 1}, 0.3f, false, false},
        {"exactly_32_to_the_side_is_ignored", {32, 50}, 0.3f, true, true},
        {"exactly_32_to_the_other_side_is_ignored", {-32, 50}, 0.3f, true, true},
        {"young_wave_is_not_solid", {10, -100}, 0.159f, false, false},
        {"solid_from_0.16", {10, -100}, 0.16f, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.points(2, {c.surface_point}, c.wpos);
        EXPECT_EQ(f.wc->judge_point_in_wave({0, 0}, 2), c.in_wave);
        EXPECT_EQ(f.wc->judge_point_on_wave({0, 0}, 2), c.on_wave);
    }
}

TEST(judge_point, no_wave_answers_false) {
    query_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.flat(0, -1000);
    f.wc->wave_end(0);
    for (int n : {-1, 0, 6, 12, 100}) {
        SCOPED_TRACE(n);
        EXPECT_FALSE(f.wc->judge_point_in_wave({0, 0}, n));
        EXPECT_FALSE(f.wc->judge_point_on_wave({0, 0}, n));
    }
}

TEST(wave_number_ride, climbs_to_the_highest_wave_it_is_clearly_above) {
    struct ride_case {
        const char* name;
        float heights[4];  // flat surfaces of waves 0..3
        float wpos3;
        bool tutorial;
        player_status status;
        int ride_from, ride_to;
    };
    // the surfer is at y = 0
    const ride_case cases[] = {
        {"all_below_reaches_the_top", {-300, -200, -100, -60}, 0.3f, false, player_status::JUMPUP_EFF_ON, 0, 3},
        {"a_wave_not_cleared_stops_the_climb", {-300, -200, -20, -60}, 0.3f, false, player_status::AIRDOWN, 0, 1},
        {"its_own_wave_not_cleared_keeps_it", {-30, -200, -100, -60}, 0.3f, false, player_status::AIRDOWN, 0, 0},
        {"short_jump_climbs_one", {-300, -200, -100, -60}, 0.3f, false, player_status::JUMP_SHORT, 0, 1},
        {"tutorial_climbs_one", {-300, -200, -100, -60}, 0.3f, true, player_status::JUMPUP_EFF_ON, 0, 1},
        {"young_wave_blocks", {-300, -200, -100, -60}, 0.1f, false, player_status::AIRDOWN, 0, 2},
        {"never_down", {-300, -200, -100, -20}, 0.3f, false, player_status::AIRDOWN, 2, 2},
        {"from_a_higher_wave", {-10, -10, -100, -60}, 0.3f, false, player_status::AIRDOWN, 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        query_field f;
        ASSERT_TRUE(f.ok()) << f.t.err;
        for (int i = 0; i < 4; ++i) f.flat(i, c.heights[i], i == 3 ? c.wpos3 : 0.3f);
        f.surfer(0, 0);
        f.pd().during_tutorial = c.tutorial;
        f.pd().pstatus = c.status;
        f.pd().ride_num = c.ride_from;
        f.pd().ride_num_last = -7;
        f.pd().wave_dummy_obj = {};
        f.wc->wave_number_ride();
        EXPECT_EQ(f.pd().ride_num, c.ride_to);
        if (c.ride_to != c.ride_from) {
            EXPECT_EQ(f.pd().ride_num_last, c.ride_from);
            EXPECT_EQ(f.pd().wave_dummy_obj, f.draw(c.ride_to).dummy_obj_non_flip);
        } else {
            EXPECT_EQ(f.pd().ride_num_last, -7);
            EXPECT_FALSE(f.pd().wave_dummy_obj.alive());
        }
    }
}

TEST(wave_number_ride, a_short_jump_onto_an_ended_wave_keeps_the_old_effect_parent) {
    query_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    // waves 1 and 0 have ended, the surfer still counts wave 0 and is above waves 2 and 3
    f.flat(2, -100);
    f.flat(3, -100);
    f.wc->wave_end(0);
    f.wc->wave_end(1);
    f.surfer(0, 0);
    f.pd().ride_num = 0;
    f.pd().pstatus = player_status::JUMP_SHORT;
    obj_ref before = f.draw(2).dummy_obj;
    f.pd().wave_dummy_obj = before;
    f.wc->wave_number_ride();
    EXPECT_EQ(f.pd().ride_num, 1);
    EXPECT_EQ(f.pd().wave_dummy_obj, before);
}

TEST(ride_down_wave, drops_to_the_older_wave_only_when_clearly_above_it) {
    struct down_case {
        const char* name;
        int ride_from;
        float below_height;
        bool below_ended;
        bool moves;
    };
    const down_case cases[] = {
        {"clear_above", 2, -100, false, true},
        {"not_clear", 2, -30, false, false},
        {"below_has_ended", 2, -100, true, false},
        {"nothing_below_the_first_wave", 0, -100, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        query_field f;
        ASSERT_TRUE(f.ok()) << f.t.err;
        for (int i = 0; i < 4; ++i) f.flat(i, c.below_height);
        // an ended slot carries -1, the number the first wave's "below" looks for
        f.wc->wave_start(0.5f);
        f.wc->wave_end(4);
        if (c.below_ended) f.wc->wave_end(c.ride_from - 1);
        f.surfer(0, 0);
        f.pd().ride_num = c.ride_from;
        f.pd().ride_num_last = -7;
        f.pd().wave_dummy_obj = {};
        EXPECT_EQ(f.wc->ride_down_wave(), c.moves);
        EXPECT_EQ(f.pd().ride_num, c.moves ? c.ride_from - 1 : c.ride_from);
        EXPECT_EQ(f.pd().ride_num_last, -7);
        if (c.moves) {
            EXPECT_EQ(f.pd().wave_dummy_obj, f.draw(c.ride_from - 1).dummy_obj_non_flip);
        } else {
            EXPECT_FALSE(f.pd().wave_dummy_obj.alive());
        }
    }
}

TEST(ridden_wave, base_line_start_spot_and_depth) {
    query_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.flat(2, -150);
    f.draw(2).surface[12] = {-80, -140};
    f.draw(2).base_y = -321;
    f.wc->waved[2].waveobj->local_position.z = 17.5f;
    f.pd().ride_num = 2;
    EXPECT_EQ(f.wc->base_y_player_on(), -321.f);
    EXPECT_EQ(f.wc->wave_z(), 18.5f);
    EXPECT_EQ(f.wc->set_pos_on_wave(), (Vector3{-80, -140 + 48, 18.5f}));
    f.wc->renew_wave_data_player_on();
    EXPECT_EQ(f.pd().wave_dummy_obj, f.draw(2).dummy_obj_non_flip);

    // the ridden wave gone: the neutral answers
    f.wc->wave_end(2);
    EXPECT_EQ(f.wc->base_y_player_on(), -1000.f);
    EXPECT_EQ(f.wc->wave_z(), -100.f);
    EXPECT_EQ(f.wc->set_pos_on_wave(), (Vector3{0, 0, 0}));
}

TEST(ridden_wave, depth_and_start_skip_an_idle_slot_with_the_same_number) {
    query_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    // wave 0 has ended; idle slots still carry number 0 but are not live
    f.wc->wave_end(0);
    f.pd().ride_num = 0;
    EXPECT_EQ(f.wc->wave_z(), -100.f);
    EXPECT_EQ(f.wc->set_pos_on_wave(), (Vector3{0, 0, 0}));
}

TEST(wave_queries, after_the_field_is_destroyed_every_answer_is_neutral) {
    query_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.pd().ride_num = 1;
    f.surfer(0, 500);
    f.wc->all_wave_stop();
    EXPECT_EQ(f.wc->search_near_point({0, 500}, 1), (Vector2{0, 100000}));
    EXPECT_FALSE(f.wc->judge_point_in_wave({0, 500}, 1));
    EXPECT_EQ(f.wc->base_y_player_on(), -1000.f);
    EXPECT_EQ(f.wc->wave_z(), -100.f);
    EXPECT_FALSE(f.wc->ride_down_wave());
    f.wc->wave_number_ride();
    EXPECT_EQ(f.pd().ride_num, 1);
    // and a wave start after it neither crashes nor finds an object to show
    f.wc->nextwave_cnt = 0;
    f.wc->framework();
    EXPECT_TRUE(f.wc->waved[0].active);
    for (const wave_info& w : f.wc->waved) EXPECT_FALSE(w.waveobj.alive());
}

}  // namespace
}  // namespace kw
