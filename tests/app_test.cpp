// The app layer: one option table for every frontend, the page's address, the start from
// options, the tick hooks, the frame loop's stall guard, and where a program finds its files.
#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/fields.h"
#include "app/options.h"
#include "app/start.h"
#include "app/state_fields.h"
#include "app/ticks.h"
#include "loop/main_cont.h"
#include "platform/data_paths.h"
#include "tests/test_app.h"

namespace kw {
namespace {

namespace fs = std::filesystem;

// ---- the option table ------------------------------------------------------------------------

TEST(app_options, each_frontend_takes_its_own_and_names_the_others) {
    struct option_case {
        frontend who;
        std::vector<std::string> args;
        const char* error;  // nullptr: accepted
    };
    const option_case cases[] = {
        {frontend::sim, {"--stage", "night", "--ticks", "5", "--trace", "-", "--frame-dt", "0.02"}, nullptr},
        {frontend::window, {"--stage", "night", "--screen", "540x960", "--bot", "--crowd", "--data-dir", "d"}, nullptr},
        {frontend::shot, {"--out", "f.png", "--ticks", "5", "--input", "/dev/null"}, "device"},
        {frontend::shot, {"--shot", "f.png", "--ticks", "5", "--frame-dt", "0.5"}, nullptr},
        // the simulator's options mean nothing to the window and are refused by name
        {frontend::window, {"--ticks", "5"}, "--ticks is an option of the simulator (./kelpora sim)"},
        {frontend::window, {"--input", "x"}, "--input is an option of the simulator"},
        {frontend::window, {"--frame-dt", "0.1"}, "--frame-dt is an option of the simulator"},
        {frontend::shot, {"--trace", "-"}, "--trace is an option of the simulator"},
        // the simulator's words for what it does not know stay as docs/sim.md has them
        {frontend::sim, {"--out", "f.png"}, "unknown option \"--out\""},
        {frontend::sim, {"--shot", "f.png"}, "unknown option \"--shot\""},
        {frontend::window, {"--out", "f.png"}, "unknown option \"--out\""},
        {frontend::window, {"--fullscreen"}, "unknown option \"--fullscreen\""},
        // one reader for every frontend: the same mistake, the same words
        {frontend::window, {"--stage", "osaka"}, "--stage must be kanagawa, moonlight, redfuji or night, not \"osaka\""},
        {frontend::shot, {"--stage", "osaka"}, "--stage must be kanagawa, moonlight, redfuji or night, not \"osaka\""},
        {frontend::shot, {"--out"}, "--out needs a value"},
        {frontend::shot, {"--out", ""}, "--out needs a file"},
    };
    for (const option_case& c : cases) {
        SCOPED_TRACE(c.args.front());
        game_options o;
        std::string err;
        const bool ok = parse_options(c.who, c.args, o, err);
        if (!c.error) {
            EXPECT_TRUE(ok) << err;
        } else {
            EXPECT_FALSE(ok);
            EXPECT_NE(err.find(c.error), std::string::npos) << err;
            EXPECT_EQ(err.find('\n'), std::string::npos) << err;
        }
    }
}

TEST(app_options, given_tells_a_default_from_a_choice) {
    game_options o;
    std::string err;
    ASSERT_TRUE(parse_options(frontend::shot, {"--out", "f.png", "--screen", "1080x1920"}, o, err)) << err;
    EXPECT_TRUE(o.given("--screen")) << "the default's own value, given, is still given";
    EXPECT_FALSE(o.given("--ticks"));
    EXPECT_FALSE(o.given("--lang"));
    EXPECT_EQ(o.ticks, 600);
    EXPECT_EQ(o.out_file, "f.png");
    // the assets default to the ones beside the program
    EXPECT_EQ(o.asset_dir, default_asset_dir());
}

// A value each option of the table takes.
std::string sample_value(const std::string& name) {
    if (name == "--stage") return "night";
    if (name == "--screen") return "200x300";
    if (name == "--lang") return "ja";
    if (name == "--frame-dt") return "0.5";
    if (name == "--pref") return "speed=85";
    return "3";
}

TEST(app_options, the_table_lists_every_option_once_with_its_frontends) {
    std::set<std::string> names;
    for (const option_row& r : option_table()) {
        EXPECT_TRUE(names.insert(r.name).second) << r.name << " twice";
        EXPECT_NE(r.frontends, 0u) << r.name;
        // every option the table gives a frontend, the frontend's reader takes
        for (frontend f : {frontend::sim, frontend::window, frontend::shot}) {
            if (!(r.frontends & static_cast<unsigned>(f))) continue;
            // files of their own (sim_test, replay_test)
            if (std::string(r.name) == "--input" || std::string(r.name) == "--replay") continue;
            std::vector<std::string> args{r.name};
            if (r.value) args.push_back(sample_value(r.name));
            game_options o;
            std::string err;
            EXPECT_TRUE(parse_options(f, args, o, err)) << r.name << ": " << err;
        }
    }
}

// ---- the page's address -----------------------------------------------------------------------

TEST(app_address, the_page_reads_its_options_from_the_query) {
    struct address_case {
        const char* query;
        const char* error;  // nullptr: read
        const char* stage;  // the stage it asks for ("" none)
        int character;
        const char* lang;
        bool bot, crowd;
        uint64_t seed;
    };
    const address_case cases[] = {
        {"", nullptr, "", -1, "en", false, false, 1},
        {"?stage=night&character=2&lang=ja&seed=7", nullptr, "night", 2, "ja", false, false, 7},
        {"stage=redfuji", nullptr, "redfuji", -1, "en", false, false, 1},
        // a switch counts by its name, whatever its value
        {"?bot&crowd=0", nullptr, "", -1, "en", true, true, 1},
        // decoded as the browser decodes it
        {"?lang=zh%2DHant&stage=moon%6Cight", nullptr, "moonlight", -1, "zh-Hant", false, false, 1},
        // the first of a repeated name counts
        {"?stage=night&stage=atlantis", nullptr, "night", -1, "en", false, false, 1},
        // parameters that are not the page's options are ignored, the simulator's and the
        // window's too: the address never names a folder or a file
        {"?utm_source=x&ticks=5&data-dir=/etc&assets=/tmp&input=/etc/passwd&trace=-", nullptr, "", -1, "en", false, false, 1},
        {"?&&stage=kanagawa&", nullptr, "kanagawa", -1, "en", false, false, 1},
        // a bad value names the option as the address spells it
        {"?stage=atlantis", "in the address: stage must be kanagawa, moonlight, redfuji or night, not \"atlantis\"", "", -1, "en", false, false, 1},
        {"?lang=", "in the address: lang must be a language code", "", -1, "en", false, false, 1},
        {"?lang=en+rm", "not \"en rm\"", "", -1, "en", false, false, 1},
        {"?character=9", "in the address: character must be 0 to 4", "", -1, "en", false, false, 1},
        {"?stage", "in the address: stage must be", "", -1, "en", false, false, 1},
        // a stray % is kept as it is
        {"?seed=1%", "in the address: seed must be a whole number of 0 or more, not \"1%\"", "", -1, "en", false, false, 1},
    };
    for (const address_case& c : cases) {
        SCOPED_TRACE(c.query);
        game_options o;
        std::string err;
        const bool ok = parse_address(c.query, o, err);
        if (c.error) {
            EXPECT_FALSE(ok);
            EXPECT_NE(err.find(c.error), std::string::npos) << err;
            EXPECT_EQ(err.find("--"), std::string::npos) << err;
            continue;
        }
        ASSERT_TRUE(ok) << err;
        EXPECT_EQ(o.has_stage, *c.stage != 0);
        if (*c.stage) {
            EXPECT_STREQ(name_of(o.stage), c.stage);
        }
        EXPECT_EQ(o.character, c.character);
        EXPECT_EQ(o.lang, c.lang);
        EXPECT_EQ(o.bot, c.bot);
        EXPECT_EQ(o.crowd, c.crowd);
        EXPECT_EQ(o.seed, c.seed);
        EXPECT_TRUE(o.data_dir.empty());
        EXPECT_TRUE(o.input_file.empty());
        EXPECT_TRUE(o.trace.empty());
        EXPECT_EQ(o.ticks, 600);
    }
}

TEST(app_address, the_order_of_the_problems_is_the_tables) {
    // two bad values: the table's first is named, whatever the address's order
    game_options o;
    std::string err;
    EXPECT_FALSE(parse_address("?seed=x&stage=atlantis", o, err));
    EXPECT_NE(err.find("stage"), std::string::npos) << err;
}

// ---- the start from options ---------------------------------------------------------------------

TEST(app_start, a_stage_is_asked_for_as_the_title_asks_and_the_character_is_set) {
    test::temp_folder data;
    auto rt = std::make_unique<runtime>();
    make_headless(*rt);
    rt->device.screen_width = 1080;
    rt->device.screen_height = 1920;
    game_options o;
    std::string err;
    ASSERT_TRUE(parse_options(frontend::sim, {"--stage", "redfuji", "--character", "3", "--lang", "ja", "--seed", "9"}, o, err));
    o.asset_dir = KELPORA_ASSET_DIR;
    app a;
    ASSERT_TRUE(start_game(*rt, o, data.path, a, err)) << err;
    EXPECT_EQ(a.gen->pdata.stage, redfuji);
    EXPECT_EQ(a.gen->pdata.mode_next, playmode::PLAY1);
    EXPECT_EQ(a.gen->save1.character, 3);
    EXPECT_EQ(rt->device.language_code, "ja");
    EXPECT_EQ(rt->data.folder(), data.path);
    EXPECT_FALSE(rt->audio.has_provider()) << "the headless runtime plays nothing: no synthesizer";
}

TEST(app_start, the_data_folder_is_made_or_temporary_or_refused) {
    test::temp_folder dir;
    std::string err;
    std::string temp;
    {
        data_folder d;
        ASSERT_TRUE(d.open("", "--data-dir", "kelpora-apptest", err)) << err;
        temp = d.path();
        EXPECT_TRUE(fs::is_directory(temp));
        EXPECT_EQ(temp.rfind("/tmp/kelpora-apptest-", 0), 0u) << temp;
    }
    EXPECT_FALSE(fs::exists(temp)) << "a temporary folder goes with its object";
    {
        data_folder d;
        ASSERT_TRUE(d.open(dir.path + "/a/b", "--data-dir " + dir.path + "/a/b", "x", err)) << err;
        EXPECT_TRUE(fs::is_directory(dir.path + "/a/b"));
    }
    EXPECT_TRUE(fs::is_directory(dir.path + "/a/b")) << "a folder asked for stays";
    std::ofstream(dir.path + "/file") << "x";
    data_folder d;
    EXPECT_FALSE(d.open(dir.path + "/file", "--data-dir F", "x", err));
    EXPECT_EQ(err, "--data-dir F: not a folder and cannot be made");
}

// ---- the tick hooks and the frame loop ---------------------------------------------------------

TEST(app_ticks, real_fingers_are_left_alone_unless_the_autopilot_plays) {
    test::test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    game_options o;
    tick_hooks window_hooks(*t.rt, t.a, o, false);
    EXPECT_FALSE(window_hooks.needed()) << "nothing to add to a window's tick";
    window_hooks.attach();
    EXPECT_FALSE(static_cast<bool>(t.mc().before_tick));
    // a finger the window wrote stays through the tick
    t.rt->device.touch_count = 1;
    t.rt->device.touches[0].phase = touch_phase::began;
    window_hooks.run();
    EXPECT_EQ(t.rt->device.touch_count, 1);

    // the script's finger is the only one: no line, no finger
    tick_hooks scripted(*t.rt, t.a, o, true);
    scripted.run();
    EXPECT_EQ(t.rt->device.touch_count, 0);
}

TEST(app_ticks, the_script_reaches_its_tick_and_the_hooks_come_off) {
    test::test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    game_options o;
    std::string err;
    ASSERT_TRUE(parse_sim_input("{\"tick\": 3, \"touch\": \"began\", \"x\": 0, \"y\": -200}\n"
                                "{\"tick\": 4, \"press\": \"no_such_handler\"}\n",
                                o.events, err))
        << err;
    {
        tick_hooks hooks(*t.rt, t.a, o, true);
        int firsts = 0;
        hooks.first = [&] { ++firsts; };
        hooks.attach();
        EXPECT_EQ(run_to_tick(*t.rt, t.a, 3, 1.0f / 60), run_end::ticks_done);
        EXPECT_EQ(firsts, 3);
        EXPECT_EQ(t.rt->device.touch_count, 1) << "the touch line of tick 3 is down in tick 3";
        EXPECT_EQ(run_to_tick(*t.rt, t.a, 4, 1.0f / 60), run_end::ticks_done);
        bool logged = false;
        for (const std::string& l : t.rt->log.history()) logged |= l == "no live button handler: no_such_handler";
        EXPECT_TRUE(logged);
    }
    EXPECT_FALSE(static_cast<bool>(t.mc().before_tick)) << "a hook must not outlive its object";
}

// ---- the state views -------------------------------------------------------------------------

TEST(app_fields, a_table_writes_its_rows_or_the_named_ones_in_order) {
    struct rec {
        int n = 7;
        playmode m = playmode::PLAY1;
        std::array<bool, 2> flags{true, false};
    };
    const field_row<rec> rows[] = {KW_FIELD(rec, n), KW_FIELD(rec, m), KW_FIELD(rec, flags)};
    json_writer w;
    w.begin_object();
    write_fields(w, rec{}, rows);
    w.end_object();
    EXPECT_EQ(w.out, R"({"n": 7, "m": "PLAY1", "flags": [true, false]})");
    w.reset();
    w.begin_object();
    write_fields(w, rec{}, rows, {"flags", "no_such_field", "n"});
    w.end_object();
    EXPECT_EQ(w.out, R"({"flags": [true, false], "n": 7})");
}

TEST(app_fields, the_pages_status_says_what_the_trace_says) {
    test::test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    game_options o;
    std::string err;
    ASSERT_TRUE(parse_options(frontend::sim, {"--stage", "night", "--character", "2", "--bot"}, o, err)) << err;
    tick_hooks hooks(*t.rt, t.a, o, false);
    hooks.attach();
    t.pd().mode_next = playmode::PLAY1;
    t.pd().stage = night;
    t.gen().save1.character = 2;
    for (int64_t until : {1, 400}) {
        SCOPED_TRACE(until);
        ASSERT_EQ(run_to_tick(*t.rt, t.a, until, 1.0f / 60), run_end::ticks_done);
        json_writer trace, status;
        write_trace_line(trace, t.mc().tick_count, t.a);
        status.begin_object();
        write_status_fields(status, t.a);
        status.end_object();
        const auto line = nlohmann::json::parse(trace.out);
        const auto page = nlohmann::json::parse(status.out);
        for (const char* k : {"mode_now", "stage", "pstatus", "cnt"}) EXPECT_EQ(page.at(k), line.at("pdata").at(k)) << k;
        EXPECT_EQ(page.at("character"), line.at("save1").at("character"));
        EXPECT_EQ(page.at("menu_pic"), line.at("save1").at("menu_pic"));
        EXPECT_EQ(page.at("hiscore"), line.at("save1").at("hiscore"));
        EXPECT_EQ(page.at("score"), line.at("pdata").at("score").at(0));
        EXPECT_EQ(page.at("notice"), "");
        if (until > 1) {
            EXPECT_EQ(page.at("mode_now"), "PLAY1") << "the run is under way";
        }
    }
}

TEST(app_ticks, the_stall_guard_counts_frames_since_the_last_tick) {
    test::test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    // at 1/1000 s a frame, 100 ticks take about 1,600 frames without a tick in all: no stall
    EXPECT_EQ(run_to_tick(*t.rt, t.a, 100, 0.001f), run_end::ticks_done);
    EXPECT_EQ(t.mc().tick_count, 100);
    // a root controller that no longer runs: the loop gives up after the guard's frames
    t.a.main_controler.get()->active = false;
    int64_t frames = 0;
    EXPECT_EQ(run_to_tick(*t.rt, t.a, 200, 1.0f / 60, [&] { return ++frames > 0; }), run_end::stalled);
    EXPECT_EQ(frames, MAX_FRAMES_WITHOUT_TICK + 1);
    EXPECT_EQ(t.mc().tick_count, 100);
    // after_frame may end the run
    t.a.main_controler.get()->active = true;
    EXPECT_EQ(run_to_tick(*t.rt, t.a, 200, 1.0f / 60, [] { return false; }), run_end::stopped);
}

// ---- where the files are -----------------------------------------------------------------------

TEST(app_paths, a_program_finds_its_files_beside_it_or_in_an_installed_tree) {
    test::temp_folder root;
    // a build folder: the program beside assets/ and baked/
    fs::create_directories(root.path + "/build/assets");
    EXPECT_EQ(data_root_for(root.path + "/build"), root.path + "/build");
    // an installed tree: bin/ beside share/kelpora-wave/
    fs::create_directories(root.path + "/usr/bin");
    fs::create_directories(root.path + "/usr/share/kelpora-wave/assets");
    EXPECT_EQ(data_root_for(root.path + "/usr/bin"), root.path + "/usr/share/kelpora-wave");
    // an installed tree without its assets is no installed tree
    fs::create_directories(root.path + "/opt/bin");
    fs::create_directories(root.path + "/opt/share/kelpora-wave");
    EXPECT_EQ(data_root_for(root.path + "/opt/bin"), root.path + "/opt/bin");
    // this test program lives in the build folder, beside the build's bake
    EXPECT_EQ(fs::weakly_canonical(default_baked_dir()), fs::weakly_canonical(KELPORA_BAKED_DIR));
}

TEST(app_paths, the_players_folder_follows_xdg) {
    struct folder_case {
        const char* xdg;
        const char* home;
        const char* expect;
    };
    const folder_case cases[] = {
        {"/x/data", "/home/p", "/x/data/kelpora-wave"},
        {nullptr, "/home/p", "/home/p/.local/share/kelpora-wave"},
        // a relative XDG_DATA_HOME is to be ignored
        {"rel/data", "/home/p", "/home/p/.local/share/kelpora-wave"},
        {"", "/home/p", "/home/p/.local/share/kelpora-wave"},
        {nullptr, nullptr, ""},
        {nullptr, "relative", ""},
    };
    for (const folder_case& c : cases) {
        SCOPED_TRACE(std::string(c.xdg ? c.xdg : "(unset)") + " " + (c.home ? c.home : "(unset)"));
        EXPECT_EQ(user_data_dir(c.xdg, c.home), c.expect);
    }
    EXPECT_EQ(former_user_data_dir(nullptr, "/home/p"), "/home/p/.local/share/Kelpora/KelporaWave");
}

TEST(app_paths, a_first_start_takes_over_the_former_folders_files) {
    test::temp_folder root;
    const std::string former = root.path + "/old", dir = root.path + "/new";
    fs::create_directories(former + "/sub");
    std::ofstream(former + "/save01") << "record";
    std::ofstream(former + "/settings.json") << "{}";
    std::ofstream(root.path + "/elsewhere") << "secret";
    fs::create_symlink(root.path + "/elsewhere", former + "/link");
    std::string note;
    EXPECT_TRUE(take_over_data(former, dir, note)) << note;
    EXPECT_TRUE(note.empty()) << note;
    std::ifstream in(dir + "/save01");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "record");
    EXPECT_TRUE(fs::exists(dir + "/settings.json"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir + "/link"))) << "never through a link";
    EXPECT_FALSE(fs::exists(dir + "/sub"));
    EXPECT_TRUE(fs::exists(former + "/save01")) << "the former folder stays as it was";
    // only a first start: a folder that is there already is the player's own
    std::ofstream(former + "/save01", std::ios::trunc) << "newer";
    EXPECT_FALSE(take_over_data(former, dir, note));
    std::ifstream again(dir + "/save01");
    again >> text;
    EXPECT_EQ(text, "record");
    // nothing to take over
    EXPECT_FALSE(take_over_data(root.path + "/none", root.path + "/fresh", note));
    EXPECT_FALSE(fs::exists(root.path + "/fresh"));
}

}  // namespace
}  // namespace kw
