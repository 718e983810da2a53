// The title screen through the simulator, as a player uses it: swiping the carousel with a
// finger, a press at the end of a swipe, the sound and character selectors, the how-to pages of
// each stage, and the whole loop title, run, result, title with the save record kept.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/general.h"
#include "tests/test_app.h"
#include "app/sim.h"

namespace kw {
namespace {

using nlohmann::json;

struct trace {
    std::vector<json> lines;  // one per root tick
    const json& at(int64_t tick) const { return lines.at(static_cast<size_t>(tick - 1)); }
    template <class F>
    int64_t first(F&& test, int64_t from = 1) const {
        for (int64_t t = from; t <= static_cast<int64_t>(lines.size()); ++t)
            if (test(at(t))) return t;
        return -1;
    }
};

struct title_sim {
    int64_t ticks = 300;
    std::string input;
    std::string data_dir;
    bool has_stage = false;
    stagename stage = kanagawa;
};

trace simulate(const title_sim& s) {
    game_options o;
    o.has_stage = s.has_stage;
    o.stage = s.stage;
    o.ticks = s.ticks;
    o.data_dir = s.data_dir;
    o.asset_dir = KELPORA_ASSET_DIR;
    std::string err;
    EXPECT_TRUE(parse_sim_input(s.input, o.events, err)) << err;
    std::ostringstream out;
    sim_summary summary;
    EXPECT_TRUE(run_sim(o, &out, summary, err)) << err;
    trace r;
    std::istringstream in(out.str());
    std::string l;
    while (std::getline(in, l)) r.lines.push_back(json::parse(l));
    return r;
}

std::string touch(int64_t tick, const char* phase, float x, float y = -200) {
    std::ostringstream s;
    s << "{\"tick\": " << tick << ", \"touch\": \"" << phase << "\", \"x\": " << x << ", \"y\": " << y << "}\n";
    return s.str();
}
std::string press(int64_t tick, const char* handler, int arg = 0) {
    return "{\"tick\": " + std::to_string(tick) + ", \"press\": \"" + handler + "\", \"arg\": " + std::to_string(arg) +
           "}\n";
}
// A finger that goes down at x 0, is 120 units to one side four ticks later and stays there.
std::string held_swipe(int64_t from, int64_t to, int side) {
    return touch(from, "began", 0) + touch(from + 4, "moved", 120.f * static_cast<float>(side)) +
           touch(to, "ended", 120.f * static_cast<float>(side));
}

bool has_sound(const json& line, const std::string& name) {
    for (const auto& s : line["sounds"])
        if (s.is_string() ? s == name : s.contains(name)) return true;
    return false;
}
bool has_log(const json& line, const std::string& text) {
    for (const auto& l : line["log"])
        if (l == text) return true;
    return false;
}
std::string title_mode(const json& line) { return line.contains("title") ? line["title"]["mode"] : ""; }
int page(const json& line) { return line["save1"]["menu_pic"]; }

// A data folder whose save record opens the title on a page.
void write_save(const std::string& dir, const save_data& s) {
    std::ofstream(dir + "/save01") << save_to_xml(s);
}

TEST(title_scenario, a_finger_walks_the_carousel_in_page_order_one_page_per_17_ticks) {
    title_sim s;
    s.ticks = 520;
    s.input = held_swipe(60, 240, -1) + held_swipe(280, 480, 1);
    const trace r = simulate(s);
    ASSERT_EQ(r.lines.size(), 520u);
    std::vector<int> pages;
    std::vector<int64_t> at;
    for (int64_t t = 2; t <= 520; ++t)
        if (page(r.at(t)) != page(r.at(t - 1))) {
            pages.push_back(page(r.at(t)));
            at.push_back(t);
            EXPECT_TRUE(has_sound(r.at(t), "BTN2")) << t;
        }
    EXPECT_EQ(pages, (std::vector<int>{5, 6, 7, 6, 5, 4, 3, 1, 0}));
    ASSERT_EQ(at.size(), 9u);
    for (size_t i : {1u, 2u, 4u, 5u, 6u, 7u, 8u}) EXPECT_EQ(at[i] - at[i - 1], 17) << "change " << i;
    // held against the ends, the carousel stays and plays nothing
    for (int64_t t = at[2] + 1; t < 240; ++t) ASSERT_FALSE(has_sound(r.at(t), "BTN2")) << t;
    for (int64_t t = at[8] + 1; t <= 480; ++t) ASSERT_FALSE(has_sound(r.at(t), "BTN2")) << t;
    // the strip has glided to the developer's page
    EXPECT_NEAR(r.at(520)["title"]["strip_x"].get<float>(), 1760, 0.5);
    EXPECT_FALSE(r.at(520)["title"]["sc_mark_disp_on"].get<bool>());
    EXPECT_TRUE(r.at(520)["title"]["flg_img_touch"].get<bool>()) << "the character page was passed";
}

TEST(title_scenario, a_stage_press_while_the_finger_still_steers_is_ignored) {
    struct press_case {
        const char* name;
        std::string finger;  // ends with the finger down or just lifted before tick 100
        bool starts;
    };
    const press_case cases[] = {
        // lifted in the middle of a fast sweep: full steering lingers for a while
        {"released sweep", touch(90, "began", 0) + touch(92, "moved", -60) + touch(94, "moved", -120) +
                               touch(96, "ended", -120),
         false},
        // held 53 units left of where it went down, to the surfer's side: analog about -0.2
        {"held at -0.2", touch(90, "began", 100) + touch(94, "moved", 46.7f), false},
        // held 16 units left: analog about -0.06
        {"held at -0.06", touch(90, "began", 100) + touch(94, "moved", 84), true},
        {"no finger", "", true},
    };
    for (const press_case& c : cases) {
        SCOPED_TRACE(c.name);
        title_sim s;
        s.ticks = 130;
        s.input = c.finger + press(100, "push_play_start", kanagawa);
        const trace r = simulate(s);
        const float analog = r.at(99)["pdata"]["cont_lr_analog"];
        if (c.starts) EXPECT_LE(std::fabs(analog), 0.1f);
        else EXPECT_GT(std::fabs(analog), 0.1f);
        const int64_t zoom = r.first([](const json& l) { return title_mode(l) == "GO_TO_PLAY"; });
        if (c.starts) {
            EXPECT_EQ(zoom, 100);
            EXPECT_TRUE(has_sound(r.at(100), "BONUS"));
        } else {
            EXPECT_EQ(zoom, -1);
        }
    }
}

TEST(title_scenario, the_selectors_cycle_and_reach_the_file_only_in_the_background) {
    test::temp_folder dir;
    title_sim s;
    s.ticks = 200;
    s.data_dir = dir.path;
    for (int i = 0; i < 5; ++i) s.input += press(60 + i, "push_change_se");
    s.input += press(70, "push_change_bgm");
    for (int i = 0; i < 6; ++i) s.input += press(80 + i, "push_character_change");
    s.input += "{\"tick\": 150, \"background\": true}\n";
    const trace r = simulate(s);
    std::vector<int> se, chars;
    for (int64_t t = 60; t < 65; ++t) {
        se.push_back(r.at(t)["save1"]["volume_se"]);
        EXPECT_TRUE(has_sound(r.at(t), "CHIDORI")) << t;
    }
    for (int64_t t = 80; t < 86; ++t) {
        chars.push_back(r.at(t)["save1"]["character"]);
        EXPECT_TRUE(has_sound(r.at(t), "BTN4")) << t;
    }
    EXPECT_EQ(se, (std::vector<int>{2, 1, 0, 3, 2}));
    EXPECT_EQ(r.at(70)["save1"]["volume_bgm"], 2);
    EXPECT_TRUE(has_sound(r.at(70), "music_start"));
    EXPECT_EQ(chars, (std::vector<int>{1, 2, 3, 4, 0, 1}));
    // the presses alone write nothing; going to the background does
    for (int64_t t = 1; t < 150; ++t) ASSERT_FALSE(has_log(r.at(t), "セーブしました。")) << t;
    EXPECT_TRUE(has_log(r.at(150), "セーブしました。"));
    std::ifstream in(dir.path + "/save01");
    std::stringstream text;
    text << in.rdbuf();
    save_data saved;
    std::string err;
    ASSERT_TRUE(save_from_xml(text.str(), saved, err)) << err;
    EXPECT_EQ(saved.volume_se, 2);
    EXPECT_EQ(saved.volume_bgm, 2);
    EXPECT_EQ(saved.character, 1);
}

TEST(title_scenario, each_stage_page_opens_its_how_to_pages_and_marks_them_seen) {
    struct flow_case {
        int page;
        std::vector<std::string> modes;
    };
    const flow_case cases[] = {
        {4, {"TITLE", "HOWTO1", "HOWTO_CONT1", "TITLE"}},
        {5, {"TITLE", "HOWTO2", "HOWTO_CONT2", "TITLE"}},
        {6, {"TITLE", "HOWTO3", "HOWTO_CONT2", "TITLE"}},
        {7, {"TITLE", "HOWTO4", "HOWTO_CONT2", "TITLE"}},
    };
    for (const flow_case& c : cases) {
        SCOPED_TRACE("page " + std::to_string(c.page));
        test::temp_folder dir;
        save_data start;
        start.menu_pic = c.page;
        write_save(dir.path, start);
        title_sim s;
        s.ticks = 160;
        s.data_dir = dir.path;
        s.input = press(60, "push_howto") + press(90, "push_howto_next") + press(120, "push_howto_next");
        const trace r = simulate(s);
        std::vector<std::string> modes;
        for (const json& l : r.lines) {
            const std::string m = title_mode(l);
            if (!m.empty() && (modes.empty() || modes.back() != m)) modes.push_back(m);
        }
        EXPECT_EQ(modes, c.modes);
        const int k = c.page - 4;
        EXPECT_FALSE(r.at(59)["save1"]["check_howto"][k].get<bool>());
        EXPECT_TRUE(r.at(61)["save1"]["check_howto"][k].get<bool>());
        EXPECT_TRUE(has_sound(r.at(61), "HOWTO") || has_sound(r.at(60), "HOWTO"));
        for (int other = 0; other < 4; ++other)
            if (other != k) {
                EXPECT_FALSE(r.at(160)["save1"]["check_howto"][other].get<bool>()) << other;
            }
        EXPECT_EQ(page(r.at(160)), c.page) << "the carousel did not move under the pages";
    }
}

// Sideways swipes, right and left by turns, from the run's 100th tick: they take the surfer
// through kanagawa's lesson and a few waves beyond; then nobody steers and the surfer's wave
// sinks with it.
std::string swipes_by_turns(int64_t run_start, int count) {
    std::string s;
    for (int i = 0; i < count; ++i) {
        const int64_t from = run_start + 100 + 120 * i;
        s += held_swipe(from, from + 80, i % 2 == 0 ? 1 : -1);
    }
    return s;
}

TEST(title_scenario, title_run_result_and_back_with_the_record_kept) {
    test::temp_folder dir;
    title_sim s;
    s.ticks = 3000;
    s.data_dir = dir.path;
    s.input = press(60, "push_play_start", kanagawa);
    // where the run begins, then where it ends, then the whole loop with the OK press
    const trace probe = simulate(s);
    const int64_t run = probe.first([](const json& l) { return l["mode_now"] == "PLAY1" && l.contains("waves"); });
    ASSERT_GT(run, 100) << "the zoom takes 50 ticks";
    std::filesystem::remove(dir.path + "/save01");
    s.input += swipes_by_turns(run, 6);
    const trace fall = simulate(s);
    const int64_t end = fall.first([](const json& l) { return l["pdata"]["pstatus"] == "RESULT"; });
    ASSERT_GT(end, run) << "the run ends by a fall";
    std::filesystem::remove(dir.path + "/save01");
    s.input += press(end + 40, "push_ok");
    const trace r = simulate(s);

    // the zoom into the stage
    for (int64_t t = 61; t < run - 2; ++t) {
        ASSERT_EQ(title_mode(r.at(t)), "GO_TO_PLAY") << t;
        EXPECT_TRUE(r.at(t)["pdata"]["flg_fade"].get<bool>()) << t;
    }
    EXPECT_LT(r.at(run - 3)["title"]["camera_half_height"].get<float>(), 568 - 250);
    EXPECT_EQ(r.at(run)["pdata"]["stage"], "kanagawa");
    EXPECT_EQ(r.at(run)["save1"]["play_count"][0], 1);

    // the result kept the new record and wrote the file
    const int total = r.at(end)["pdata"]["score"][0];
    ASSERT_GT(total, 0) << "the lesson's waves score";
    // in the result's first play tick, which may come a root tick after the status changed
    const int64_t kept = r.first([](const json& l) { return l["save1"]["hiscore"][0] != 0; }, end);
    ASSERT_GE(kept, end);
    EXPECT_LE(kept, end + 2);
    EXPECT_EQ(r.at(kept)["save1"]["hiscore"][0], total);
    EXPECT_TRUE(r.at(kept)["pdata"]["flg_new_record"].get<bool>());
    EXPECT_TRUE(has_log(r.at(kept), "セーブしました。"));

    // back on the title: its figure and the record, on the page it left from
    const int64_t back = r.first([](const json& l) { return title_mode(l) == "TITLE"; }, end);
    ASSERT_GT(back, end + 40);
    const json& t = r.at(back);
    EXPECT_EQ(t["title"]["hiscore_shown"], json::array({true, false, false, false}));
    EXPECT_EQ(t["save1"]["play_count"][0], 1);
    EXPECT_EQ(t["save1"]["hiscore"][0], total);
    EXPECT_EQ(t["title"]["menu_pic"], 4);
    EXPECT_FLOAT_EQ(t["title"]["camera_half_height"].get<float>(), 568);
    std::ifstream in(dir.path + "/save01");
    std::stringstream text;
    text << in.rdbuf();
    save_data file;
    std::string err;
    ASSERT_TRUE(save_from_xml(text.str(), file, err)) << err;
    EXPECT_EQ(file.hiscore[kanagawa], total);
    EXPECT_EQ(file.play_count[kanagawa], 1);
    // and the next visit can start another run
    title_sim again = s;
    again.ticks = r.lines.size() + 200;
    again.input += press(back + 60, "push_play_start", moonlight);
    std::filesystem::remove(dir.path + "/save01");
    const trace r2 = simulate(again);
    const int64_t second = r2.first([](const json& l) { return l["mode_now"] == "PLAY1" && l.contains("waves"); }, back);
    ASSERT_GT(second, back);
    EXPECT_EQ(r2.at(second)["pdata"]["stage"], "moonlight");
    EXPECT_EQ(r2.at(second)["save1"]["play_count"][1], 1);
}

TEST(title_scenario, the_stage_option_enters_the_run_without_building_the_title) {
    title_sim s;
    s.has_stage = true;
    s.stage = moonlight;
    s.ticks = 40;
    const trace r = simulate(s);
    EXPECT_EQ(r.at(1)["mode_now"], "PLAY1");
    EXPECT_TRUE(r.at(2).contains("waves"));
    for (const json& l : r.lines) {
        EXPECT_FALSE(l.contains("title")) << l["tick"];
        for (const auto& e : l["effects"]["effdata"]) EXPECT_NE(e["type"], "MENU_CLOUD") << l["tick"];
        for (const auto& line : l["log"]) EXPECT_EQ(line.get<std::string>().rfind("title", 0), std::string::npos);
    }
}

}  // namespace
}  // namespace kw
