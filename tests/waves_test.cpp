// The wave field: stage tables, the openings, the life of a wave, scrolling, the wave mesh and
// its spray, the play scene's loop and teardown, the simulator's view of it, determinism and
// the allocation-free tick.
#include <cmath>
#include <cstring>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/material.h"
#include "player/play_cont.h"
#include "tests/alloc_counter.h"
#include "tests/test_app.h"
#include "app/sim.h"
#include "waves/stage_data.h"
#include "waves/wave_controler.h"
#include "waves/wave_draw1.h"

namespace kw {
namespace {

// Degrees to radians. The breaking-wave formula test uses it in double, so rounding stays far
// below that test's 1e-3 tolerance.
constexpr double DEG = 0.017453292;

// A whole app with the play scene loaded on a stage (the same builder the mode machine calls).
struct play_field {
    // Declared first, so the app is built before the pointers below are filled. Those pointers do
    // not own what they point at and stay null when the app or the scene is not there, which is
    // what ok() checks.
    test::test_app t;
    wave_controler* wc = nullptr;
    stage_data* sd = nullptr;
    play_cont* pc = nullptr;
    obj_ref scene;

    // Stage, status and mode are written before the load, because the opening waves come out of
    // the stage at load time. An early return leaves the component pointers null, so a test must
    // assert ok() before it touches them. No frame runs here: a fresh field shows the state
    // straight after loading.
    explicit play_field(stagename st = kanagawa, uint64_t seed = 1) : t(1080, 1920, "en", seed) {
        if (!t.ok) return;
        t.pd().stage = st;
        t.pd().pstatus = player_status::START;
        // the mode machine stands in the run already, so it never loads the title beside it
        t.pd().mode_now = playmode::PLAY1;
        t.mc().modecnt = 1;
        scene = t.rt->scenes.load(*t.rt, "play");
        game_object* g = t.rt->objects.find_child(scene, "play_controler").get();
        if (!g) return;
        wc = g->get_component<wave_controler>();
        sd = g->get_component<stage_data>();
        pc = g->get_component<play_cont>();
    }
    // All three components have to be present. A scene that loaded with one of them missing counts
    // as a failure too.
    bool ok() const { return wc && sd && pc; }
    wave_draw1& draw(int i) { return *wc->wave_draw[i]; }
    // Adds up the active flags, true counting as 1. Tests compare the sum with W_ALOT to fill the
    // field or to know that it is full.
    int live() const {
        int n = 0;
        for (auto& w : wc->waved) n += w.active;
        return n;
    }
    // The surfer has left the first wave and is alive: the field follows the speed table.
    void scrolling() {
        // Three other speed rules have to be switched off at once: on wave 0 the field stands
        // still, with ch_live false it relaxes to a slow drift, and during the tutorial it creeps
        // or brakes. What remains is the approach to the speed table.
        t.pd().ride_num = 1;
        t.pd().ch_live = true;
        // the opening lesson of kanagawa and moonlight would hold the field at its own pace
        pc->tutorial_mode = 101;
        t.pd().during_tutorial = false;
    }
};

// A mesh component set up by hand, for the formulas.
void configure(wave_draw1& d, int type, float speed, int cycle, float mn, float mx, float flip1 = -1,
               float base_y = -200) {
    // Writes the shape inputs directly without start_wave, so the material and the surface array
    // stay as they were and the clock is known instead of random. With cnt1 at 0 the next
    // framework() computes tick 1. Equal mn and mx keep the amplitude from swinging, and flip1 of
    // -1 means the unmirrored wave.
    d.type = type;
    d.wave_speed = speed;
    d.wave_cycle = cycle;
    d.wave_min = mn;
    d.wave_max = mx;
    d.flip1 = flip1;
    d.base_y = base_y;
    d.cnt1 = 0;
}

// The x of a column at rest, before any lean. The columns are centred on 0: with a width of 1000
// column 0 stands at -500 and the last one, DIVISON steps of WAVE_DX later, at 500.
float column_x(const general& g, int i) { return static_cast<float>(i) * g.WAVE_DX - g.WAVE_WIDTH / 2; }

// ---- stage tables -------------------------------------------------------------------------------

TEST(stage_data, wave_pattern_by_stage_and_position) {
    // A bare object without app or scene is enough, since the lookup needs nothing but the tables
    // inside it.
    stage_data sd;
    struct pattern_case {
        int stage, wcount, row;
    };
    // A sequence has the positions 0 to 71. A stage or position outside its range answers row 0
    // instead of reading past the table, so a caller gets a usable row number in those cases too.
    const pattern_case cases[] = {
        {0, 8, 56},   // kanagawa's only endless-fan wave
        {2, 0, 24},   {1, 3, 43}, {3, 5, 40}, {0, 71, 55}, {3, 71, 35},
        {4, 0, 0},    // not a stage
        {-1, 5, 0},
        {0, 72, 0},   // outside the sequence
        {0, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "stage " << c.stage << " position " << c.wcount);
        EXPECT_EQ(sd.wave_pattern(c.stage, c.wcount), c.row);
    }
}

// The intro, positions 0 to 55, plays once. After that 56 to 71 repeat: 71 leads back to 56, not
// to 0, so the opening rows do not return in a long run.
TEST(stage_data, sequence_loops_over_its_last_sixteen_positions) {
    struct next_case {
        int now, next;
    };
    for (auto c : {next_case{0, 1}, next_case{55, 56}, next_case{70, 71}, next_case{71, 56}, next_case{56, 57}}) {
        SCOPED_TRACE(c.now);
        EXPECT_EQ(stage_data::next_table_count(c.now), c.next);
    }
}

// A column lasts 600 ticks. Up to tick 17999 the column is ticks / 600, which ends at 29; from
// 18000 on the six columns 30 to 35 repeat every 3600 ticks. The last case is tick 55800: 37800
// ticks after 18000 make 63 columns, 63 % 6 is 3, so column 33.
TEST(stage_data, speed_column_by_scroll_ticks) {
    struct column_case {
        int ticks, column;
    };
    const column_case cases[] = {
        {1, 0},     {599, 0},   {600, 1},   {3000, 5},  {17999, 29},
        {18000, 30}, {18599, 30}, {18600, 31}, {21599, 35}, {21600, 30}, {18000 + 3600 * 10 + 1800, 33},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ticks);
        EXPECT_EQ(stage_data::speed_column(c.ticks), c.column);
    }
}

TEST(stage_data, played_rows_leave_room_in_twelve_slots) {
    // the live-wave bound rests on every played row being 0.1 or more from the next wave, and
    // the mesh only knows kinds 0 and 1
    stage_data sd;
    // Walks the sequences of all the stages instead of the whole pattern table, because a row that
    // no sequence plays is not bound by these limits.
    for (int st = 0; st < STAGE_COUNT; ++st)
        for (int k = 0; k < stage_data::TABLE_MAX; ++k) {
            int r = sd.wave_pattern(st, k);
            // Both bounds are asserts, not expects: r indexes wave_pat a few lines down, so a bad
            // row must end the test before it reads outside the table.
            ASSERT_GE(r, 0);
            ASSERT_LT(r, stage_data::PATTERN_MAX);
            SCOPED_TRACE(testing::Message() << "stage " << st << " position " << k << " row " << r);
            EXPECT_GE(sd.wave_pat[r].next_interval, 0.1f);
            EXPECT_TRUE(sd.wave_pat[r].type == 0 || sd.wave_pat[r].type == 1);
            EXPECT_LE(sd.wave_pat[r].min, sd.wave_pat[r].max);
        }
    // A few literal values pin the tables against slips in editing. Row 56 is the one the pattern
    // test finds at position 8 of kanagawa, and column 5 is the one that scroll tick 3000 selects.
    EXPECT_EQ(sd.wave_pat[56].on_npc, npcset::FAN_ENDLESS);
    EXPECT_EQ(sd.speed_table[kanagawa][5], 0.0006f);
    EXPECT_EQ(sd.speed_table[moonlight][29], 0.0012f);
}

// ---- materials ----------------------------------------------------------------------------------

TEST(material_library, the_game_has_every_wave_material) {
    // Loads the real asset folder, not a prepared one, so a renamed or broken material file shows
    // up here before a wave looks for it by name.
    material_library lib;
    std::string err;
    ASSERT_TRUE(lib.load(std::string(KELPORA_ASSET_DIR) + "/materials", err)) << err;
    for (const char* n : {"material_fuji1", "material_fuji2", "material_moon1", "material_moon2", "material_moon3",
                          "material_moon4", "material_night1", "material_night2"}) {
        SCOPED_TRACE(n);
        const material* m = lib.find(n);
        ASSERT_NE(m, nullptr);
        EXPECT_FALSE(m->texture.empty());
        EXPECT_EQ(m->color.a, 1.f);
    }
    EXPECT_EQ(lib.find("material_fuji3"), nullptr);
}

TEST(material_library, a_bad_record_names_itself_and_the_problem) {
    struct bad_case {
        const char* text;
        const char* mentions;
    };
    // One case for each way a record can fail: not an object, texture missing or of the wrong
    // type, an unknown key, a colour with the wrong number of parts, a part out of range or not a
    // number, and text that stops halfway. The last one is only required to name the record.
    const bad_case cases[] = {
        {"[1, 2]", "JSON object"},
        {"{\"color\": [1, 1, 1]}", "\"texture\""},
        {"{\"texture\": 3}", "\"texture\""},
        {"{\"texture\": \"t\", \"colour\": [1, 1, 1]}", "colour"},
        {"{\"texture\": \"t\", \"color\": [1, 1]}", "3 or 4"},
        {"{\"texture\": \"t\", \"color\": [1, 1, 2]}", "0 to 1"},
        {"{\"texture\": \"t\", \"color\": [1, \"a\", 1]}", "0 to 1"},
        {"{\"texture\": ", "material_x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A new library for each case, so that the null lookup at the end proves the rejected
        // record was not stored and cannot be disturbed by an earlier case.
        material_library lib;
        std::string err;
        EXPECT_FALSE(lib.add("material_x", c.text, err));
        EXPECT_NE(err.find("material_x"), std::string::npos) << err;
        EXPECT_NE(err.find(c.mentions), std::string::npos) << err;
        EXPECT_EQ(lib.find("material_x"), nullptr);
    }
    material_library lib;
    std::string err;
    ASSERT_TRUE(lib.add("material_x", "{\"texture\": \"t\", \"color\": [0.5, 0.25, 1]}", err)) << err;
    const material* m = lib.find("material_x");
    ASSERT_NE(m, nullptr);
    // A colour of three numbers gets alpha 1.
    EXPECT_EQ(m->color, (Color{0.5f, 0.25f, 1, 1}));
    // replacing keeps the record where meshes hold it
    ASSERT_TRUE(lib.add("material_x", "{\"texture\": \"u\"}", err)) << err;
    EXPECT_EQ(lib.find("material_x"), m);
    EXPECT_EQ(m->texture, "u");
}

TEST(material_library, a_broken_file_stops_the_load_with_its_path) {
    // One good and one bad file in the same folder: the load has to fail and must not leave the
    // good half behind.
    test::temp_folder dir;
    auto write = [&](const char* name, const char* text) {
        FILE* fp = std::fopen((dir.path + "/" + name).c_str(), "wb");
        std::fputs(text, fp);
        std::fclose(fp);
    };
    write("material_a.json", "{\"texture\": \"a\"}");
    write("material_b.json", "{\"texture\": \"b\", \"color\": [1, 1]}");
    material_library lib;
    std::string err;
    EXPECT_FALSE(lib.load(dir.path, err));
    // The error carries the file name, so with many files in the folder the broken one can be
    // found.
    EXPECT_NE(err.find("material_b.json"), std::string::npos) << err;
    // material_a was well formed, yet it is not there after the failed load. A caller therefore
    // sees a complete set or nothing from that folder.
    EXPECT_EQ(lib.find("material_a"), nullptr);
    // a folder that does not exist holds no materials
    EXPECT_TRUE(lib.load(dir.path + "/none", err));
    EXPECT_TRUE(lib.names().empty());
}

// ---- openings -----------------------------------------------------------------------------------

TEST(wave_opening, every_stage_fills_the_field_from_its_sequence) {
    struct opening_case {
        stagename stage;
        std::vector<int> rows;
        std::vector<int> types;
        std::vector<float> wpos;
        float nextwave_cnt;
    };
    // Progress and counter form one chain in which each wave takes its row's interval off. In
    // kanagawa that gives 0.45, 0.31, 0.17, 0.03 and then -0.11. The chain stops at the first
    // value below zero, which stays in nextwave_cnt as the way still to go before the fifth wave.
    const opening_case cases[] = {
        {kanagawa, {51, 52, 52, 51}, {0, 0, 0, 0}, {0.45f, 0.31f, 0.17f, 0.03f}, -0.11f},
        {moonlight, {45, 46, 46, 43}, {1, 1, 1, 1}, {0.45f, 0.34f, 0.23f, 0.12f}, -0.16f},
        {redfuji, {24, 25, 20, 27, 21}, {1, 0, 1, 0, 1}, {0.6f, 0.46f, 0.29f, 0.16f, 0.03f}, -0.10f},
        {night, {32, 37, 35, 33, 36}, {1, 1, 0, 0, 1}, {0.6f, 0.48f, 0.35f, 0.15f, 0.01f}, -0.11f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(name_of(c.stage));
        play_field f(c.stage);
        ASSERT_TRUE(f.ok()) << f.t.err;
        const int n = static_cast<int>(c.rows.size());
        EXPECT_EQ(f.wc->wave_count, n);
        // The number of waves and the position in the sequence are still equal here. They part at
        // the first loop of the sequence, after wave 71.
        EXPECT_EQ(f.wc->wave_table_count, n);
        EXPECT_NEAR(f.wc->nextwave_cnt, c.nextwave_cnt, 1e-5);
        // This is the mirror sign for the wave to come, not for the last one. Signs alternate from
        // 1, so after an even number of waves it is 1 again and after five it is -1.
        EXPECT_EQ(f.wc->wave_flip, n % 2 == 0 ? 1.f : -1.f);
        EXPECT_EQ(f.wc->speed_now, 0.f);
        EXPECT_EQ(f.t.pd().cnt_sc_start, 0);
        EXPECT_EQ(f.t.pd().fan_endless_point, 5);
        EXPECT_EQ(f.t.pd().wing_endless_point, 5);
        for (int i = 0; i < wave_controler::W_ALOT; ++i) {
            SCOPED_TRACE(i);
            const wave_info& w = f.wc->waved[i];
            ASSERT_TRUE(w.waveobj.alive());
            if (i >= n) {
                EXPECT_FALSE(w.active);
                // An idle slot carries 0, the same number as the first wave, so num alone does not
                // tell whether a slot is live. Code has to look at active as well.
                EXPECT_EQ(w.num, 0);
                EXPECT_FALSE(w.waveobj->active);
                continue;
            }
            const float flip = i % 2 == 0 ? 1.f : -1.f;
            const wave_pattern& row = f.sd->wave_pat[c.rows[i]];
            EXPECT_TRUE(w.active);
            EXPECT_TRUE(w.waveobj->active);
            EXPECT_EQ(w.num, i);
            EXPECT_EQ(w.type, c.types[i]);
            EXPECT_EQ(w.flip, flip);
            EXPECT_NEAR(w.wpos, c.wpos[i], 1e-5);
            EXPECT_EQ(w.base_y, -400.f);
            wave_draw1& d = f.draw(i);
            EXPECT_EQ(d.type, c.types[i]);
            EXPECT_EQ(d.wave_speed, row.speed);
            EXPECT_EQ(d.wave_cycle, row.cycle);
            EXPECT_EQ(d.wave_min, row.min);
            EXPECT_EQ(d.wave_max, row.max);
            // The mesh gets the opposite sign of the wave's flip: flip1 is 1 on a mirrored wave
            // and -1 on a plain one. Mixing up the two signs would mirror the surface queries
            // against the picture.
            EXPECT_EQ(d.flip1, -flip);
            EXPECT_EQ(d.wnum, i);
            // The same sign as the x scale of the wave object. On a mirrored wave both are -1, and
            // their product is +1.
            EXPECT_EQ(d.dummy_obj_non_flip->local_scale.x, flip);
        }
    }
}

// ---- the life of a wave -------------------------------------------------------------------------

TEST(wave_life, base_line_and_depth_at_sample_points) {
    play_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    struct life_case {
        float wpos, base_y;
    };
    // Quarter marks and their middles. The rise from -400 to -120 is eased: at 0.125, half of its
    // time, 245 of the 280 units are already done. The fall back starts slowly, with 70 of 280
    // done at 0.375. The middles 0.625 and 0.875 lie exactly halfway between their neighbours. The
    // last sample is the largest float below 1, since 1 itself would end the wave.
    const life_case cases[] = {
        {0, -400},       {0.125f, -155},  {0.25f, -120}, {0.375f, -190}, {0.5f, -400},
        {0.625f, -530},  {0.75f, -660},   {0.875f, -870}, {std::nextafter(1.f, 0.f), -1080},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wpos);
        // the surfer is on the first wave: the field stands still and the tick only positions
        f.wc->waved[1].wpos = c.wpos;
        // One field serves all the samples: the tick derives height and depth from wpos alone, so
        // the previous sample leaves no trace in the next.
        f.wc->framework();
        const wave_info& w = f.wc->waved[1];
        ASSERT_TRUE(w.active);
        EXPECT_EQ(w.wpos, c.wpos);
        EXPECT_NEAR(w.base_y, c.base_y, 1e-3);
        EXPECT_EQ(f.draw(1).base_y, w.base_y);
        // A new wave stands at depth 40 and comes forward to 0 at the end of its life. At progress
        // 0.5 it is at 20.
        EXPECT_NEAR(w.waveobj->local_position.z, 40 - 40 * c.wpos, 1e-5);
        EXPECT_EQ(w.waveobj->local_position.x, 0.f);
        EXPECT_EQ(w.waveobj->local_position.y, 0.f);
        EXPECT_EQ(w.waveobj->local_scale.x, -1.f);  // wave 1 is mirrored
    }
}

TEST(wave_life, progress_of_exactly_one_ends_the_wave_in_that_tick) {
    play_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    // Switched on by hand, because a sprite that was hidden anyway could not show that the end of
    // the wave hides it.
    obj_ref spray = f.draw(2).sp_splash[7];
    spray->active = true;
    f.wc->waved[2].wpos = 1;
    // The surfer is still on wave 0, so the field does not scroll. Progress stays exactly 1, and
    // the limit itself has to end the wave.
    f.wc->framework();
    const wave_info& w = f.wc->waved[2];
    EXPECT_FALSE(w.active);
    EXPECT_EQ(w.num, -1);
    EXPECT_FALSE(w.waveobj->active);
    EXPECT_FALSE(spray->active);
    EXPECT_EQ(f.wc->wave_array_number(2), -1);
    // the next wave takes the freed slot, the first free one
    f.wc->wave_start(0);
    EXPECT_TRUE(f.wc->waved[2].active);
    // From here on slot and number differ: slot 2 holds wave 4. Whoever has a wave number must
    // look up the slot with wave_array_number.
    EXPECT_EQ(f.wc->waved[2].num, 4);
}

TEST(wave_life, a_wave_starts_when_the_counter_reaches_zero_and_moves_in_that_tick) {
    struct start_case {
        const char* name;
        float reached;  // the counter after this tick's step
        bool starts;
    };
    for (auto c : {start_case{"overshoot", 0.0005f, true}, start_case{"exactly_zero", 0, true},
                   start_case{"just_short", -1e-6f, false}}) {
        SCOPED_TRACE(c.name);
        play_field f;
        ASSERT_TRUE(f.ok()) << f.t.err;
        f.scrolling();
        // at the table's own speed the approach leaves the speed as it is
        const float v = f.sd->speed_table[kanagawa][0];
        f.wc->speed_now = v;
        f.wc->nextwave_cnt = c.reached - v;
        // Computed again in float, because subtracting v and adding it back need not return the
        // written number. The tick does the same addition, so the test compares with what the tick
        // really sees.
        const float reached = f.wc->nextwave_cnt + v;
        f.wc->framework();
        EXPECT_EQ(f.wc->speed_now, v);
        EXPECT_EQ(f.wc->wave_count, c.starts ? 5 : 4);
        // Kanagawa opens with waves in slots 0 to 3, so the next one goes to slot 4 with number 4
        // and takes row 53.
        const wave_info& w = f.wc->waved[4];
        if (!c.starts) {
            EXPECT_FALSE(w.active);
            EXPECT_EQ(f.wc->nextwave_cnt, reached);
            continue;
        }
        ASSERT_TRUE(w.active);
        EXPECT_EQ(w.num, 4);
        // the overshoot is the new wave's progress, and it moves in the tick it starts
        EXPECT_FLOAT_EQ(w.wpos, reached + v);
        // the spacing stays exact: the counter keeps the overshoot minus the pattern's interval
        EXPECT_FLOAT_EQ(f.wc->nextwave_cnt, reached - f.sd->wave_pat[53].next_interval);
    }
}

TEST(wave_life, no_free_slot_logs_and_answers_a_tenth) {
    play_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    while (f.live() < wave_controler::W_ALOT) f.wc->wave_start(0);
    // Taken when the field is full. A refused wave must not use up a number, a place in the
    // sequence or a turn of the mirror sign; otherwise the next real wave would skip one.
    const int count = f.wc->wave_count, table = f.wc->wave_table_count;
    const float flip = f.wc->wave_flip;
    // Cleared after the slots were filled, so the single line expected below can only come from
    // the refused start.
    f.t.rt->log.clear_recent();
    EXPECT_EQ(f.wc->wave_start(0.3f), 0.1f);
    EXPECT_EQ(f.wc->wave_count, count);
    EXPECT_EQ(f.wc->wave_table_count, table);
    EXPECT_EQ(f.wc->wave_flip, flip);
    ASSERT_EQ(f.t.rt->log.recent().size(), 1u);
    EXPECT_EQ(f.t.rt->log.recent()[0], "波が生成できず");
}

TEST(wave_life, the_seventy_third_wave_uses_position_56) {
    play_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    // Ends the oldest wave when all the slots are taken. With twelve live waves the numbers run
    // from wave_count - 12 to wave_count - 1, so the first of those is the oldest. Without this
    // the start would be refused, wave_count would stand still and the loop below would not end.
    auto start_one = [&] {
        if (f.live() == wave_controler::W_ALOT)
            for (int i = 0; i < wave_controler::W_ALOT; ++i)
                if (f.wc->waved[i].num == f.wc->wave_count - wave_controler::W_ALOT) f.wc->wave_end(i);
        f.wc->wave_start(0);
    };
    while (f.wc->wave_count < 72) start_one();
    // Waves 0 to 71 have used up the sequence, and the position has already gone from 71 back to
    // 56 for the wave to come.
    EXPECT_EQ(f.wc->wave_table_count, 56);
    start_one();
    EXPECT_EQ(f.wc->wave_table_count, 57);
    // Number 72 is the seventy-third wave because counting starts at 0. Its slot depends on which
    // one was freed last, so it is looked up.
    const int slot = f.wc->wave_array_number(72);
    ASSERT_GE(slot, 0);
    const wave_pattern& row = f.sd->wave_pat[f.sd->wave_table_kanagawa[56]];
    EXPECT_EQ(f.draw(slot).wave_cycle, row.cycle);
    EXPECT_EQ(f.draw(slot).wave_speed, row.speed);
}

TEST(wave_life, fast_scrolling_speeds_up_the_surface) {
    play_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    // Far above the speeds in the scroll cases, of which 0.0048 is the highest. The surface speed
    // then gets 0.5 on top of its row's own value; at scroll speed 0, as in the openings, it is
    // the row's value unchanged.
    f.wc->speed_now = 0.02f;
    f.wc->wave_start(0);
    const int slot = f.wc->wave_array_number(4);
    ASSERT_GE(slot, 0);
    EXPECT_FLOAT_EQ(f.draw(slot).wave_speed, f.sd->wave_pat[53].speed + 0.5f);
}

// ---- scrolling ----------------------------------------------------------------------------------

TEST(scroll_speed, stands_still_while_the_surfer_is_on_the_first_wave) {
    play_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.t.pd().ch_live = true;
    // Count and speed both start away from 0. The count has to keep its 5, neither growing nor
    // being reset, while the speed has to be cleared.
    f.t.pd().cnt_sc_start = 5;
    f.wc->speed_now = 0.002f;
    const float wpos0 = f.wc->waved[0].wpos, next = f.wc->nextwave_cnt;
    // Progress must match to the last bit after this, so the speed is cleared before the waves
    // move. In the other order the first tick would still push wave 0 on by 0.002.
    for (int i = 0; i < 100; ++i) f.wc->framework();
    EXPECT_EQ(f.wc->speed_now, 0.f);
    EXPECT_EQ(f.t.pd().cnt_sc_start, 5);
    EXPECT_EQ(f.wc->waved[0].wpos, wpos0);
    EXPECT_EQ(f.wc->nextwave_cnt, next);
}

TEST(scroll_speed, follows_the_table_column_by_two_percent) {
    struct column_case {
        stagename stage;
        int ticks_before;
        float target;
    };
    // Pairs around the column borders. The count is raised before the column is read: 2999 becomes
    // 3000 and selects column 5, 17999 becomes 18000 and enters the loop at column 30, and 21599
    // becomes 21600 and goes from column 35 back to 30.
    const column_case cases[] = {
        {kanagawa, 0, 0.0012f},     {kanagawa, 2999, 0.0006f},  {kanagawa, 17998, 0.0037f},
        {kanagawa, 17999, 0.0048f}, {moonlight, 21598, 0.0036f}, {moonlight, 21599, 0.003f},
        {redfuji, 0, 0.001f},       {night, 18599, 0.004f},      {moonlight, 13799, 0.0012f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << name_of(c.stage) << " " << c.ticks_before);
        play_field f(c.stage);
        ASSERT_TRUE(f.ok()) << f.t.err;
        f.scrolling();
        f.t.pd().cnt_sc_start = c.ticks_before;
        f.wc->set_scroll_speed();
        EXPECT_EQ(f.t.pd().cnt_sc_start, c.ticks_before + 1);
        // The speed is 0 after loading, so the first step is 2 percent of the whole target: 0.0012
        // gives 0.000024.
        EXPECT_FLOAT_EQ(f.wc->speed_now, c.target * 0.02f);
        // and the approach continues from there, towards the next count's column
        const float before = f.wc->speed_now;
        // The second step may belong to another column. Started at 17998, the first call still
        // aims at 0.0037 and the second, at count 18000, already at 0.0048.
        const float next = f.sd->speed_table[c.stage][stage_data::speed_column(c.ticks_before + 2)];
        f.wc->set_scroll_speed();
        EXPECT_FLOAT_EQ(f.wc->speed_now, before + (next - before) * 0.02f);
    }
}

TEST(scroll_speed, relaxes_towards_a_slow_drift_once_the_surfer_is_lost) {
    play_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.scrolling();
    f.t.pd().ch_live = false;
    f.wc->speed_now = 0.002f;
    f.wc->set_scroll_speed();
    // A step down works by the same 2 percent: 0.002 loses 0.02 of the gap of 0.0015 and becomes
    // 0.00197.
    EXPECT_FLOAT_EQ(f.wc->speed_now, 0.002f + (5e-4f - 0.002f) * 0.02f);
    // After 2000 steps 0.98 to the power of 2000 leaves practically nothing of the gap, so the
    // tolerance covers rounding and not an unfinished approach.
    for (int i = 0; i < 2000; ++i) f.wc->set_scroll_speed();
    EXPECT_NEAR(f.wc->speed_now, 5e-4f, 1e-7);
}

TEST(scroll_speed, tutorial_creeps_and_brakes_by_the_ridden_wave) {
    struct tutorial_case {
        const char* name;
        int ride_num;  // opening waves: 0 at 0.45, 1 at 0.31
        float speed, expected;
    };
    // Wave 0 stands at the braking limit of 0.45 and cuts the speed to 94 percent, 0.000752. On
    // the younger wave 1 the speed grows by 0.00005 a tick up to 0.001, and a higher speed is
    // neither raised nor cut. Number 9 belongs to no wave, so there is no progress to judge by and
    // the speed stays.
    const tutorial_case cases[] = {
        {"ridden_wave_past_0.45_brakes", 0, 0.0008f, 0.0008f * 0.94f},
        {"young_ridden_wave_creeps", 1, 0.0008f, 0.0008f + 5e-5f},
        {"creep_stops_at_0.001", 1, 0.001f, 0.001f},
        {"faster_is_kept", 1, 0.0012f, 0.0012f},
        {"ridden_wave_gone_keeps_the_speed", 9, 0.0007f, 0.0007f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        play_field f;
        ASSERT_TRUE(f.ok()) << f.t.err;
        // This rule goes before the one for the first wave: with ride_num 0 the field slows down
        // gradually here and does not stop at once.
        f.t.pd().during_tutorial = true;
        f.t.pd().ch_live = true;
        f.t.pd().ride_num = c.ride_num;
        f.wc->speed_now = c.speed;
        f.wc->set_scroll_speed();
        EXPECT_FLOAT_EQ(f.wc->speed_now, c.expected);
        // Tutorial ticks do not count as scroll time, so the speed table starts from its first
        // column after the lesson.
        EXPECT_EQ(f.t.pd().cnt_sc_start, 0);
    }
}

// ---- the mesh -----------------------------------------------------------------------------------

TEST(wave_mesh, creation_builds_children_arrays_and_spray) {
    for (stagename st : {kanagawa, night}) {
        SCOPED_TRACE(name_of(st));
        play_field f(st);
        ASSERT_TRUE(f.ok()) << f.t.err;
        wave_draw1& d = f.draw(6);  // a slot no wave has taken yet
        // Columns are points, one more than the divisions between them.
        const int P = f.t.gen().DIVISON + 1;
        ASSERT_EQ(d.PMAX, P);
        const mesh_renderer* m = d.self_obj->mesh.get();
        ASSERT_NE(m, nullptr);
        // Five rows of P points, crest first and foot last; vertex r * P + i is column i of row r.
        // Between them lie four bands of P - 1 quads, and a quad has two triangles of three
        // indices, which makes 24 per division.
        ASSERT_EQ(m->vertices.size(), 5u * P);
        ASSERT_EQ(m->uv.size(), 5u * P);
        ASSERT_EQ(m->triangles.size(), 24u * (P - 1));
        // Both names lead to the same memory, so what a tick writes through vec_data is in the
        // mesh at once, without a copy. Resizing the vertex array would break that link.
        EXPECT_EQ(d.vec_data.data(), m->vertices.data());
        // Parked high above the field until the first tick gives the points their places.
        for (const Vector3& v : m->vertices) EXPECT_EQ(v, (Vector3{0, 1000, 0}));
        const float rows_v[5] = {1, 0.6f, 0.4f, 0.2f, 0};
        for (int i : {0, 7, P - 1})
            for (int r = 0; r < 5; ++r) {
                // The picture runs against the columns: u is 1 at column 0 and 0 at the last. Its
                // v falls unevenly, with the widest step, 0.4, in the top band.
                EXPECT_FLOAT_EQ(m->uv[r * P + i].x, 1 - static_cast<float>(i) / (P - 1));
                EXPECT_FLOAT_EQ(m->uv[r * P + i].y, rows_v[r]);
            }
        // column 0, band 0, then band 1 of the same column
        const int32_t first[12] = {0, 1, P + 1, 0, P + 1, P, P, P + 1, 2 * P + 1, P, 2 * P + 1, 2 * P};
        for (int k = 0; k < 12; ++k) EXPECT_EQ(m->triangles[k], first[k]) << k;
        for (int32_t idx : m->triangles) {
            EXPECT_GE(idx, 0);
            EXPECT_LT(idx, 5 * P);
        }
        EXPECT_EQ(d.dummy_obj->name, "empty_object");
        EXPECT_EQ(d.dummy_obj_non_flip->name, "empty_object");
        EXPECT_EQ(f.t.rt->objects.parent_of(d.dummy_obj), d.self_obj);
        ASSERT_EQ(d.sp_splash.size(), static_cast<size_t>(P));
        for (int j = 0; j < P; ++j) {
            game_object& s = *d.sp_splash[j].get();
            EXPECT_EQ(f.t.rt->objects.parent_of(d.sp_splash[j]), d.self_obj);
            // The sprites are mirrored by their own scale, so code that resizes a claw has to keep
            // x negative.
            EXPECT_EQ(s.local_scale, (Vector3{-1, 1, 1}));
            EXPECT_FALSE(s.active);
            ASSERT_GE(d.splash_pat[j], 0);
            ASSERT_LT(d.splash_pat[j], 6);
            // pictures 1..6 by day, 11..16 at night
            const std::string want = std::string(st == night ? "image/splash1" : "image/splash") +
                                     std::to_string(d.splash_pat[j] + 1);
            EXPECT_EQ(s.renderer.image, f.t.rt->sprites.resource(want));
        }
    }
}

TEST(wave_mesh, start_picks_the_stage_material_and_hides_the_surface) {
    struct material_case {
        stagename stage;
        int type;
        float flip1;
        const char* material;
    };
    // The kanagawa, redfuji and night materials depend on the type alone, and flip1 is mixed among
    // their rows to show that. Moonlight uses it too: 1 selects moon1 or moon2, and -1 selects
    // moon3 or moon4.
    const material_case cases[] = {
        {kanagawa, 0, -1, "material_fuji1"}, {kanagawa, 1, 1, "material_fuji2"},
        {redfuji, 0, 1, "material_fuji1"},   {redfuji, 1, -1, "material_fuji2"},
        {moonlight, 0, 1, "material_moon1"}, {moonlight, 1, 1, "material_moon2"},
        {moonlight, 0, -1, "material_moon3"}, {moonlight, 1, -1, "material_moon4"},
        {night, 0, -1, "material_night1"},   {night, 1, 1, "material_night2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << name_of(c.stage) << " type " << c.type << " flip1 " << c.flip1);
        play_field f(c.stage);
        ASSERT_TRUE(f.ok()) << f.t.err;
        wave_draw1& d = f.draw(0);
        // A mark in the old surface, so that the clearing below cannot pass on values that
        // happened to be there already.
        d.surface[3] = {5, 5};
        d.type = c.type;
        d.flip1 = c.flip1;
        // Any number but 0, because the first wave of the run gets a fixed clock instead of a
        // random one.
        d.wnum = 7;
        d.start_wave();
        const material* m = d.self_obj->mesh->mat;
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->name, c.material);
        // -2000 lies below the lowest base line a wave reaches, -1080, so until the first tick the
        // surface is far under anything that asks about it.
        for (const Vector2& s : d.surface) EXPECT_EQ(s, (Vector2{0, -2000}));
        EXPECT_GE(d.cnt1, 0);
        EXPECT_LT(d.cnt1, 1024);
    }
}

TEST(wave_mesh, first_wave_of_the_run_starts_its_clock_at_120) {
    play_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    // The opening starts wave 0 during loading and no frame has run since, so the clock still
    // shows its start value.
    EXPECT_EQ(f.draw(0).cnt1, 120);
}

TEST(wave_mesh, breaking_wave_leans_furthest_where_the_crest_phase_is_zero) {
    play_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    wave_draw1& d = f.draw(0);
    // one tick with 19.8 degrees of phase and no step between columns: sin(theta0) ~ 0 everywhere
    configure(d, 0, 19.8f, 0, 1, 1);
    d.framework();
    EXPECT_EQ(d.cnt1, 1);
    const general& g = f.t.gen();
    const int P = d.PMAX;
    const double a = 19.8;
    for (int i = 0; i < P; ++i) {
        SCOPED_TRACE(i);
        const double x = column_x(g, i);
        // The lean shrinks from row to row: 128, 48 and 16 times 0.96, so 122.88 at the crest,
        // then 46.08 and 15.36, while the two lowest rows stand upright.
        EXPECT_NEAR(d.vec_data[i].x, x - 122.88, 1e-3);
        // -200 + 128 + 199.68 puts the crest at 127.68.
        EXPECT_NEAR(d.vec_data[i].y, -200 + 128 + 199.68, 1e-3);
        EXPECT_NEAR(d.vec_data[P + i].x, x - 48 * 0.96, 1e-3);
        // The inner rows swing at twice the crest's phase, each with its own offset. Here 39.6
        // degrees minus 108 is -68.4 degrees, whose sine is -0.93, so the second row stands at -48
        // + 66.9, about 18.9.
        EXPECT_NEAR(d.vec_data[P + i].y, -200 + 112 + 40 - 72 * std::sin(DEG * 2 * a - 1.8849558), 1e-3);
        EXPECT_NEAR(d.vec_data[2 * P + i].x, x - 16 * 0.96, 1e-3);
        EXPECT_NEAR(d.vec_data[2 * P + i].y, -200 + 80 + 24 - 56 * std::sin(DEG * 2 * a - 1.7592919), 1e-3);
        EXPECT_NEAR(d.vec_data[3 * P + i].x, x, 1e-3);
        EXPECT_NEAR(d.vec_data[3 * P + i].y, -200 + 40 + 16 - 36 * std::sin(DEG * 2 * a - 1.6336281), 1e-3);
        EXPECT_NEAR(d.vec_data[4 * P + i].x, x, 1e-3);
        // Compared exactly: the foot of a breaking wave is the base line itself, with no ripple
        // added.
        EXPECT_EQ(d.vec_data[4 * P + i].y, -200.f);
        for (int r = 0; r < 5; ++r) EXPECT_EQ(d.vec_data[r * P + i].z, 0.f);
        EXPECT_NEAR(d.wave_dy[i], 0, 1e-3);
    }
    // the effect parents follow the base line
    EXPECT_EQ(d.dummy_obj->local_position, (Vector3{0, -200, 0}));
    EXPECT_EQ(d.dummy_obj_non_flip->local_position, (Vector3{0, -200, 0}));
}

TEST(wave_mesh, breaking_wave_without_lean_where_the_crest_phase_is_ninety) {
    play_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    wave_draw1& d = f.draw(0);
    // A quarter turn further on. Lean and extra height belong together: both are gone, and the
    // crest drops from 127.68 to -72.
    configure(d, 0, 19.8f + 90, 0, 1, 1);
    d.framework();
    EXPECT_NEAR(d.vec_data[3].x, column_x(f.t.gen(), 3), 1e-3);
    EXPECT_NEAR(d.vec_data[3].y, -200 + 128, 1e-3);
}

TEST(wave_mesh, amplitude_swings_only_between_different_bounds) {
    struct amp_case {
        int type;
        float mn, mx;
        bool swings;
    };
    // Equal and different bounds for both kinds of wave. With equal bounds the height has to be
    // the same to the last bit at all three moments, not just close.
    for (auto c : {amp_case{0, 0.8f, 0.8f, false}, amp_case{0, 1, 1.2f, true}, amp_case{1, 0.3f, 0.3f, false},
                   amp_case{1, 0.6f, 0.9f, true}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " " << c.mn << ".." << c.mx);
        play_field f;
        ASSERT_TRUE(f.ok()) << f.t.err;
        wave_draw1& d = f.draw(0);
        // no phase motion at all: only the amplitude factor can change the shape
        configure(d, c.type, 0, 0, c.mn, c.mx);
        d.framework();
        const float y_early = d.vec_data[4].y;
        // The clock may be set by hand because the shape follows from cnt1 and not from the ticks
        // before. framework() counts first, so 59 here gives the shape of tick 60.
        d.cnt1 = 59;  // the swell's factor peaks at tick 60, the breaking wave's at tick 150
        d.framework();
        const float y_swell_peak = d.vec_data[4].y;
        d.cnt1 = 149;
        d.framework();
        const float y_breaking_peak = d.vec_data[4].y;
        // The two kinds reach their peak at different ticks. Measured at the other kind's peak, a
        // real swing could come out too small to notice.
        const float y_late = c.type == 0 ? y_breaking_peak : y_swell_peak;
        if (c.swings) {
            EXPECT_GT(std::fabs(y_late - y_early), 1.f);
        } else {
            EXPECT_EQ(y_late, y_early);
        }
    }
}

// The skirt closes the foot: nothing behind a wave may show below it. It must hang from the
// foot's highest point (a gap there shows the wave behind), span the foot, wear the wave's
// material and lie behind the wave's own mesh.
TEST(wave_mesh, the_skirt_hangs_from_the_foot_without_a_gap) {
    struct skirt_case {
        const char* what;
        int type;
        int cycle;
        float flip1;
    };
    const skirt_case cases[] = {
        {"breaking wave", 0, 7, -1},
        {"rolling swell, ripples about the base line", 1, 23, -1},
        {"mirrored rolling swell", 1, 41, 1},
    };
    for (const skirt_case& c : cases) {
        SCOPED_TRACE(c.what);
        play_field f;
        ASSERT_TRUE(f.ok()) << f.t.err;
        wave_draw1& d = f.draw(0);
        // This must come before start_wave(), which picks the material by type and flip1.
        // start_wave() also sets cnt1 afresh, so the 0 written here does not last.
        configure(d, c.type, 3, c.cycle, 1, 1, c.flip1, -300);
        d.start_wave();
        const game_object* sk = d.skirt_obj.get();
        ASSERT_NE(sk, nullptr);
        ASSERT_NE(sk->mesh, nullptr);
        const mesh_renderer& m = *sk->mesh;
        EXPECT_EQ(f.t.rt->objects.parent_of(d.skirt_obj), d.self_obj);
        EXPECT_GT(sk->local_position.z, 0.f);  // farther than the wave: drawn before it
        ASSERT_NE(d.self_obj->mesh->mat, nullptr);
        EXPECT_EQ(m.mat, d.self_obj->mesh->mat);
        for (const Vector3& v : m.vertices) EXPECT_EQ(v.y, 1000.f);  // out of sight until the first tick
        ASSERT_EQ(m.vertices.size(), 4u);
        ASSERT_EQ(m.triangles.size(), 6u);
        for (int32_t k : m.triangles) EXPECT_LT(k, 4);
        for (const Vector2& uv : m.uv) EXPECT_EQ(uv.y, 0.f);  // the deepest ink of the bokashi

        for (int tick = 0; tick < 5; ++tick) d.framework();
        const int P = d.PMAX;
        // Row 4 is the foot. The pointer reads the live mesh memory, so it shows the shape of the
        // last tick.
        const Vector3* foot = d.vec_data.data() + 4 * P;
        float lowest = foot[0].y, highest = foot[0].y;
        for (int i = 0; i < P; ++i) lowest = std::min(lowest, foot[i].y), highest = std::max(highest, foot[i].y);
        // Guards the case itself: with a flat foot, highest and lowest would be equal, and hanging
        // the skirt from the wrong one would go unnoticed.
        if (c.type == 1) { EXPECT_GT(highest - lowest, 1.f) << "the case should ripple its foot"; }
        const float top = m.vertices[0].y;
        EXPECT_EQ(m.vertices[1].y, top);
        // Hung from a lower point, the skirt would leave an opening wherever the foot rises above
        // its top edge.
        EXPECT_EQ(top, highest);
        // The corners go around the quad: top at column 0, top at the last column, bottom at the
        // last column, bottom at column 0. The x values are taken from the foot, so the skirt is
        // as wide as the wave.
        EXPECT_EQ(m.vertices[0].x, foot[0].x);
        EXPECT_EQ(m.vertices[1].x, foot[P - 1].x);
        EXPECT_EQ(m.vertices[2].x, foot[P - 1].x);
        EXPECT_EQ(m.vertices[3].x, foot[0].x);
        for (int k : {2, 3}) EXPECT_EQ(m.vertices[k].y, top - wave_draw1::SKIRT_DEPTH);
    }
}

TEST(wave_mesh, rolling_swell_rows) {
    play_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    wave_draw1& d = f.draw(0);
    configure(d, 1, 0, 0, 1, 1, -1, -300);
    // A mark in the crest steps. If a swell wrote them, this 7 would change, and steps left over
    // from it could arm spray on a crest that is not breaking.
    d.wave_dy[5] = 7;
    d.framework();
    const int P = d.PMAX;
    const double base[5] = {190, 140, 90, 40, -10}, amp[5] = {64, 56, 48, 32, 16};
    const double phase[5] = {0.31415927, 0.62831855, 1.2566371, 2.5132742, 3.7699115};
    // Both edges and one column inside are enough, since with a cycle of 0 the columns differ in
    // nothing but x.
    for (int i : {0, 11, P - 1})
        for (int r = 0; r < 5; ++r) {
            SCOPED_TRACE(testing::Message() << "column " << i << " row " << r);
            EXPECT_NEAR(d.vec_data[r * P + i].x, column_x(f.t.gen(), i), 1e-3);
            // theta is 0: the row sits at its base height plus its amplitude times sin(phase)
            EXPECT_NEAR(d.vec_data[r * P + i].y, -300 + base[r] + amp[r] * std::sin(phase[r]), 1e-3);
        }
    EXPECT_EQ(d.wave_dy[5], 7.f);  // the swell keeps no crest steps
    for (obj_ref s : d.sp_splash) EXPECT_FALSE(s->active);
}

TEST(wave_mesh, surface_runs_left_to_right_in_the_root_space) {
    struct surface_case {
        float flip1;
        float wave_width;
        bool ends_pushed;
    };
    for (auto c : {surface_case{-1, 1000, false}, surface_case{1, 1000, false}, surface_case{-1, 600, true},
                   surface_case{1, 600, true}}) {
        SCOPED_TRACE(testing::Message() << "flip1 " << c.flip1 << " width " << c.wave_width);
        play_field f;
        ASSERT_TRUE(f.ok()) << f.t.err;
        general& g = f.t.gen();
        // Width and spacing have to change together. DIVISON stays the same, so the arrays built
        // at creation still fit.
        g.WAVE_WIDTH = c.wave_width;
        g.WAVE_DX = c.wave_width / static_cast<float>(g.DIVISON);
        wave_draw1& d = f.draw(0);
        // A swell, because its points stay at their column x. The lean of a breaking crest would
        // blur the rule about the ends.
        configure(d, 1, 3, 10, 1, 1, c.flip1);
        d.framework();
        const int P = d.PMAX;
        for (int i = 0; i < P; ++i) {
            SCOPED_TRACE(i);
            // On a mirrored wave the columns are read from the far end and x changes sign. Doing
            // one without the other would make the surface run right to left.
            const Vector3 v = c.flip1 == 1 ? d.vec_data[P - 1 - i] : d.vec_data[i];
            const float x = c.flip1 == 1 ? -v.x : v.x;
            EXPECT_EQ(d.surface[i].y, v.y);
            float want = x;
            // At a width of 600 the ends stand at -300 and 300, inside the limit of 328, so the
            // two end points are moved outwards while their heights stay. At a width of 1000 they
            // are at 500 and are left alone.
            if (c.ends_pushed && i == 0) want = -328;
            if (c.ends_pushed && i == P - 1) want = 328;
            EXPECT_EQ(d.surface[i].x, want);
            if (i > 0) {
                // Strictly growing x gives each segment a real width, so a search along the
                // surface meets no vertical or backward piece.
                EXPECT_GT(d.surface[i].x, d.surface[i - 1].x);
            }
        }
    }
}

TEST(wave_mesh, mirrored_breaking_crest_leans_towards_plus_x_in_the_root) {
    play_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    wave_draw1& d = f.draw(0);
    configure(d, 0, 19.8f, 0, 1, 1, 1);
    d.framework();
    const int P = d.PMAX;
    // surface[0] comes from the last crest vertex, mirrored: -(X(P-1) - 122.88)
    EXPECT_NEAR(d.surface[0].x, -(column_x(f.t.gen(), P - 1) - 122.88f), 1e-3);
    // The plain wave leans by -122.88. Mirrored, the sign turns, so both ends of the surface move
    // by +122.88 from their resting places.
    EXPECT_NEAR(d.surface[P - 1].x, -(column_x(f.t.gen(), 0) - 122.88f), 1e-3);
}

// ---- crest spray --------------------------------------------------------------------------------

TEST(crest_spray, a_crest_that_stops_rising_shrinks_away_opaque_over_twenty_ticks_and_drifts) {
    play_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    wave_draw1& d = f.draw(0);
    // no phase motion and every column alike: high (h about 1.2) and never rising (wave_dy = 0)
    configure(d, 0, 0, 0, 1, 1);
    // Turns off the splashes thrown into the effect pool, which leaves the claw sprites alone to
    // look at.
    d.splash_onoff = false;
    const int i = 5;
    // The state of a claw at full strength is written by hand. A crest that does not rise would
    // not arm one itself.
    d.splash_on[i] = true;
    d.splash_alp[i] = 1;
    d.splash_dx[i] = 0;
    d.splash_rot[i] = -55;
    game_object& s = *d.sp_splash[i].get();
    // Nineteen ticks at 0.05 leave a strength of 0.05, the last one at which the claw still shows.
    // Halfway, at tick 10, it has half its size and has drifted 15 units to the left.
    for (int k = 1; k <= 19; ++k) {
        d.framework();
        SCOPED_TRACE(k);
        ASSERT_TRUE(d.splash_on[i]);
        EXPECT_NEAR(d.splash_alp[i], 1 - 0.05 * k, 1e-5);
        EXPECT_FLOAT_EQ(d.splash_dx[i], -1.5f * k);
        EXPECT_TRUE(s.active);
        // flat ink: never see-through while shown; the claw's size carries its strength
        EXPECT_EQ(s.renderer.color.a, 1.f);
        const Vector3 v = d.vec_data[i];
        // The crest height above the base in claw sizes: 120 units up is 0 and 240 units up is 1.
        // The bounds below keep the case between hiding at 0.4 and the cap at 1.6, where other
        // rules would take over.
        const float h = (v.y - d.base_y - 120) / 120;
        ASSERT_GT(h, 0.4f);
        ASSERT_LT(h, 1.6f);
        const float share = h * static_cast<float>(1 - 0.05 * k);
        EXPECT_NEAR(s.local_scale.x, -share, 1e-4);
        EXPECT_NEAR(s.local_scale.y, share, 1e-4);
        EXPECT_FLOAT_EQ(s.local_position.x, v.x - 1.5f * k - 12);
        EXPECT_FLOAT_EQ(s.local_position.y, v.y - 16 * h);
        // More z is farther away. For x from -500 to 500 this runs from -0.5 to -1.5, in front of
        // the mesh at 0, and the small slope gives sprites side by side a fixed order.
        EXPECT_FLOAT_EQ(s.local_position.z, -0.001f * v.x - 1);
        EXPECT_EQ(s.local_rotation.z, -55.f);
    }
    // Tick 20 uses up the strength and four more follow, so the exact 0 below shows that it stops
    // there and does not go negative.
    for (int k = 20; k <= 24; ++k) d.framework();
    EXPECT_EQ(d.splash_alp[i], 0.f);
    EXPECT_EQ(s.renderer.color.a, 0.f);
}

// A claw left behind before it reached full strength shrinks from the size it had, not from a
// smaller one: no jump on the tick the crest stops rising.
TEST(crest_spray, a_claw_left_early_shrinks_from_its_own_size) {
    play_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    wave_draw1& d = f.draw(0);
    configure(d, 0, 0, 0, 1, 1);
    d.splash_onoff = false;
    const int i = 5;
    d.splash_on[i] = true;
    // Left behind while still fading in. A rising claw is drawn at full size whatever its
    // strength, so 0.4 here goes with a full-sized claw.
    d.splash_alp[i] = 0.4f;
    d.splash_dx[i] = 0;
    game_object& s = *d.sp_splash[i].get();
    for (int k = 1; k <= 7; ++k) {
        d.framework();
        SCOPED_TRACE(k);
        const float h = (d.vec_data[i].y - d.base_y - 120) / 120;
        // Size follows strength divided by the strength at which the crest stopped: 0.35 / 0.4 is
        // 0.875 after one tick and 0.125 after seven. Using the strength directly would shrink the
        // claw to 0.35 in a single tick.
        const float share = (0.4f - 0.05f * static_cast<float>(k)) / 0.4f;
        EXPECT_NEAR(s.local_scale.y, h * share, 1e-4);
        EXPECT_EQ(s.renderer.color.a, 1.f);
    }
    for (int k = 8; k <= 10; ++k) d.framework();  // strength 0: gone
    EXPECT_FALSE(s.active && s.renderer.color.a > 0);
}

TEST(crest_spray, a_crest_that_drops_hides_its_spray_at_once) {
    play_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    wave_draw1& d = f.draw(0);
    // (148 - 120) / 120 is about 0.23. Below 0.4 there is no crest left for a claw to sit on, so
    // it goes in one tick in spite of its strength of 0.7.
    configure(d, 0, 19.8f, 0, 0.1f, 0.1f);  // crest 128 + 20 above the base: h below 0.4
    d.splash_on[5] = true;
    d.splash_alp[5] = 0.7f;
    d.sp_splash[5]->active = true;
    d.framework();
    EXPECT_FALSE(d.splash_on[5]);
    EXPECT_FALSE(d.sp_splash[5]->active);
}

TEST(crest_spray, a_rising_crest_fades_its_spray_in) {
    play_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    wave_draw1& d = f.draw(0);
    // one degree from column to column: the crest climbs from column 0 to about column 19, and
    // half a degree a tick moves that slope only a little
    configure(d, 0, 0.5f, 1, 1, 1);
    d.splash_onoff = false;
    const int i = 10;
    float rot0 = 0;
    // Full strength comes at tick 10. The two ticks after it show that the value is capped at 1.
    for (int k = 1; k <= 12; ++k) {
        d.framework();
        SCOPED_TRACE(k);
        ASSERT_GT(d.wave_dy[i], 0);
        ASSERT_TRUE(d.splash_on[i]);
        EXPECT_NEAR(d.splash_alp[i], std::min(0.1 * k, 1.0), 1e-5);
        EXPECT_EQ(d.sp_splash[i]->renderer.color.a, 1.f);  // opaque from its first tick
        EXPECT_EQ(d.splash_dx[i], 0.f);
        // armed at a random tilt between -60 and -50 degrees, then turning with the wave's speed
        if (k == 1) rot0 = d.splash_rot[i] - 0.5f;
        EXPECT_GE(rot0, -60.f);
        EXPECT_LE(rot0, -50.f);
        EXPECT_NEAR(d.splash_rot[i], rot0 + 0.5f * k, 1e-4);
        EXPECT_NEAR(d.sp_splash[i]->local_rotation.z, rot0 + 0.5f * k, 1e-4);
        const float h = std::min((d.vec_data[i].y - d.base_y - 120) / 120, 1.6f);
        // The size is the full h from the first tick on, when the strength is still 0.1.
        EXPECT_EQ(d.sp_splash[i]->local_scale, (Vector3{-h, h, 1}));
    }
    // column 0 has no step before it and never shows spray
    EXPECT_EQ(d.wave_dy[0], 0.f);
    EXPECT_EQ(d.splash_alp[0], 0.f);
}

TEST(crest_spray, splashes_once_per_column_every_thirty_ticks) {
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "splash on" : "splash off");
        play_field f;
        ASSERT_TRUE(f.ok()) << f.t.err;
        anim_cont& pool = f.t.anim();
        wave_draw1& d = f.draw(0);
        // One degree between columns and no motion: the shape is frozen, so the same columns
        // qualify in all the ticks and can be counted once.
        configure(d, 0, 0, 1, 1, 1);
        d.splash_onoff = on;
        // One tick to fill the mesh before columns are counted. A splash it may throw itself is
        // part of the starting count below.
        d.framework();
        // columns that qualify: rising, high enough, and within the pool's screen bounds
        int expected = 0;
        for (int i = 0; i < d.PMAX; ++i) {
            const Vector3 v = d.vec_data[i];
            const float b = std::min((v.y - d.base_y - 128) / 96, 1.2f);
            // The crest must lie within 320 of x = 80, so from -240 to 400. A height factor of 0.4
            // means 38.4 units above the 128 of an upright crest.
            if (d.wave_dy[i] > 0 && b >= 0.4f && std::fabs(v.x - 80) <= 320) ++expected;
        }
        // Too few columns would make the counts below pass without proving much.
        ASSERT_GE(expected, 5);
        const int before = pool.count_effect_type(efftype::SPLASH1);
        int last = before;
        // Only the wave ticks here and the effect pool does not, so no splash ages away and the
        // count can do nothing but grow.
        for (int k = 0; k < 60; ++k) {
            if (k == 30) {
                EXPECT_EQ(last - before, on ? expected : 0);
            }
            d.framework();
            const int now = pool.count_effect_type(efftype::SPLASH1);
            EXPECT_LE(now - last, 1);  // one column a tick at most
            last = now;
        }
        EXPECT_EQ(last - before, on ? 2 * expected : 0);
        for (const effect& e : pool.effdata)
            if (e.type == efftype::SPLASH1) {
                // Splashes hang on the wave's own effect parent, so they travel with its base line
                // and are mirrored with it.
                EXPECT_EQ(f.t.rt->objects.parent_of(e.obj), d.dummy_obj);
                EXPECT_EQ(e.flip, -1.f);
            }
    }
}

TEST(crest_spray, end_hides_and_prepare4destroy_destroys_the_sprites) {
    play_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    wave_draw1& d = f.draw(0);
    for (obj_ref s : d.sp_splash) s->active = true;
    // Ending a wave keeps the sprites alive for the next wave in this slot. Destruction is a
    // separate step, and after it the references are dead without a frame in between.
    d.end_wave();
    for (obj_ref s : d.sp_splash) EXPECT_FALSE(s->active);
    d.prepare4destroy();
    for (obj_ref s : d.sp_splash) EXPECT_FALSE(s.alive());
}

// ---- the clock, the run's loop, teardown ----------------------------------------------------------

TEST(wave_clock, at_most_two_animation_ticks_a_frame_and_only_while_live) {
    struct clock_case {
        float start, dt;
        int ticks;
    };
    const float step = 1.0f / 60.0f;
    // A tick needs more than one step of stored time, and takes one step away. In the second case
    // two steps are stored: one is used, and the one left is not enough for another tick. With
    // half a second stored, a frame of length 0 still animates twice, the limit for a frame.
    const clock_case cases[] = {
        {0, step, 0},         // exactly one tick's worth does not yet animate
        {step, step, 1},
        {0, 0.1f, 2},         // a long frame still animates twice at most
        {0.5f, 0, 2},
        {0, 0.02f, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "start " << c.start << " dt " << c.dt);
        play_field f;
        ASSERT_TRUE(f.ok()) << f.t.err;
        wave_draw1& live = f.draw(0);
        // Slot 8 is idle in the kanagawa opening. It has the same stored time, so a still clock
        // there is due to the wave not being live.
        wave_draw1& idle = f.draw(8);
        live.time1 = c.start;
        idle.time1 = c.start;
        const int live0 = live.cnt1, idle0 = idle.cnt1;
        f.t.frame(c.dt);
        EXPECT_EQ(live.cnt1 - live0, c.ticks);
        EXPECT_EQ(idle.cnt1, idle0);
    }
}

TEST(play_loop, the_run_ticks_at_most_twice_a_frame_and_raises_cnt) {
    play_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    const float step = 1.0f / 60.0f;
    f.t.pd().cnt = 0;
    f.t.frame(step);  // the scene's first frame: exactly one tick's worth, no tick
    EXPECT_EQ(f.t.pd().cnt, 0);
    // Now two steps are stored, which is more than one, so a single tick runs.
    f.t.frame(step);
    EXPECT_EQ(f.t.pd().cnt, 1);
    // 0.2 seconds hold twelve steps, but just two are played, so a long frame slows the run down
    // instead of making it jump.
    f.t.frame(0.2f);
    EXPECT_EQ(f.t.pd().cnt, 3);
    // Both components work under the same root object, and the waves are its children.
    EXPECT_EQ(f.pc->root, f.wc->root);
    EXPECT_EQ(f.pc->root->name, "root");
    EXPECT_EQ(f.t.rt->objects.parent_of(f.wc->waved[0].waveobj), f.pc->root);
    EXPECT_EQ(f.pc->wave_cont1, f.wc);
}

TEST(play_loop, unloading_the_scene_takes_the_waves_and_every_effect) {
    play_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.t.frame(1.0f / 30);
    const int before_play = f.t.rt->objects.live_count();
    // References are copied before the unload, because wc goes away with the scene. An obj_ref can
    // still be asked whether its object lives.
    std::vector<obj_ref> waves;
    for (auto& w : f.wc->waved) waves.push_back(w.waveobj);
    // Waits up to 240 frames for a first splash, so that the unload meets live effects and not an
    // empty pool.
    for (int i = 0; i < 240 && f.t.anim().count_effect_type(efftype::SPLASH1) == 0; ++i) f.t.frame(1.0f / 30);
    ASSERT_GT(f.t.anim().count_effect_type(efftype::SPLASH1), 0) << "kanagawa's breaking crests throw splashes";
    EXPECT_GT(before_play, 12 * 31);
    f.t.rt->scenes.unload(*f.t.rt, "play");
    f.t.frame(1.0f / 30);
    EXPECT_FALSE(f.scene.alive());
    for (obj_ref w : waves) EXPECT_FALSE(w.alive());
    for (const effect& e : f.t.anim().effdata) EXPECT_EQ(e.type, efftype::NONE);
    // Twelve waves of more than 31 objects each have to be gone, so no slot has left its sprites
    // behind.
    EXPECT_LT(f.t.rt->objects.live_count(), before_play - 12 * 31);
}

// ---- whole runs ---------------------------------------------------------------------------------

TEST(wave_run, waves_start_move_and_end_on_every_stage) {
    for (stagename st : {kanagawa, moonlight, redfuji, night}) {
        SCOPED_TRACE(name_of(st));
        play_field f(st);
        ASSERT_TRUE(f.ok()) << f.t.err;
        f.scrolling();
        const int opening = f.wc->wave_count;
        bool first_ended = false;
        float last_wpos0 = f.wc->waved[0].wpos;
        for (int frame = 0; frame < 2400; ++frame) {
            f.t.frame(1.0f / 60);
            // Ten is a tighter limit than the twelve slots, so a change that crowds the field
            // fails here before starts are refused.
            ASSERT_LE(f.live(), 10);
            if (!first_ended) {
                // Slot 0 is watched until its first wave is over. After that a new wave may move
                // in with progress near 0, and the comparison with the old progress would no
                // longer make sense.
                if (f.wc->waved[0].num == -1) {
                    first_ended = true;
                } else {
                    ASSERT_GE(f.wc->waved[0].wpos, last_wpos0);
                    last_wpos0 = f.wc->waved[0].wpos;
                }
            }
        }
        EXPECT_TRUE(first_ended);
        EXPECT_GT(f.wc->wave_count, opening + 5);
        EXPECT_GT(f.t.pd().cnt_sc_start, 2000);
        for (const std::string& l : f.t.rt->log.history()) EXPECT_NE(l, "波が生成できず");
        // numbers only grow: a younger wave stands deeper
        for (auto& a : f.wc->waved)
            for (auto& b : f.wc->waved)
                if (a.active && b.active && a.num < b.num) {
                    // A strict order in depth means that no two live waves share a z, so it is
                    // settled which of them covers the other.
                    EXPECT_LT(a.waveobj->local_position.z, b.waveobj->local_position.z);
                }
    }
}

TEST(wave_run, same_seed_same_waves) {
    auto run = [](uint64_t seed) {
        auto f = std::make_unique<play_field>(redfuji, seed);
        f->scrolling();
        for (int i = 0; i < 700; ++i) f->t.frame(1.0f / 60);
        return f;
    };
    auto a = run(9), b = run(9), c = run(10);
    ASSERT_TRUE(a->ok() && b->ok() && c->ok());
    bool differs = false;
    for (int i = 0; i < wave_controler::W_ALOT; ++i) {
        SCOPED_TRACE(i);
        const wave_info &wa = a->wc->waved[i], &wb = b->wc->waved[i];
        EXPECT_EQ(wa.num, wb.num);
        EXPECT_EQ(wa.active, wb.active);
        EXPECT_EQ(wa.wpos, wb.wpos);
        EXPECT_EQ(wa.base_y, wb.base_y);
        EXPECT_EQ(a->draw(i).cnt1, b->draw(i).cnt1);
        // Compares bytes, which is stricter than comparing numbers: even the sign of a zero has to
        // agree.
        EXPECT_EQ(0, std::memcmp(a->draw(i).surface.data(), b->draw(i).surface.data(),
                                 a->draw(i).surface.size() * sizeof(Vector2)));
        // One differing slot is enough. The first wave starts its clock at 120 whatever the seed,
        // so not all the slots can be asked to differ.
        differs |= a->draw(i).cnt1 != c->draw(i).cnt1;
    }
    EXPECT_TRUE(differs) << "another seed gives the surfaces other phases";
}

// ---- the simulator's view -------------------------------------------------------------------------

std::vector<nlohmann::json> sim_trace(stagename st, int ticks, uint64_t seed, std::string* raw = nullptr) {
    game_options o;
    o.has_stage = true;
    o.stage = st;
    o.ticks = ticks;
    o.seed = seed;
    o.asset_dir = KELPORA_ASSET_DIR;
    std::ostringstream trace;
    sim_summary s;
    std::string err;
    // An expect, since a gtest assert can only stand in a function that returns void. After a
    // failure the lines simply come out short or empty.
    EXPECT_TRUE(run_sim(o, &trace, s, err)) << err;
    if (raw) *raw = trace.str();
    std::vector<nlohmann::json> lines;
    std::istringstream in(trace.str());
    std::string l;
    while (std::getline(in, l)) lines.push_back(nlohmann::json::parse(l));
    return lines;
}

TEST(wave_sim, the_play_scene_shows_its_opening_and_holds_it_while_no_one_climbs) {
    struct sim_case {
        stagename stage;
        int opening;
        float first_wpos;
    };
    for (auto c : {sim_case{kanagawa, 4, 0.45f}, sim_case{moonlight, 4, 0.45f}, sim_case{redfuji, 5, 0.6f},
                   sim_case{night, 5, 0.6f}}) {
        SCOPED_TRACE(name_of(c.stage));
        // 120 ticks are enough to catch slow movement: had the field crept at only 0.00001 a tick,
        // progress would be off by more than the float comparison allows.
        auto lines = sim_trace(c.stage, 120, 3);
        ASSERT_EQ(lines.size(), 120u);
        // tick 1 changes the mode, tick 2 loads the scene
        EXPECT_FALSE(lines[0].contains("waves"));
        int seen = 0;
        for (size_t k = 1; k < lines.size(); ++k) {
            const auto& w = lines[k]["waves"];
            // The brackets add a null for a missing key, so a tick without wave data shows up here
            // as not being an object. The assert stops before its fields are read.
            ASSERT_TRUE(w.is_object()) << "tick " << k + 1;
            ++seen;
            ASSERT_EQ(w["waved"].size(), 12u);
            EXPECT_EQ(w["wave_count"], c.opening);
            EXPECT_EQ(w["wave_table_count"], c.opening);
            // the surfer has not left the first wave: the field stands still
            EXPECT_EQ(w["speed_now"], 0);
            int active = 0;
            for (const auto& s : w["waved"]) active += s["active"].get<bool>();
            EXPECT_EQ(active, c.opening);
            EXPECT_FLOAT_EQ(w["waved"][0]["wpos"].get<float>(), c.first_wpos);
            EXPECT_EQ(w["waved"][0]["flip"], 1);
            EXPECT_EQ(w["waved"][1]["flip"], -1);
            EXPECT_EQ(w["waved"][0]["num"], 0);
            if (k > 4) {
                EXPECT_LT(w["waved"][0]["base_y"].get<float>(), -120.f);  // positioned past the peak
            }
        }
        EXPECT_EQ(seen, 119);
    }
}

TEST(wave_sim, same_seed_same_trace) {
    std::string a, b;
    sim_trace(night, 200, 5, &a);
    sim_trace(night, 200, 5, &b);
    EXPECT_EQ(a, b);
    // Also pins the layout of the text: speed first, spaces after the colons, and a standing field
    // written as a bare 0.
    EXPECT_NE(a.find("\"waves\": {\"speed_now\": 0, \"nextwave_cnt\": "), std::string::npos);
}

// ---- no allocation in the tick --------------------------------------------------------------------

TEST(no_allocation, wave_tick_and_animation_ticks) {
    play_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.scrolling();
    // Drives the parts directly instead of through a frame, so the measurement covers wave and
    // effect work and nothing else a frame does.
    auto tick = [&] {
        f.wc->framework();
        for (int i = 0; i < wave_controler::W_ALOT; ++i)
            if (f.wc->waved[i].active) f.draw(i).framework();
        f.t.anim().anim_update();
    };
    // The object slab keeps room for the most objects that ever lived at once; a long run's
    // splashes reach the pool's limit sooner or later, so let them do it once before measuring.
    for (int k = 0; k < anim_cont::EFFECT_MAX; ++k) f.t.anim().effect_set({.type = efftype::SPLASH1,
        .pos1 = {0, 0, 0}});
    f.t.anim().delete_effect_all();
    // long enough for waves to end and start
    for (int i = 0; i < 3000; ++i) tick();
    // Read before the counting starts, so the check at the end concerns the measured ticks alone.
    const int started = f.wc->wave_count;
    // Counts from here on. No trace message may be added in the loop below, because building its
    // text would allocate and be blamed on the waves.
    test::alloc_scope scope;
    for (int i = 0; i < 2000; ++i) tick();
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_GT(f.wc->wave_count, started);  // the measured ticks started waves too
}

TEST(no_allocation, twelve_live_waves_animating) {
    play_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    while (f.live() < wave_controler::W_ALOT) f.wc->wave_start(0.3f);
    for (int k = 0; k < anim_cont::EFFECT_MAX; ++k) f.t.anim().effect_set({.type = efftype::SPLASH1,
        .pos1 = {0, 0, 0}});
    f.t.anim().delete_effect_all();
    // The same work as in the measured loop, run first so that storage which grows with use has
    // reached its size.
    for (int i = 0; i < 600; ++i) {
        f.wc->framework();
        for (int k = 0; k < wave_controler::W_ALOT; ++k) f.draw(k).framework();
        f.t.anim().anim_update();
    }
    test::alloc_scope scope;
    for (int i = 0; i < 600; ++i) {
        f.wc->framework();
        for (int k = 0; k < wave_controler::W_ALOT; ++k) f.draw(k).framework();
        f.t.anim().anim_update();
    }
    EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace kw
