// The global game object's own services: layout by screen shape, the character and scoring
// tables, geometry and easing, number figures, text by device language and sprite lookup.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/general.h"
#include "loop/app.h"
#include "platform/runtime.h"
#include "tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A runtime whose data folder is an empty temporary folder, so that a general started on it
// never meets a save file of the machine it runs on.
struct bare_runtime {
    // Declared before rt so that it is destroyed after it: members go in reverse order, and the
    // folder must outlive the runtime whose data lives there.
    kw::test::temp_folder folder{"core"};
    kw::runtime rt;
    // The body runs once both members exist, so the runtime gets the folder's path before a test
    // can build a general on it.
    bare_runtime() { rt.data.set_folder(folder.path); }
};

// ---- layout ---------------------------------------------------------------------------

struct layout_case {
    // One screen and the values set_layout must give for it. The two fields that allow 0 are
    // filled in by expect_layout; the others are compared as they stand.
    const char* name;
    int width, height;  // pixels
    kw::layout_type layout;
    float camera_height;  // 0: aspect × 568 / 1.775, worked out from the pixels
    float panel_y;        // 0: camera_height − 208
    float sc_width, player_limitx, enemy_limit_x, azarashi_move_limit;
};

// The rows sit on both sides of two limits. A height / width of 1.78 already counts as VERTICAL
// while 1.779 does not; 1.334 still gets the 640 wide field while 1.333 gets 852 with wider player
// and narrower enemy limits.
const layout_case layout_cases[] = {
    {"16:9 phone", 1080, 1920, kw::layout_type::NORMAL, 568, 464, 640, 320, 0.22f, 0.3f},
    {"just under 1.78", 1000, 1779, kw::layout_type::NORMAL, 568, 464, 640, 320, 0.22f, 0.3f},
    {"exactly 1.78", 1000, 1780, kw::layout_type::VERTICAL, 0, 0, 640, 320, 0.22f, 0.3f},
    {"2:1", 1080, 2160, kw::layout_type::VERTICAL, 640, 432, 640, 320, 0.22f, 0.3f},
    {"19.5:9", 1170, 2532, kw::layout_type::VERTICAL, 0, 0, 640, 320, 0.22f, 0.3f},
    {"exactly 1.334", 1000, 1334, kw::layout_type::NORMAL, 568, 464, 640, 320, 0.22f, 0.3f},
    {"just under 1.334", 1000, 1333, kw::layout_type::NORMAL, 568, 464, 852, 384, 0.12f, 0.2f},
    {"4:3 tablet", 1536, 2048, kw::layout_type::NORMAL, 568, 464, 852, 384, 0.12f, 0.2f},
    {"square", 1000, 1000, kw::layout_type::NORMAL, 568, 464, 852, 384, 0.12f, 0.2f},
};

void expect_layout(const kw::general& g, const layout_case& c) {
    float cam = c.camera_height;
    // The cast keeps the division from being done in integers, where 1780 / 1000 would be 1. As
    // 568 / 1.775 is 320, the exact 1.78 screen gives 569.6 and 1170 x 2532 about 692.5.
    if (cam == 0) cam = static_cast<float>(static_cast<double>(c.height) / c.width * 568 / 1.775);
    // Only the tall screens follow the camera: 569.6 gives 361.6. A NORMAL row has to state its
    // 464, because 568 - 208 would be 360.
    float panel = c.panel_y != 0 ? c.panel_y : cam - 208;
    EXPECT_EQ(g.pdata.layout1, c.layout);
    EXPECT_NEAR(g.CAMERA_HEIGHT, cam, 1e-3);
    EXPECT_NEAR(g.panel_quit_pos.x, 0, 1e-6);
    EXPECT_NEAR(g.panel_quit_pos.y, panel, 1e-3);
    EXPECT_EQ(g.SC_WIDTH, c.sc_width);
    EXPECT_EQ(g.PLAYER_LIMITX, c.player_limitx);
    EXPECT_FLOAT_EQ(g.ENEMY_LIMIT_X, c.enemy_limit_x);
    EXPECT_FLOAT_EQ(g.AZARASHI_MOVE_LIMIT, c.azarashi_move_limit);
    EXPECT_EQ(g.score_disp_pos.x, 0);
    EXPECT_NEAR(g.score_disp_pos.y, panel, 1e-3);
    // 96 units in from the right edge of a field centred on 0: 224 for a width of 640, 330 for
    // 852.
    EXPECT_FLOAT_EQ(g.combo_disp_pos.x, c.sc_width * 0.5f - 96);
    EXPECT_NEAR(g.combo_disp_pos.y, panel, 1e-3);
    // Depends on the two constructor arguments, 1000 and 29, and not on the screen, so it must
    // come out the same for each row. Tests that call expect_layout have to build their general
    // with these two numbers.
    EXPECT_FLOAT_EQ(g.WAVE_DX, 1000.f / 29);
}

TEST(core_layout, chosen_from_the_screen_shape_at_start_up) {
    for (const auto& c : layout_cases) {
        SCOPED_TRACE(c.name);
        bare_runtime b;
        // The size has to be in the device before general is constructed, as nothing here calls
        // set_layout afterwards.
        b.rt.device.screen_width = c.width;
        b.rt.device.screen_height = c.height;
        kw::general g(b.rt, 1000, 29);
        expect_layout(g, c);
    }
}

// One object laid out again and again must not keep anything of the previous shape.
TEST(core_layout, relayout_leaves_nothing_of_the_previous_shape) {
    bare_runtime b;
    kw::general g(b.rt, 1000, 29);
    // The second round adds the one change a single pass misses: from the last row, the square
    // screen, back to the first, the 16:9 phone.
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : layout_cases) {
            SCOPED_TRACE(c.name);
            g.set_layout(c.width, c.height);
            expect_layout(g, c);
        }
    }
}

TEST(core_records, start_up_state_of_the_play_record) {
    bare_runtime b;
    kw::general g(b.rt, 1000, 29);
    EXPECT_EQ(g.pdata.mode_now, kw::playmode::NONE);
    EXPECT_EQ(g.pdata.mode_next, kw::playmode::NONE);
    EXPECT_EQ(g.pdata.touch_pos_now.size(), 5u);
    for (const kw::Vector2& t : g.pdata.touch_pos_now) EXPECT_TRUE(t.x == 0 && t.y == 0);
    // An ASSERT, since with another size the loop below could pass over an empty list and prove
    // nothing.
    ASSERT_EQ(g.pdata.score.size(), 50u);
    for (int v : g.pdata.score) EXPECT_EQ(v, 0);
    // Holds because bare_runtime points at an empty folder; with a save file in reach the record
    // could differ from a default one.
    EXPECT_EQ(g.save1, kw::save_data{});
}

TEST(core_records, enumerator_names) {
    // value 8 is no state of the surfer; it and anything out of range read as NONE
    EXPECT_STREQ(kw::name_of(static_cast<kw::player_status>(8)), "NONE");
    EXPECT_STREQ(kw::name_of(static_cast<kw::player_status>(-1)), "NONE");
    EXPECT_STREQ(kw::name_of(kw::player_status::FADEOUT), "FADEOUT");
    // The order matters: the index of a name is also the number its stage must have, and the medal
    // table is indexed by the same numbers.
    const char* stages[] = {"kanagawa", "moonlight", "redfuji", "night"};
    for (int i = 0; i < 4; ++i) {
        kw::stagename s = kw::kanagawa;
        EXPECT_TRUE(kw::stage_from_name(stages[i], s)) << stages[i];
        EXPECT_EQ(s, i);
    }
    // Starts at night, the last stage, so that a failed parse which reset its output to the first
    // stage would be noticed. The bad names cover a capital letter, an empty name, an unknown one
    // and a trailing blank.
    kw::stagename s = kw::night;
    for (const char* bad : {"Kanagawa", "", "dannoura", "night "}) EXPECT_FALSE(kw::stage_from_name(bad, s)) << bad;
    EXPECT_EQ(s, kw::night) << "a failed parse leaves the stage alone";
}

// ---- tables ---------------------------------------------------------------------------

TEST(core_tables, character_table) {
    struct row {
        const char* pf_name;
        float radius, max_speed, gravity, accel, decay_x;
        bool flip_disp, short_turn;
        float hit_dy, eff_scale, whale_upy;
        kw::se_name se1, se2;
    };
    using kw::se_name;
    // Row i belongs to ch_param[i], so the order is part of what is tested. The cat's two sounds
    // stand the other way round from the other rows: CAT2 is se1 and CAT1 is se2.
    const row want[5] = {
        {"pf_man", 68, 11, 0.24f, 1.35f, 1, true, true, 0, 90, 0.8f, se_name::VOICE_MAN1, se_name::VOICE_MAN2},
        {"pf_woman", 78, 10, 0.18f, 1.2f, 1, false, false, -24, 90, 0.6f, se_name::VOICE_WOM1, se_name::VOICE_WOM2},
        {"pf_frog", 56, 11, 0.22f, 1.7f, 1, true, true, 16, 80, 0.9f, se_name::VOICE_FROG1, se_name::VOICE_FROG2},
        {"pf_gorika", 108, 11, 0.24f, 1.2f, 1, false, false, -20, 120, 0.5f, se_name::VOICE_GOR1, se_name::VOICE_GOR2},
        {"pf_cat", 64, 12, 0.24f, 1.4f, 1, false, true, 0, 90, 0.8f, se_name::CAT2, se_name::CAT1},
    };
    bare_runtime b;
    kw::general g(b.rt, 1000, 29);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const kw::character_parameter& p = g.ch_param[i];
        // Compares the text; EXPECT_EQ on two C strings would compare their addresses.
        EXPECT_STREQ(p.pf_name, want[i].pf_name);
        EXPECT_FLOAT_EQ(p.radius, want[i].radius);
        EXPECT_FLOAT_EQ(p.max_speed, want[i].max_speed);
        EXPECT_FLOAT_EQ(p.gravity, want[i].gravity);
        EXPECT_FLOAT_EQ(p.accel, want[i].accel);
        EXPECT_FLOAT_EQ(p.decay_x, want[i].decay_x);
        EXPECT_EQ(p.flip_disp, want[i].flip_disp);
        EXPECT_EQ(p.short_turn, want[i].short_turn);
        EXPECT_FLOAT_EQ(p.hit_dy, want[i].hit_dy);
        EXPECT_FLOAT_EQ(p.eff_scale, want[i].eff_scale);
        EXPECT_FLOAT_EQ(p.whale_upy, want[i].whale_upy);
        EXPECT_EQ(p.se1, want[i].se1);
        EXPECT_EQ(p.se2, want[i].se2);
    }
}

TEST(core_tables, combo_score) {
    bare_runtime b;
    kw::general g(b.rt, 1000, 29);
    // Points of the curve picked by hand. They pin its absolute values, while the two loops below
    // check its shape between them.
    const std::pair<int, int> entries[] = {
        {0, 0},     {1, 1},     {2, 3},     {3, 5},     {4, 8},     {13, 52},   {14, 58},   {20, 98},
        {27, 153},  {28, 162},  {32, 200},  {33, 215},  {41, 415},  {42, 450},  {49, 785},  {50, 850},
        {54, 1190}, {55, 1300}, {56, 1400}, {57, 1500}, {100, 5800}, {140, 9800}, {141, 9900}, {142, 9999},
        {199, 9999}, {200, 9999},
    };
    for (auto [i, pts] : entries) EXPECT_EQ(g.combo_score[i], pts) << "combo of " << i;
    // Each longer combo must be worth more up to 142, where the score reaches 9999 and stays.
    // Index 200 is read too, so the table needs at least 201 entries.
    for (int i = 1; i <= 200; ++i) {
        if (i <= 142) EXPECT_GT(g.combo_score[i], g.combo_score[i - 1]) << i;
        else EXPECT_EQ(g.combo_score[i], 9999) << i;
    }
    // The straight stretch: 1300 at 55, 1400 at 56 and so on up to 9900 at 141. The next step is
    // left out because the cap makes it 99 instead of 100.
    for (int i = 56; i <= 141; ++i) EXPECT_EQ(g.combo_score[i] - g.combo_score[i - 1], 100) << i;
}

TEST(core_tables, firecombo_score) {
    bare_runtime b;
    kw::general g(b.rt, 1000, 29);
    const std::pair<int, int> entries[] = {{0, 0},  {1, 1},  {2, 2},   {3, 3},    {4, 7},   {5, 12},
                                           {6, 18}, {7, 25}, {20, 207}, {50, 1272}, {98, 4848}, {99, 4947}};
    for (auto [n, pts] : entries) EXPECT_EQ(g.firecombo_score[n], pts) << "stock of " << n;
    // From 4 on, a stock of n adds n points to the score before it: 3, then 3 + 4 = 7, then 7 + 5
    // = 12. This amounts to n(n + 1) / 2 - 3, so 99 gives 4950 - 3 = 4947.
    for (int n = 4; n < 100; ++n) EXPECT_EQ(g.firecombo_score[n] - g.firecombo_score[n - 1], n) << n;
}

TEST(core_tables, medal_thresholds_per_stage) {
    bare_runtime b;
    kw::general g(b.rt, 1000, 29);
    // Rows are stages and columns are medals. The column index starts at 0, so medal 1 is column
    // 0, which is why the failure message adds 1.
    const int want[4][4] = {{30, 100, 300, 500}, {80, 160, 400, 700}, {100, 200, 400, 1000}, {100, 300, 600, 1200}};
    for (int s = 0; s < 4; ++s)
        for (int m = 0; m < 4; ++m) EXPECT_EQ(g.medal_score[s][m], want[s][m]) << "stage " << s << " medal " << m + 1;
}

// ---- geometry -------------------------------------------------------------------------

using G = kw::general;

TEST(core_geometry, interpolation_and_easing) {
    struct ease_case {
        const char* name;
        float got, want;
    };
    // The "in" rows follow the square of t: 0.5 gives a quarter of the way and 2 gives four times
    // the way. The "out" rows follow 1 - (1 - t)^3: 0.5 gives 0.875 and 2 gives twice the way.
    // None of the three functions clamps t, so a caller that must stop at the target has to limit
    // t itself.
    const ease_case cases[] = {
        {"in 0.5", G::ease_in_cubic(0, 10, 0.5f), 2.5f},
        {"in downward", G::ease_in_cubic(10, 0, 0.5f), 7.5f},
        {"in at 1", G::ease_in_cubic(3, 7, 1), 7},
        {"in beyond 1", G::ease_in_cubic(0, 10, 2), 40},
        {"out 0.5", G::ease_out_cubic(0, 10, 0.5f), 8.75f},
        {"out at 0", G::ease_out_cubic(3, 7, 0), 3},
        {"out at 1", G::ease_out_cubic(3, 7, 1), 7},
        {"out beyond 1", G::ease_out_cubic(0, 10, 2), 20},
        {"liner", G::ease_liner(2, 4, 0.25f), 2.5f},
        {"liner beyond", G::ease_liner(2, 4, -1), 0},
    };
    for (const auto& c : cases) EXPECT_FLOAT_EQ(c.got, c.want) << c.name;

    kw::Vector3 m = G::midpos({0, 0, 0}, {10, 20, -30}, 0.25f);
    EXPECT_FLOAT_EQ(m.x, 2.5f);
    EXPECT_FLOAT_EQ(m.y, 5);
    EXPECT_FLOAT_EQ(m.z, -7.5f);
    m = G::midpos({1, 1, 1}, {2, 3, 4}, 2);  // not clamped
    EXPECT_FLOAT_EQ(m.x, 3);
    EXPECT_FLOAT_EQ(m.y, 5);
    EXPECT_FLOAT_EQ(m.z, 7);
    // Three quarters of the way on both axes, one rising and one falling: -2 + 4 * 0.75 and 4 - 4
    // * 0.75 both give 1.
    kw::Vector2 p = G::point_between({-2, 4}, {2, 0}, 0.75f);
    EXPECT_FLOAT_EQ(p.x, 1);
    EXPECT_FLOAT_EQ(p.y, 1);
}

TEST(core_geometry, distances_and_products) {
    EXPECT_FLOAT_EQ(G::distance_vertex({1, 1}, {4, 5}), 5);
    EXPECT_FLOAT_EQ(G::distance_vertex({4, 5}, {1, 1}), 5);
    EXPECT_FLOAT_EQ(G::dot_product({1, 2}, {3, -4}), -5);
    // The sign tells the turn from the first vector to the second: positive when anticlockwise
    // with y up, negative when the two are swapped, 0 when they are parallel as in 2 * 6 - 3 * 4.
    EXPECT_FLOAT_EQ(G::cross_vector({1, 0}, {0, 1}), 1);
    EXPECT_FLOAT_EQ(G::cross_vector({0, 1}, {1, 0}), -1);
    EXPECT_FLOAT_EQ(G::cross_vector({2, 3}, {4, 6}), 0);
    // distance from the infinite line, also beyond the segment's ends and on either side
    EXPECT_FLOAT_EQ(G::distance_dot_line({0, 5}, {-1, 0}, {1, 0}), 5);
    // The foot of the perpendicular lies at x = 10, past the segment's end at 1. A distance to the
    // segment itself would be about 9.5 instead of 3.
    EXPECT_FLOAT_EQ(G::distance_dot_line({10, -3}, {0, 0}, {1, 0}), 3);
    EXPECT_FLOAT_EQ(G::distance_dot_line({0, 2}, {0, 0}, {2, 2}), std::sqrt(2.f));
    EXPECT_FLOAT_EQ(G::distance_dot_line({3, 3}, {0, 0}, {2, 2}), 0);
}

TEST(core_geometry, side_of_a_directed_line) {
    struct side_case {
        const char* name;
        kw::Vector2 p, a, b;
        float want;
    };
    // The answer is 1 strictly to the left and -1 otherwise, so a point on the line counts as
    // right and callers get no 0 for it. For the first slanted row the cross product is 20 * 20 -
    // 10 * 0 = 400, for the second 20 * 0 - 10 * 20 = -200.
    const side_case cases[] = {
        {"left of a rightward line", {0, 1}, {0, 0}, {1, 0}, 1},
        {"right of a rightward line", {0, -1}, {0, 0}, {1, 0}, -1},
        {"on the line", {0.5f, 0}, {0, 0}, {1, 0}, -1},
        {"on the line beyond its end", {7, 0}, {0, 0}, {1, 0}, -1},
        {"at an end", {1, 0}, {0, 0}, {1, 0}, -1},
        {"same point, reversed line", {0, 1}, {1, 0}, {0, 0}, -1},
        {"left of a slanted line away from the origin", {10, 30}, {10, 10}, {30, 20}, 1},
        {"right of a slanted line away from the origin", {30, 10}, {10, 10}, {30, 20}, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(G::sign_dot_and_line(c.p, c.a, c.b), c.want) << c.name;
}

TEST(core_geometry, projection_onto_a_segment) {
    struct proj_case {
        const char* name;
        kw::Vector2 p;
        float want;
    };
    const kw::Vector2 a{10, 10}, b{30, 20};
    // The result is the position along the segment as a share of its length, dot(p - a, b - a) /
    // |b - a|^2, and it is not clamped. For the pushed midpoint (15, 25) that is (5 * 20 + 15 *
    // 10) / 500 = 0.5: the push (-5, 10) is at right angles to the line and changes nothing.
    const proj_case cases[] = {
        {"start", a, 0},
        {"end", b, 1},
        {"midpoint", {20, 15}, 0.5f},
        {"midpoint pushed off the line", {20 - 5, 15 + 10}, 0.5f},
        {"before the start", {-10, 0}, -1},
        {"beyond the end", {40, 25}, 1.5f},
    };
    for (const auto& c : cases) EXPECT_NEAR(G::posh_dot_and_line(c.p, a, b), c.want, 1e-6) << c.name;
}

TEST(core_geometry, component_along_a_vector) {
    struct comp_case {
        kw::Vector2 v, along, want;
    };
    // Neither the length nor the direction of the second vector may matter. For (3, 4) along (0,
    // -5) the factor is -20 / 25 = -0.8, and -0.8 * (0, -5) gives (0, 4), pointing the same way as
    // v.
    const comp_case cases[] = {
        {{3, 4}, {2, 0}, {3, 0}},
        {{3, 4}, {0, -5}, {0, 4}},
        {{3, 4}, {-7, 0}, {3, 0}},
        {{2, 0}, {1, 1}, {1, 1}},
        {{1, -1}, {1, 1}, {0, 0}},
    };
    for (const auto& c : cases) {
        kw::Vector2 got = G::vec_component_vec(c.v, c.along);
        EXPECT_NEAR(got.x, c.want.x, 1e-5) << c.v.x << "," << c.v.y << " along " << c.along.x << "," << c.along.y;
        EXPECT_NEAR(got.y, c.want.y, 1e-5) << c.v.x << "," << c.v.y << " along " << c.along.x << "," << c.along.y;
    }
}

// ---- a full app: number figures, sprite sheets, text ------------------------------------

class core_app : public ::testing::Test {
protected:
    bare_runtime b;
    kw::runtime& rt = b.rt;
    // Declared after the runtime it is started on, so it is destroyed first, while that runtime
    // still exists.
    kw::app a;

    void SetUp() override {
        // Set ahead of start_app, since the layout is chosen from the screen shape at start-up.
        rt.device.screen_width = 1080;
        rt.device.screen_height = 1920;
        std::string err;
        // A fatal failure in SetUp makes the framework skip the test body, so the tests may use
        // a.gen without checking it.
        ASSERT_TRUE(kw::start_app(rt, KELPORA_ASSET_DIR, a, err)) << err;
    }
    kw::obj_ref figure(const char* tmpl) {
        // Each figure is a new copy of the template, hung under the main controller. The check
        // below is an EXPECT because ASSERT macros cannot be used in a function that returns a
        // value.
        kw::obj_ref f = rt.templates.instantiate(rt.objects, tmpl, a.main_controler, &rt.log);
        EXPECT_TRUE(f.alive()) << tmpl;
        return f;
    }
};

// What one child of a figure should show; sprite nullptr: hidden.
struct digit {
    const char* sprite;
    float x;
};
// The 0 is never compared: expect_figure leaves a hidden child as soon as it has checked that it
// is inactive.
constexpr digit OFF{nullptr, 0};

struct figure_case {
    int num;
    bool sign, centering;
    // Named after the child objects, which count from the right: num0 is the units, num1 the tens,
    // num2 the hundreds. num3 is the thousands, or the plus sign when the number is shorter.
    digit num0, num1, num2, num3;
};

// Places are 72 apart, with the units at 0 when not centred. Centring moves everything right by 36
// for each digit after the first, so 42 stands at 36 and -36. The plus takes the next free place
// on the left and does not count for the centring: for 42 it is at -144, or -108 centred. Only the
// last four digits are shown, so 12345 reads 2345.
const figure_case figure_cases[] = {
    {0, false, true, {"num0", 0}, OFF, OFF, OFF},
    {7, false, true, {"num7", 0}, OFF, OFF, OFF},
    {7, false, false, {"num7", 0}, OFF, OFF, OFF},
    {7, true, false, {"num7", 0}, OFF, OFF, {"num_plus", -72}},
    {7, true, true, {"num7", 0}, OFF, OFF, {"num_plus", -72}},
    {10, false, false, {"num0", 0}, {"num1", -72}, OFF, OFF},
    {42, false, true, {"num2", 36}, {"num4", -36}, OFF, OFF},
    {42, false, false, {"num2", 0}, {"num4", -72}, OFF, OFF},
    {42, true, true, {"num2", 36}, {"num4", -36}, OFF, {"num_plus", -108}},
    {42, true, false, {"num2", 0}, {"num4", -72}, OFF, {"num_plus", -144}},
    {99, false, false, {"num9", 0}, {"num9", -72}, OFF, OFF},
    {100, false, true, {"num0", 72}, {"num0", 0}, {"num1", -72}, OFF},
    {305, false, true, {"num5", 72}, {"num0", 0}, {"num3", -72}, OFF},
    {305, true, false, {"num5", 0}, {"num0", -72}, {"num3", -144}, {"num_plus", -216}},
    {305, true, true, {"num5", 72}, {"num0", 0}, {"num3", -72}, {"num_plus", -144}},
    {999, false, false, {"num9", 0}, {"num9", -72}, {"num9", -144}, OFF},
    {1000, false, false, {"num0", 0}, {"num0", -72}, {"num0", -144}, {"num1", -216}},
    {1234, false, true, {"num4", 108}, {"num3", 36}, {"num2", -36}, {"num1", -108}},
    {1234, true, false, {"num4", 0}, {"num3", -72}, {"num2", -144}, {"num1", -216}},  // no room for the sign
    {9999, false, true, {"num9", 108}, {"num9", 36}, {"num9", -36}, {"num9", -108}},
    {12345, false, true, {"num5", 108}, {"num4", 36}, {"num3", -36}, {"num2", -108}},
    {12345, true, false, {"num5", 0}, {"num4", -72}, {"num3", -144}, {"num2", -216}},
    {2147483647, false, false, {"num7", 0}, {"num4", -72}, {"num6", -144}, {"num3", -216}},
};

std::string describe(const figure_case& c) {
    return std::to_string(c.num) + (c.sign ? " signed" : "") + (c.centering ? " centred" : " not centred");
}

// Tells which component of the child holds the picture: the renderer for pf_number, the interface
// image for pf_number_ui.
enum class figure_kind { sprites, ui };

// Checks every child of the figure against the case; shown children must carry col.
void expect_figure(kw::runtime& rt, const kw::general& g, kw::obj_ref f, const figure_case& c, kw::Color col,
                   figure_kind kind) {
    const digit want[4] = {c.num0, c.num1, c.num2, c.num3};
    const char* names[4] = {"num0", "num1", "num2", "num3"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(names[i]);
        kw::game_object* ch = rt.objects.find_child(f, names[i]).get();
        // Stops this function only; the calling test goes on with its next case.
        ASSERT_NE(ch, nullptr);
        EXPECT_EQ(ch->active, want[i].sprite != nullptr);
        // What a hidden child still holds, such as an old sprite or position, is not checked,
        // because it cannot be seen.
        if (!want[i].sprite) continue;
        EXPECT_FLOAT_EQ(ch->local_position.x, want[i].x);
        EXPECT_EQ(ch->local_position.y, 0);
        EXPECT_EQ(ch->local_position.z, 0);
        const kw::sprite* s = kind == figure_kind::sprites ? ch->renderer.image : ch->image.image;
        bool enabled = kind == figure_kind::sprites ? ch->renderer.enabled : ch->image.enabled;
        kw::Color shown = kind == figure_kind::sprites ? ch->renderer.color : ch->image.color;
        EXPECT_TRUE(enabled);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->name, want[i].sprite);
        // Compares pointers, so a copy or a sprite of the same name from elsewhere would not do.
        EXPECT_EQ(s, g.sprite_menu(1, want[i].sprite)) << "a sprite of sheet 1";
        EXPECT_EQ(shown.r, col.r);
        EXPECT_EQ(shown.g, col.g);
        EXPECT_EQ(shown.b, col.b);
        EXPECT_EQ(shown.a, col.a);
    }
}

TEST_F(core_app, sprite_number_figures) {
    // Red, green and blue all differ, so swapped channels would show, and the half alpha proves
    // that transparency is passed on as well.
    const kw::Color col{0.25f, 0.5f, 0.75f, 0.5f};
    for (const auto& c : figure_cases) {
        SCOPED_TRACE(describe(c));
        kw::obj_ref f = figure("pf_number");
        a.gen->set_pf_number(c.num, c.sign, f, col, c.centering);
        expect_figure(rt, *a.gen, f, c, col, figure_kind::sprites);
        rt.objects.destroy(f);
    }
}

TEST_F(core_app, interface_number_figures) {
    const kw::Color col{1, 0.5f, 0, 1};
    for (const auto& c : figure_cases) {
        if (c.sign) continue;  // the interface figure has no sign
        SCOPED_TRACE(describe(c));
        kw::obj_ref f = figure("pf_number_ui");
        a.gen->set_pf_number_ui(c.num, f, col, c.centering);
        expect_figure(rt, *a.gen, f, c, col, figure_kind::ui);
        rt.objects.destroy(f);
    }
}

// One figure shows one number after another, as the live score does: what the previous number
// showed must not linger.
TEST_F(core_app, a_figure_reused_for_a_shorter_number) {
    const kw::Color white{1, 1, 1, 1};
    // The order is chosen so that each step has something to clear or move: 12 must hide the
    // hundreds of 120, and after 1234 the 5 must turn num3 from a thousands digit at -108 into a
    // plus at -72, which the next step hides.
    const figure_case steps[] = {
        {120, false, false, {"num0", 0}, {"num2", -72}, {"num1", -144}, OFF},
        {12, false, false, {"num2", 0}, {"num1", -72}, OFF, OFF},
        {1234, true, true, {"num4", 108}, {"num3", 36}, {"num2", -36}, {"num1", -108}},
        {5, true, true, {"num5", 0}, OFF, OFF, {"num_plus", -72}},
        {5, false, true, {"num5", 0}, OFF, OFF, OFF},
        {80, true, false, {"num0", 0}, {"num8", -72}, OFF, {"num_plus", -144}},
        {3, false, false, {"num3", 0}, OFF, OFF, OFF},
    };
    kw::obj_ref f = figure("pf_number");
    kw::obj_ref u = figure("pf_number_ui");
    for (const auto& c : steps) {
        SCOPED_TRACE(describe(c));
        a.gen->set_pf_number(c.num, c.sign, f, white, c.centering);
        expect_figure(rt, *a.gen, f, c, white, figure_kind::sprites);
        // The interface figure skips the signed steps, so it goes through 120, 12, 5 and 3,
        // getting shorter each time.
        if (!c.sign) {
            a.gen->set_pf_number_ui(c.num, u, white, c.centering);
            expect_figure(rt, *a.gen, u, c, white, figure_kind::ui);
        }
    }
}

TEST_F(core_app, a_destroyed_figure_is_left_alone) {
    kw::obj_ref f = figure("pf_number");
    rt.objects.destroy(f);
    // The reference outlives its object. Both setters must notice that and return without touching
    // anything; the second gets the same dead reference, so the kind of template plays no part.
    a.gen->set_pf_number(42, true, f, {1, 1, 1, 1}, true);
    a.gen->set_pf_number_ui(42, f, {1, 1, 1, 1}, true);
    EXPECT_FALSE(f.alive());
}

TEST_F(core_app, text_by_device_language) {
    struct lang_case {
        const char* code;
        const char* want;
    };
    // Codes match by whole parts, ignoring case: FR-fr is French but jav is not Japanese. For
    // Chinese the script decides before the region, so zh-Hans-HK is cn although zh-HK is tw. A
    // bare zh names neither and gets English, as do unknown and empty codes.
    const lang_case cases[] = {
        {"ja", "ja"},           {"ja-JP", "ja"},       {"en", "en"},          {"en-US", "en"},
        {"de", "en"},           {"de-DE", "en"},       {"es", "en"},          {"", "en"},
        {"zh-Hant", "tw"},      {"zh-TW", "tw"},       {"zh_TW", "tw"},       {"zh-HK", "tw"},
        {"zh-Hant-TW", "tw"},   {"zh-Hans", "cn"},     {"zh-CN", "cn"},       {"zh-Hans-HK", "cn"},
        {"zh-SG", "cn"},        {"zh", "en"},          {"ko", "ko"},          {"ko-KR", "ko"},
        {"fr", "fr"},           {"fr-CA", "fr"},       {"FR-fr", "fr"},       {"jav", "en"},
    };
    for (const auto& c : cases) {
        rt.device.set_language(c.code);
        // Each argument is its own label, so the returned text tells which of the six positions
        // was picked. The order ja, en, tw, cn, ko, fr is fixed.
        EXPECT_EQ(a.gen->string_localize("ja", "en", "tw", "cn", "ko", "fr"), c.want) << "language " << c.code;
    }
    // asked anew on every call
    rt.device.set_language("ko");
    EXPECT_EQ(a.gen->string_localize("ja", "en", "tw", "cn", "ko", "fr"), "ko");
    rt.device.set_language("ja");
    EXPECT_EQ(a.gen->string_localize("ja", "en", "tw", "cn", "ko", "fr"), "ja");
    // the title logo follows the same rule
    for (const char* code : {"ja", "en", "fr", "zh-TW"}) {
        rt.device.set_language(code);
        // Of the six texts only the Japanese one differs, so French and Chinese devices get the
        // English logo too.
        const kw::sprite* logo = a.gen->sprite_menu(2, a.gen->string_localize("logo_jp", "logo_en", "logo_en",
                                                                              "logo_en", "logo_en", "logo_en"));
        ASSERT_NE(logo, nullptr) << code;
        EXPECT_EQ(logo->name, std::string(code) == "ja" ? "logo_jp" : "logo_en") << code;
    }
}

TEST_F(core_app, sprites_of_the_two_sheets_by_exact_name) {
    // Both sheets are dereferenced below for the range check, so the test cannot go on without
    // them.
    ASSERT_NE(a.gen->spdata_menu1, nullptr);
    ASSERT_NE(a.gen->spdata_menu2, nullptr);
    struct lookup_case {
        int sheet;
        const char* name;
        bool found;
    };
    // Sheet numbers other than 1 and 2 find nothing, and a name of one sheet is not looked up in
    // the other. Wrong case, a mere beginning such as "num", a trailing blank and an empty name
    // must all give nullptr rather than the nearest match.
    const lookup_case cases[] = {
        {1, "num0", true},     {1, "num_plus", true},  {1, "medal4", true},  {2, "logo_jp", true},
        {2, "bouzu", true},    {1, "logo_jp", false},  {2, "num0", false},   {3, "num0", false},
        {0, "num0", false},    {-1, "logo_jp", false}, {1, "NUM0", false},   {1, "num", false},
        {1, "num0 ", false},   {1, "", false},         {1, "no_such_sprite", false},
    };
    for (const auto& c : cases) {
        const kw::sprite* s = a.gen->sprite_menu(c.sheet, c.name);
        EXPECT_EQ(s != nullptr, c.found) << "sheet " << c.sheet << " \"" << c.name << "\"";
        if (s) {
            EXPECT_EQ(s->name, c.name);
            // The pointer must lie inside the sheet's own array, which shows that the lookup hands
            // out the stored sprite and not a copy.
            const kw::sprite_sheet* sh = c.sheet == 1 ? a.gen->spdata_menu1 : a.gen->spdata_menu2;
            EXPECT_TRUE(s >= sh->sprites.data() && s < sh->sprites.data() + sh->sprites.size())
                << "from sheet " << c.sheet;
        }
    }
}

}  // namespace
