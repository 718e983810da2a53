// The simulator's interface: options, input script, trace, determinism.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <sstream>

#include "creatures/npc.h"
#include "effects/anim_cont.h"
#include "tests/run_fixture.h"
#include "tests/test_app.h"
#include "app/crowd.h"
#include "app/sim.h"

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

// A file of the given size that takes no room on the disk (all NUL bytes).
std::string sparse_file(const test::temp_folder& dir, const std::string& name, uint64_t size) {
    std::string p = dir.path + "/" + name;
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_GE(fd, 0) << p;
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
    return p;
}

TEST(sim_options, bad_input_stops_with_one_line_and_code_2) {
    test::temp_folder dir;
    const std::string fifo = dir.path + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string too_big = sparse_file(dir, "big.jsonl", SIM_INPUT_MAX_BYTES + 1);
    const std::string nul = write_file(dir, "nul.jsonl", std::string("{\"tick\": 1, \"background\": true}\0x\n", 35));
    const std::string twice = write_file(dir, "twice.jsonl", "{\"tick\": 1, \"tick\": 9, \"background\": true}\n");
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
        {"frame_dt_below_a_millisecond", {"--frame-dt", "0.0009"}, "--frame-dt"},
        {"frame_dt_tiny", {"--frame-dt", "1e-7"}, "--frame-dt"},
        // a double above 0 that is 0 as the float the game steps with
        {"frame_dt_float_zero", {"--frame-dt", "1e-300"}, "--frame-dt"},
        {"frame_dt_double_underflow", {"--frame-dt", "1e-400"}, "--frame-dt"},
        // the nearest float is above 1
        {"frame_dt_float_above_one", {"--frame-dt", "1.0000001"}, "--frame-dt"},
        {"frame_dt_beyond_float", {"--frame-dt", "1e300"}, "--frame-dt"},
        {"frame_dt_negative", {"--frame-dt", "-0.01"}, "--frame-dt"},
        {"lang_shell", {"--lang", "en;rm"}, "--lang"},
        {"missing_value", {"--ticks"}, "--ticks"},
        {"input_missing", {"--input", "/nonexistent/x.jsonl"}, "--input"},
        // the script must be a regular file: nothing else is read, and a FIFO's open must not wait
        {"input_folder", {"--input", dir.path}, "folder"},
        {"input_fifo", {"--input", fifo}, "pipe"},
        {"input_endless_device", {"--input", "/dev/zero"}, "device"},
        {"input_empty_device", {"--input", "/dev/null"}, "device"},
        {"input_too_large", {"--input", too_big}, "64 MiB"},
        // the script's own faults reach the command line with the file and the line
        {"input_nul", {"--input", nul}, "line 1: a NUL byte"},
        {"input_key_twice", {"--input", twice}, "line 1: the key \"tick\""},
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

TEST(sim_options, frame_dt_is_judged_as_the_float_the_game_steps_with) {
    struct dt_case {
        const char* text;
        float dt;  // as the game sees it
    };
    const dt_case cases[] = {
        {"0.001", 0.001f},
        {"1", 1.0f},
        {"0.0166667", 0.0166667f},
        // below 1/1000 as a double, exactly the float of 1/1000 once converted
        {"0.00099999999999", 0.001f},
        // above 1 as a double, 1 as a float
        {"1.00000001", 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        game_options o;
        std::string err;
        ASSERT_TRUE(parse_options(frontend::sim, {"--frame-dt", c.text}, o, err)) << err;
        EXPECT_EQ(static_cast<float>(o.frame_dt), c.dt);
    }
    // options made in code are held to the same range
    game_options o;
    std::string err;
    ASSERT_TRUE(parse_options(frontend::sim, {"--ticks", "2"}, o, err)) << err;
    o.frame_dt = 1e-300;
    sim_summary s;
    EXPECT_FALSE(run_sim(o, nullptr, s, err));
    EXPECT_NE(err.find("--frame-dt"), std::string::npos) << err;
}

TEST(sim_trace, the_shortest_frame_reaches_every_tick) {
    // 1/1000 s a frame: 17 frames a tick, 1700 for the run, all of them stepping the game on
    game_options o;
    std::string err;
    ASSERT_TRUE(parse_options(frontend::sim, {"--frame-dt", "0.001", "--ticks", "100", "--stage", "kanagawa"}, o, err)) << err;
    std::ostringstream trace;
    sim_summary s;
    ASSERT_TRUE(run_sim(o, &trace, s, err)) << err;
    EXPECT_EQ(s.ticks, 100);
    const std::string t = trace.str();
    EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 100);
}

TEST(sim_input, only_a_regular_file_up_to_the_limit_is_read) {
    test::temp_folder dir;
    const std::string text = "{\"tick\": 2, \"background\": true}\n";
    const std::string plain = write_file(dir, "in.jsonl", text);
    std::string got, err;
    ASSERT_TRUE(read_sim_input(plain, got, err)) << err;
    EXPECT_EQ(got, text);

    // through a link, the file it names
    const std::string link = dir.path + "/link.jsonl";
    ASSERT_EQ(::symlink(plain.c_str(), link.c_str()), 0);
    ASSERT_TRUE(read_sim_input(link, got, err)) << err;
    EXPECT_EQ(got, text);

    // an empty file is an empty script
    ASSERT_TRUE(read_sim_input(write_file(dir, "empty.jsonl", ""), got, err)) << err;
    EXPECT_TRUE(got.empty());

    // exactly the limit is read whole; one byte more is refused
    ASSERT_TRUE(read_sim_input(sparse_file(dir, "limit.jsonl", SIM_INPUT_MAX_BYTES), got, err)) << err;
    EXPECT_EQ(got.size(), SIM_INPUT_MAX_BYTES);
    EXPECT_FALSE(read_sim_input(sparse_file(dir, "over.jsonl", SIM_INPUT_MAX_BYTES + 1), got, err));
    EXPECT_NE(err.find("over.jsonl: larger than 64 MiB"), std::string::npos) << err;
    EXPECT_TRUE(got.empty());

    // a file whose size says 0 but which has content (as those of /proc do) is read to its end,
    // and its length is held to the limit as it is read
    const std::string listed = "/proc/filesystems";
    if (std::filesystem::exists(listed)) {
        ASSERT_EQ(std::filesystem::file_size(listed), 0u);
        ASSERT_TRUE(read_sim_input(listed, got, err)) << err;
        EXPECT_NE(got.find("proc"), std::string::npos);
        const size_t whole = got.size();
        ASSERT_GT(whole, 20u);
        ASSERT_TRUE(read_sim_input(listed, got, err, whole)) << err;
        EXPECT_EQ(got.size(), whole);
        EXPECT_FALSE(read_sim_input(listed, got, err, 10));
        EXPECT_NE(err.find(listed + ": larger than 10 bytes"), std::string::npos) << err;
        EXPECT_TRUE(got.empty());
    }
}

TEST(sim_input, malformed_lines_are_named) {
    using namespace std::string_literals;
    struct input_case {
        const char* name;
        std::string text;
        std::vector<std::string> mentions;
    };
    const input_case cases[] = {
        {"not_json", "{\"tick\": 1, \"touch\": \"began\", \"x\": 1,\n", {"line 1"}},
        {"no_tick", "{\"touch\": \"began\", \"x\": 1, \"y\": 2}\n", {"tick"}},
        {"tick_zero", "{\"tick\": 0, \"touch\": \"began\", \"x\": 1, \"y\": 2}\n", {"tick"}},
        {"bad_phase", "{\"tick\": 3, \"touch\": \"pressed\", \"x\": 1, \"y\": 2}\n", {"touch"}},
        {"touch_without_y", "{\"tick\": 3, \"touch\": \"began\", \"x\": 1}\n", {"\"y\""}},
        {"two_kinds", "{\"tick\": 3, \"touch\": \"began\", \"x\": 1, \"y\": 1, \"press\": \"a\"}\n", {"exactly one"}},
        {"unknown_key", "{\"tick\": 3, \"background\": true, \"loud\": 1}\n", {"loud"}},
        {"second_line", "{\"tick\": 3, \"background\": true}\n[1, 2]\n", {"line 2"}},
        {"arg_not_int", "{\"tick\": 3, \"press\": \"push_ok\", \"arg\": \"2\"}\n", {"arg"}},
        {"two_touches_one_tick",
         "{\"tick\": 3, \"touch\": \"began\", \"x\": 1, \"y\": 1}\n{\"tick\": 3, \"touch\": \"moved\", \"x\": 1, \"y\": 5}\n",
         {"line 2: two touch", "tick 3", "line 1"}},
        // apart in the file, and after the same tick's other lines
        {"two_touches_far_apart",
         "{\"tick\": 7, \"touch\": \"began\", \"x\": 1, \"y\": 1}\n{\"tick\": 7, \"background\": true}\n"
         "{\"tick\": 2, \"touch\": \"began\", \"x\": 1, \"y\": 1}\n{\"tick\": 7, \"touch\": \"ended\", \"x\": 1, \"y\": 1}\n",
         {"line 4: two touch", "tick 7", "line 1"}},
        // the JSON reader ends a line at a NUL; what follows must not go unseen
        {"nul_after_object", "{\"tick\": 3, \"background\": true}\0{\"tick\": 4}\n"s, {"line 1: a NUL byte at column 32"}},
        {"nul_in_a_string", "{\"tick\": 3, \"press\": \"push\0ok\"}\n"s, {"line 1: a NUL"}},
        {"nul_alone", "{\"tick\": 3, \"background\": true}\n\0\n"s, {"line 2: a NUL"}},
        {"nul_before_cr", "{\"tick\": 3, \"background\": true}\0\r\n"s, {"line 1: a NUL"}},
        // the reader would keep one of the two values without a word
        {"tick_twice", "{\"tick\": 3, \"tick\": 900, \"background\": true}\n", {"line 1", "\"tick\" appears twice"}},
        {"x_twice", "{\"tick\": 3, \"background\": false}\n{\"tick\": 4, \"touch\": \"began\", \"x\": 1, \"x\": 2, \"y\": 0}\n",
         {"line 2", "\"x\" appears twice"}},
        {"phase_twice", "{\"tick\": 3, \"touch\": \"began\", \"x\": 1, \"y\": 1, \"touch\": \"ended\"}\n",
         {"line 1", "\"touch\" appears twice"}},
        // the same name written with an escape is the same key
        {"key_twice_escaped", "{\"tick\": 3, \"background\": true, \"b\\u0061ckground\": false}\n",
         {"line 1", "\"background\" appears twice"}},
        {"key_twice_nested", "{\"tick\": 3, \"background\": true, \"loud\": {\"a\": 1, \"a\": 2}}\n", {"line 1", "\"a\" appears twice"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<sim_event> ev;
        std::string err;
        EXPECT_FALSE(parse_sim_input(c.text, ev, err));
        for (const std::string& m : c.mentions) EXPECT_NE(err.find(m), std::string::npos) << m << " in: " << err;
        EXPECT_EQ(err.find('\n'), std::string::npos) << err;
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

TEST(sim_input, one_touch_a_tick_beside_other_events) {
    // a touch, a press and a background in one tick; blank lines, CRLF ends, a last line without
    // an end; the same tick's touch again after its finger lifted is a new tick's line
    const std::string text =
        "{\"tick\": 5, \"touch\": \"began\", \"x\": 1, \"y\": 2}\r\n"
        "  \t\n"
        "{\"tick\": 5, \"press\": \"push_ok\"}\r\n"
        "\n"
        "{\"tick\": 5, \"background\": true}\n"
        "{\"tick\": 6, \"touch\": \"ended\", \"x\": 1, \"y\": 2}\n"
        "{\"tick\": 4, \"touch\": \"began\", \"x\": -3, \"y\": 0.5}";
    std::vector<sim_event> ev;
    std::string err;
    ASSERT_TRUE(parse_sim_input(text, ev, err)) << err;
    ASSERT_EQ(ev.size(), 5u);
    EXPECT_EQ(ev[0].tick, 4);
    EXPECT_EQ(ev[0].world.x, -3.f);
    // within a tick the file's order is kept
    EXPECT_EQ(ev[1].kind, sim_event::touch_ev);
    EXPECT_EQ(ev[2].kind, sim_event::press_ev);
    EXPECT_EQ(ev[2].press, "push_ok");
    EXPECT_EQ(ev[3].kind, sim_event::background_ev);
    EXPECT_EQ(ev[4].phase, touch_phase::ended);
}

TEST(sim_input, a_long_script_is_checked_whole) {
    // 300 000 touches, one a tick, written backwards; then the same with the first tick's touch
    // again at the very end, which only a check of every pair of ticks finds
    constexpr int LINES = 300000;
    std::string text;
    text.reserve(LINES * 48);
    for (int t = LINES; t >= 1; --t)
        text += "{\"tick\": " + std::to_string(t) + ", \"touch\": \"moved\", \"x\": 1, \"y\": 2}\n";
    std::vector<sim_event> ev;
    std::string err;
    ASSERT_TRUE(parse_sim_input(text, ev, err)) << err;
    ASSERT_EQ(ev.size(), size_t{LINES});
    EXPECT_EQ(ev.front().tick, 1);
    EXPECT_EQ(ev.back().tick, LINES);

    text += "{\"tick\": 1, \"touch\": \"ended\", \"x\": 1, \"y\": 2}\n";
    EXPECT_FALSE(parse_sim_input(text, ev, err));
    EXPECT_NE(err.find("input line 300001: two touch lines for tick 1 (the other is line 300000)"), std::string::npos)
        << err;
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
    game_options o;
    std::string err;
    ASSERT_TRUE(parse_options(frontend::sim, {"--stage", "night", "--ticks", "3"}, o, err)) << err;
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
    game_options o;
    std::string err;
    ASSERT_TRUE(parse_options(frontend::sim, {"--ticks", "8", "--input", input, "--data-dir", dir.path + "/data"}, o, err)) << err;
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
    game_options o;
    std::string err;
    ASSERT_TRUE(parse_options(frontend::sim, {"--ticks", "7", "--input", input}, o, err)) << err;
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
    game_options o;
    std::string err;
    ASSERT_TRUE(parse_options(frontend::sim, {"--crowd", "--stage", "night"}, o, err)) << err;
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
