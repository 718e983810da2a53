// The soak (tools/soak): its checks catch what they claim on a crowded run's real state and stay
// quiet on a sound one; the memory verdict; the options; a short soak plays the cycle's turns in
// order through the title's buttons; and a fault put in at a tick ends the soak with one line that
// says what and where, a crash included.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "effects/anim_cont.h"
#include "tests/run_fixture.h"
#include "app/crowd.h"
#include "tools/soak/soak.h"

namespace kw {
namespace {

// A run on night with every wave, creature and effect slot taken, a few ticks played.
struct crowded_run : test::run_field {
    crowd c;
    crowded_run() : run_field(night) {
        // When the field could not be set up, the constructor leaves before it touches the wave
        // controller. A constructor cannot end a test, so the tests ask ok() themselves before
        // they use the run.
        if (!ok()) return;
        // A played tick can free slots, so the tables are topped up before each frame. The frames
        // let the game's own code work on the entries, so the checks meet state that has been
        // played.
        for (int i = 0; i < 5; ++i) {
            c.fill(*wc, t.anim());
            t.frame();
        }
        // No frame follows this last fill: what the fifth tick freed is taken again, and the tests
        // start from full tables.
        c.fill(*wc, t.anim());
    }
    const app& a() const { return t.a; }
};

// The counts are asserted at their maximum first. Without that, an empty report could simply mean
// that there was little to look at.
TEST(soak_checks, a_full_run_in_order_passes) {
    crowded_run r;
    ASSERT_TRUE(r.ok()) << r.t.err;
    ASSERT_EQ(live_creatures(*r.wc), creature_table::NPCMAX);
    ASSERT_EQ(live_effects(r.t.anim()), anim_cont::EFFECT_MAX);
    EXPECT_EQ(soak::check_finite(r.a()), "");
    EXPECT_EQ(soak::check_slots(r.a()), "");
}

TEST(soak_checks, a_non_finite_number_is_named) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct finite_case {
        const char* report;  // the start of the report
        std::function<float&(crowded_run&)> field;
    };
    // Takes the first creature that has a display object, since which slots have one is not fixed
    // here. The lambda must return a reference in any case, so after marking the test as failed it
    // hands back an unrelated but valid float.
    auto first_creature_object = [](crowded_run& r) -> float& {
        for (npc_info& c : r.wc->creatures.npc)
            if (game_object* g = c.obj.get()) return g->local_rotation.z;
        ADD_FAILURE() << "no creature with a display object";
        return r.pd().fade_alpha;
    };
    // Each lambda returns the number itself, so the loop can overwrite it and put it back. The
    // expected texts stop where details such as an object's path begin.
    const finite_case cases[] = {
        {"non-finite pdata.ch_spd.y", [](crowded_run& r) -> float& { return r.pd().ch_spd.y; }},
        {"non-finite pdata.touch_pos_now[2].x", [](crowded_run& r) -> float& { return r.pd().touch_pos_now[2].x; }},
        {"non-finite waves.speed_now", [](crowded_run& r) -> float& { return r.wc->speed_now; }},
        {"non-finite wave slot 4 wpos", [](crowded_run& r) -> float& { return r.wc->waved[4].wpos; }},
        {"non-finite creature slot 17 (", [](crowded_run& r) -> float& { return r.wc->creatures.npc[17].dy; }},
        {"non-finite effect slot 200 (", [](crowded_run& r) -> float& { return r.t.anim().effdata[200].scale; }},
        {"non-finite camera.half_height", [](crowded_run& r) -> float& { return r.t.rt->main_camera.half_height; }},
        {"non-finite object /", first_creature_object},
        {"non-finite object /", [](crowded_run& r) -> float& {
             return r.t.rt->objects.find_child(r.scene, "play_controler")->local_scale.x;
         }},
        {"non-finite object /", [](crowded_run& r) -> float& { return r.draw(6).owner->mesh->vertices.at(10).y; }},
    };
    // One run serves all the cases, which works only because each value is restored before the
    // next one is spoiled.
    crowded_run r;
    ASSERT_TRUE(r.ok()) << r.t.err;
    for (const finite_case& c : cases)
        for (float v : {nan, inf, -inf}) {
            SCOPED_TRACE(std::string(c.report) + " " + std::to_string(v));
            float& f = c.field(r);
            const float kept = f;
            f = v;
            const std::string report = soak::check_finite(r.a());
            // rfind with position 0 can match only at the very start, so this asks whether the
            // report begins with the expected text and leaves the rest open.
            EXPECT_EQ(report.rfind(c.report, 0), 0u) << report;
            EXPECT_EQ(soak::check_slots(r.a()), "") << "a number is no slot";
            // With the number put back, the check must fall silent again. This also proves that
            // the next report comes from its own case and not from a leftover.
            f = kept;
            EXPECT_EQ(soak::check_finite(r.a()), "");
        }
}

TEST(soak_checks, slot_bookkeeping_out_of_bounds_is_named) {
    struct slot_case {
        const char* report;
        std::function<void(crowded_run&)> spoil;
        soak::slot_limits limits;
    };
    // The rows sit just outside the valid range on either side, such as end_num 240 and -1 for
    // slots 0..239. Rows with empty braces use the default limits; the others give waves,
    // creatures and effects in that order.
    const slot_case cases[] = {
        {"the effect pool's last slot end_num is 240, outside 0..239",
         [](crowded_run& r) { r.t.anim().end_num = anim_cont::EFFECT_MAX; }, {}},
        {"the effect pool's last slot end_num is -1", [](crowded_run& r) { r.t.anim().end_num = -1; }, {}},
        {"effect slot 9 holds kind 45, which does not exist",
         [](crowded_run& r) { r.t.anim().effdata[9].type = static_cast<efftype>(EFFTYPE_COUNT); }, {}},
        {"creature slot 3 holds kind -2, which does not exist",
         [](crowded_run& r) { r.wc->creatures.npc[3].type = static_cast<npctype>(-2); }, {}},
        {"creature slot 5 (", [](crowded_run& r) { r.wc->creatures.npc[5].wave_array_num = 12; }, {}},
        {"creature slot 6 (", [](crowded_run& r) { r.wc->creatures.npc[6].wave_array_num = -1; }, {}},
        {"creature slot 7 (", [](crowded_run& r) { r.wc->creatures.npc[7].parent_npc = 80; }, {}},
        {"creature slot 8 (", [](crowded_run& r) { r.wc->creatures.npc[8].parent_npc = -2; }, {}},
        // full tables held to smaller limits: the counts themselves
        {"12 live wave slots, over the limit of 11", [](crowded_run&) {}, {11, 80, 240}},
        {"80 live creature slots, over the limit of 79", [](crowded_run&) {}, {12, 79, 240}},
        {"240 live effect slots, over the limit of 239", [](crowded_run&) {}, {12, 80, 239}},
    };
    for (const slot_case& c : cases) {
        SCOPED_TRACE(c.report);
        // Unlike the number cases, spoil has no undo, so every case gets a run of its own.
        crowded_run r;
        ASSERT_TRUE(r.ok()) << r.t.err;
        c.spoil(r);
        const std::string report = soak::check_slots(r.a(), c.limits);
        EXPECT_EQ(report.rfind(c.report, 0), 0u) << report;
    }
}

TEST(soak_checks, memory_is_judged_against_the_first_cycle_with_its_allowance) {
    struct rss_case {
        int64_t cycle_kb, end_kb;
        bool judged, grew;
    };
    // The allowance is the larger of 2048 KB and a quarter of the first cycle's size. For 6600 the
    // quarter is only 1650, so 2048 decides; for 100000 it is 25000, so growing by 24000 passes
    // and by 26000 does not.
    const rss_case cases[] = {
        {0, 9000, false, false},             // no complete cycle
        {6600, 6600, true, false},           // steady
        {6600, 6000, true, false},           // smaller
        {6600, 6600 + 2048, true, false},    // at the 2 MiB allowance
        {6600, 6600 + 2049, true, true},     // past it
        {6600, 60000, true, true},           // a leak
        {100000, 124000, true, false},       // a larger game: a quarter of its size
        {100000, 126000, true, true},
    };
    for (const rss_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cycle_kb) + " -> " + std::to_string(c.end_kb));
        const soak::rss_verdict v = soak::judge_rss(c.cycle_kb, c.end_kb);
        EXPECT_EQ(v.judged, c.judged);
        EXPECT_EQ(v.grew, c.grew);
    }
    EXPECT_GT(soak::resident_kb(), 1024) << "this process's own size";
}

TEST(soak_options, good_and_bad_command_lines) {
    struct option_case {
        std::vector<std::string> args;
        bool ok;
        const char* error;  // the start of the one line
    };
    // The value nan has its own row because every ordering comparison with it is false, so a plain
    // range test can let it through. The row 2h checks that text after a number is refused, and
    // crash:0 that tick 0 is.
    const option_case cases[] = {
        {{}, true, ""},
        {{"--hours", "0.5", "--seed", "7"}, true, ""},
        {{"--inject", "nan:100"}, true, ""},
        {{"--hours"}, false, "--hours needs a value"},
        {{"--hours", "0"}, false, "--hours must be"},
        {{"--hours", "-1"}, false, "--hours must be"},
        {{"--hours", "nan"}, false, "--hours must be"},
        {{"--hours", "2h"}, false, "--hours must be"},
        {{"--hours", "20000"}, false, "--hours must be"},
        {{"--seed", "-3"}, false, "--seed must be"},
        {{"--inject", "nan"}, false, "--inject must be"},
        {{"--inject", "fire:10"}, false, "--inject must be"},
        {{"--inject", "crash:0"}, false, "--inject must be"},
        {{"--stage", "night"}, false, "unknown option \"--stage\""},
    };
    for (const option_case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        soak::options o;
        std::string err;
        EXPECT_EQ(soak::parse_options(c.args, o, err), c.ok);
        if (!c.ok) {
            // The message is looked at only for refused lines, and it must stay on one line.
            EXPECT_EQ(err.rfind(c.error, 0), 0u) << err;
            EXPECT_EQ(err.find('\n'), std::string::npos);
        }
    }
    soak::options o;
    std::string err;
    // The part before the colon picks the fault and the part after it the tick.
    ASSERT_TRUE(soak::parse_options({"--hours", "0.5", "--inject", "slots:4000"}, o, err));
    EXPECT_DOUBLE_EQ(o.hours, 0.5);
    EXPECT_EQ(o.inject, soak::fault::slots);
    EXPECT_EQ(o.inject_tick, 4000);
}

// Only the length and the asset folder are set. The other options keep their defaults, and a test
// that wants a fault adds it to the result.
soak::options short_soak(double hours) {
    soak::options o;
    o.hours = hours;
    o.asset_dir = KELPORA_ASSET_DIR;
    return o;
}

// A quarter of an hour is about six runs: kanagawa with each of the five surfers, then moonlight.
TEST(soak_run, the_turns_come_in_order_through_the_title_and_each_run_ends_and_restarts) {
    soak::summary s;
    std::string err;
    // The return value only says that the soak could be carried out. A soak that finds a fault
    // returns true as well, with s.ok false and the reason in s.failure, so both are checked.
    ASSERT_TRUE(soak::run_soak(short_soak(0.25), s, err)) << err;
    EXPECT_TRUE(s.ok) << s.failure;
    // 0.25 h x 3600 s x 60 ticks makes 54000. The upper bound leaves 40 seconds of ticks for
    // winding up.
    EXPECT_GE(s.ticks, int64_t{54000});
    EXPECT_LT(s.ticks, int64_t{54000 + 40 * 60}) << "the last run is left at once when the time is up";
    EXPECT_GE(s.runs, 4);
    // Turns are played in order and once each, so the first s.runs entries hold 1 and the rest 0.
    // A skipped or repeated turn breaks the pattern.
    for (int64_t k = 0; k < soak::RUNS_PER_CYCLE; ++k)
        EXPECT_EQ(s.played[static_cast<size_t>(k)], k < s.runs ? 1 : 0) << "turn " << k;
    // Without a complete cycle there is no size to compare with, so memory goes unjudged, although
    // both readings were taken.
    EXPECT_EQ(s.cycles, 0);
    EXPECT_FALSE(s.memory.judged);
    EXPECT_GT(s.rss_start_kb, 0);
    EXPECT_GT(s.rss_end_kb, 0);
}

TEST(soak_run, a_fault_ends_the_soak_with_what_and_where) {
    struct fault_case {
        soak::fault f;
        int64_t tick;
        const char* line;
    };
    // The first row strikes while the title is still up, the others during run 1, because the line
    // names the place differently. The texts end before the run's own tick, which depends on how
    // long the title took.
    const fault_case cases[] = {
        {soak::fault::nan, 90, "soak: non-finite pdata.ch_spd.y (nan) at the title before the first run, tick 90"},
        {soak::fault::nan, 3000, "soak: non-finite pdata.ch_spd.y (nan) at kanagawa, character 0, tick 3000 (run 1, its tick "},
        {soak::fault::slots, 2500,
         "soak: the effect pool's last slot end_num is 240, outside 0..239 at kanagawa, character 0, tick 2500 (run 1, "},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.line);
        // One hour is 216000 ticks, far past every injected tick, so only the fault can end the
        // soak this early.
        soak::options o = short_soak(1);
        o.inject = c.f;
        o.inject_tick = c.tick;
        soak::summary s;
        std::string err;
        ASSERT_TRUE(soak::run_soak(o, s, err)) << err;
        EXPECT_FALSE(s.ok);
        EXPECT_EQ(s.failure.rfind(c.line, 0), 0u) << s.failure;
        EXPECT_EQ(s.ticks, c.tick) << "it stops at the tick it was found";
    }
}

TEST(soak_run, a_crash_prints_its_line_and_fails_the_process) {
    // The crash takes its whole process down, so the tool runs as a child. Only standard output is
    // captured, which means the line has to be printed there.
    const std::string command =
        std::string(KELPORA_SOAK_PATH) + " --assets " + KELPORA_ASSET_DIR + " --inject crash:300 2>/dev/null";
    FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    // The pipe is read to its end before pclose, so the child cannot get stuck on a full pipe
    // while its exit is being waited for.
    char buf[512];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    // The status belongs to the shell that popen starts. A shell that waited for the tool turns
    // the signal into an exit code, 128 + 11 = 139 for SIGSEGV on Linux, so a non-zero exit counts
    // too.
    const int status = ::pclose(p);
    // killed by the signal, or made to exit non-zero by a sanitizer's handler after the line
    EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0)) << status;
    EXPECT_NE(out.find("soak: crash (SIGSEGV) at kanagawa, character 0, tick 300 (run 1, its tick "), std::string::npos)
        << out;
}

}  // namespace
}  // namespace kw
