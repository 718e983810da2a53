// The simulator's interface: options, input script, trace, determinism.
#include <sstream>

#include <set>

#include "creatures/npc.h"
#include "effects/anim_cont.h"
#include "tests/run_fixture.h"
#include "tests/test_app.h"
#include "tools/sim/crowd.h"
#include "tools/sim/sim.h"

namespace kw {
namespace {

int run(const std::vector<std::string>& args, std::string& out, std::string& errs) {
    std::ostringstream o, e;
    int rc = sim_main(args, o, e);
    out = o.str();
    errs = e.str();
    return rc;
}

std::string write_file(const test::temp_folder& dir, const std::string& name, const std::string& text) {
    std::string p = dir.path + "/" + name;
    FILE* f = std::fopen(p.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return p;
}

TEST(sim_options, bad_input_stops_with_one_line_and_code_2) {
    test::temp_folder dir;
    struct bad_case {
        const char* name;
        std::vector<std::string> args;
        const char* mentions;
    };
    const bad_case cases[] = {
        {"unknown_option", {"--fast"}, "--fast"},
        {"stage_name", {"--stage", "osaka"}, "--stage"},
        {"character_range", {"--character", "5"}, "--character"},
        {"character_not_number", {"--character", "two"}, "--character"},
        {"ticks_zero", {"--ticks", "0"}, "--ticks"},
        {"ticks_trailing", {"--ticks", "10x"}, "--ticks"},
        {"seed_negative", {"--seed", "-1"}, "--seed"},
        {"screen_shape", {"--screen", "1080"}, "--screen"},
        {"screen_tiny", {"--screen", "10x10"}, "--screen"},
        {"frame_dt_zero", {"--frame-dt", "0"}, "--frame-dt"},
        {"frame_dt_nan", {"--frame-dt", "nan"}, "--frame-dt"},
        {"lang_shell", {"--lang", "en;rm"}, "--lang"},
        {"missing_value", {"--ticks"}, "--ticks"},
        {"input_missing", {"--input", "/nonexistent/x.jsonl"}, "--input"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out, errs;
        EXPECT_EQ(run(c.args, out, errs), 2);
        EXPECT_NE(errs.find(c.mentions), std::string::npos) << errs;
        EXPECT_EQ(std::count(errs.begin(), errs.end(), '\n'), 1) << errs;
        EXPECT_TRUE(out.empty());
    }
}

TEST(sim_input, malformed_lines_are_named) {
    struct input_case {
        const char* name;
        const char* text;
        const char* mentions;
    };
    const input_case cases[] = {
        {"not_json", "{\"tick\": 1, \"touch\": \"began\", \"x\": 1,\n", "line 1"},
        {"no_tick", "{\"touch\": \"began\", \"x\": 1, \"y\": 2}\n", "tick"},
        {"tick_zero", "{\"tick\": 0, \"touch\": \"began\", \"x\": 1, \"y\": 2}\n", "tick"},
        {"bad_phase", "{\"tick\": 3, \"touch\": \"pressed\", \"x\": 1, \"y\": 2}\n", "touch"},
        {"touch_without_y", "{\"tick\": 3, \"touch\": \"began\", \"x\": 1}\n", "\"y\""},
        {"two_kinds", "{\"tick\": 3, \"touch\": \"began\", \"x\": 1, \"y\": 1, \"press\": \"a\"}\n", "exactly one"},
        {"unknown_key", "{\"tick\": 3, \"background\": true, \"loud\": 1}\n", "loud"},
        {"second_line", "{\"tick\": 3, \"background\": true}\n[1, 2]\n", "line 2"},
        {"arg_not_int", "{\"tick\": 3, \"press\": \"push_ok\", \"arg\": \"2\"}\n", "arg"},
        {"two_touches_one_tick",
         "{\"tick\": 3, \"touch\": \"began\", \"x\": 1, \"y\": 1}\n{\"tick\": 3, \"touch\": \"moved\", \"x\": 1, \"y\": 5}\n",
         "two touch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<sim_event> ev;
        std::string err;
        EXPECT_FALSE(parse_sim_input(c.text, ev, err));
        EXPECT_NE(err.find(c.mentions), std::string::npos) << err;
    }
    std::vector<sim_event> ev;
    std::string err;
    ASSERT_TRUE(parse_sim_input("\n{\"tick\": 9, \"background\": false}\n{\"tick\": 2, \"press\": \"push_play_start\", "
                                "\"arg\": 2}\n",
                                ev, err))
        << err;
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].tick, 2);  // sorted by tick
    EXPECT_EQ(ev[0].arg, 2);
}

TEST(sim_trace, same_options_same_bytes) {
    test::temp_folder dir;
    std::string input = write_file(dir, "in.jsonl",
                                   "{\"tick\": 5, \"touch\": \"began\", \"x\": 0, \"y\": -100}\n"
                                   "{\"tick\": 7, \"touch\": \"moved\", \"x\": 80, \"y\": -60}\n"
                                   "{\"tick\": 9, \"touch\": \"ended\", \"x\": 140, \"y\": -60}\n"
                                   "{\"tick\": 20, \"background\": true}\n");
    std::vector<std::string> args = {"--stage", "redfuji", "--ticks", "90", "--seed", "42", "--input", input,
                                     "--trace", "-", "--frame-dt", "0.021"};
    std::string a, b, e1, e2;
    ASSERT_EQ(run(args, a, e1), 0) << e1;
    ASSERT_EQ(run(args, b, e2), 0) << e2;
    EXPECT_EQ(a, b);
    // one line per tick plus the summary
    EXPECT_EQ(std::count(a.begin(), a.end(), '\n'), 91);
    EXPECT_NE(a.find("\"tick\": 90,"), std::string::npos);
    EXPECT_NE(a.find("{\"summary\": {\"stage\": \"redfuji\", \"ticks\": 90"), std::string::npos);
}

TEST(sim_trace, stage_enters_the_run_through_the_title_request) {
    sim_options o;
    std::string err;
    ASSERT_TRUE(parse_sim_options({"--stage", "night", "--ticks", "3"}, o, err)) << err;
    std::ostringstream trace;
    sim_summary s;
    ASSERT_TRUE(run_sim(o, &trace, s, err)) << err;
    std::string t = trace.str();
    std::istringstream lines(t);
    std::string l1, l2, l3;
    std::getline(lines, l1);
    std::getline(lines, l2);
    std::getline(lines, l3);
    // tick 1: the title's first tick sees the request and the mode changes
    EXPECT_NE(l1.find("\"mode_now\": \"PLAY1\""), std::string::npos);
    // tick 2: the run's first tick resets the controls and sets the surfer to START
    EXPECT_NE(l2.find("\"pstatus\": \"START\""), std::string::npos);
    EXPECT_NE(l2.find("\"stage\": \"night\""), std::string::npos);
    EXPECT_EQ(s.stage, night);
}

TEST(sim_trace, start_up_log_and_background_save_appear) {
    test::temp_folder dir;
    std::string input = write_file(dir, "in.jsonl", "{\"tick\": 4, \"background\": true}\n{\"tick\": 6, \"press\": \"push_nothing\"}\n");
    sim_options o;
    std::string err;
    ASSERT_TRUE(parse_sim_options({"--ticks", "8", "--input", input, "--data-dir", dir.path + "/data"}, o, err)) << err;
    std::ostringstream trace;
    sim_summary s;
    ASSERT_TRUE(run_sim(o, &trace, s, err)) << err;
    std::string t = trace.str();
    std::vector<std::string> lines;
    std::istringstream in(t);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_NE(lines[0].find("セーブファイルがありません"), std::string::npos);
    EXPECT_NE(lines[3].find("バックグランドに移行"), std::string::npos);
    EXPECT_NE(lines[5].find("no live button handler: push_nothing"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir.path + "/data/save01"));
}

TEST(sim_trace, finger_reaches_the_touch_reader) {
    test::temp_folder dir;
    std::string input = write_file(dir, "in.jsonl",
                                   "{\"tick\": 3, \"touch\": \"began\", \"x\": 0, \"y\": -200}\n"
                                   "{\"tick\": 5, \"touch\": \"moved\", \"x\": 0, \"y\": -150}\n");
    sim_options o;
    std::string err;
    ASSERT_TRUE(parse_sim_options({"--ticks", "7", "--input", input}, o, err)) << err;
    std::ostringstream trace;
    sim_summary s;
    ASSERT_TRUE(run_sim(o, &trace, s, err)) << err;
    std::vector<std::string> lines;
    std::istringstream in(trace.str());
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_GE(lines.size(), 7u);
    EXPECT_NE(lines[2].find("\"touch_alot\": 1"), std::string::npos);
    EXPECT_NE(lines[4].find("\"cont_up\": true"), std::string::npos);
    // held still afterwards: still touching
    EXPECT_NE(lines[6].find("\"touch_alot\": 1"), std::string::npos);
}

TEST(sim_crowd, every_slot_is_filled_and_topped_up_again) {
    sim_options o;
    std::string err;
    ASSERT_TRUE(parse_sim_options({"--crowd", "--stage", "night"}, o, err)) << err;
    EXPECT_TRUE(o.crowd);

    test::run_field f(night);
    ASSERT_TRUE(f.ok());
    anim_cont& ac = *f.t.a.anim;
    auto waves = [&] {
        int n = 0;
        for (const wave_info& w : f.wc->waved) n += w.active;
        return n;
    };
    f.pd().pstatus = player_status::ONWAVE;
    crowd c;
    c.fill(*f.t.rt, f.t.a);
    EXPECT_EQ(waves(), wave_controler::W_ALOT);
    EXPECT_EQ(live_creatures(*f.wc), creature_table::NPCMAX);
    EXPECT_EQ(live_effects(ac), anim_cont::EFFECT_MAX);
    std::set<npctype> kinds;
    for (const npc_info& n : f.wc->creatures.npc) kinds.insert(n.type);
    EXPECT_GE(kinds.size(), 12u) << "creatures of every family";

    // what was caught, ended or left is made again at the next fill
    for (int i = 0; i < 120; ++i) f.t.rt->frame(1.f / 60);
    ASSERT_LT(live_effects(ac), anim_cont::EFFECT_MAX) << "some effects ended";
    ASSERT_NE(f.pd().pstatus, player_status::RESULT);
    c.fill(*f.t.rt, f.t.a);
    EXPECT_EQ(waves(), wave_controler::W_ALOT);
    EXPECT_EQ(live_creatures(*f.wc), creature_table::NPCMAX);
    EXPECT_EQ(live_effects(ac), anim_cont::EFFECT_MAX);

    // a run at its result is left as it is
    f.load(night);
    f.pd().pstatus = player_status::RESULT;
    const int creatures = live_creatures(*f.wc), effects = live_effects(ac), live_waves = waves();
    c.fill(*f.t.rt, f.t.a);
    EXPECT_EQ(live_creatures(*f.wc), creatures);
    EXPECT_EQ(live_effects(ac), effects);
    EXPECT_EQ(waves(), live_waves);
}

}  // namespace
}  // namespace kw
