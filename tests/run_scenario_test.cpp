// Whole runs through the simulator, as a player plays them: the two lessons by scripted swipes
// and flicks, a fall to the result board and back to the title, quitting while paused, the high
// score kept and not kept, the autopilot's soak on every stage, and a steady run that allocates
// nothing.
#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <streambuf>
#include <sstream>

#include <nlohmann/json.hpp>

#include "core/general.h"
#include "effects/anim_cont.h"
#include "player/autopilot.h"
#include "tests/alloc_counter.h"
#include "tests/run_fixture.h"
#include "app/sim.h"

namespace kw {
namespace {

using nlohmann::json;

struct sim_result {
    std::vector<json> lines;  // one per root tick
    sim_summary summary;
    const json& at(int64_t tick) const { return lines.at(static_cast<size_t>(tick - 1)); }
    // The first tick whose line satisfies the test, or -1.
    template <class F>
    int64_t first(F&& test, int64_t from = 1) const {
        for (int64_t t = from; t <= static_cast<int64_t>(lines.size()); ++t)
            if (test(at(t))) return t;
        return -1;
    }
};

struct sim_setup {
    stagename stage = kanagawa;
    int64_t ticks = 600;
    uint64_t seed = 1;
    std::string input;     // JSON Lines
    std::string data_dir;  // empty: a fresh one
    bool bot = false;
    int character = 0;
};

sim_result simulate(const sim_setup& s) {
    game_options o;
    o.has_stage = true;
    o.stage = s.stage;
    o.ticks = s.ticks;
    o.seed = s.seed;
    o.bot = s.bot;
    o.character = s.character;
    o.data_dir = s.data_dir;
    o.asset_dir = KELPORA_ASSET_DIR;
    std::string err;
    EXPECT_TRUE(parse_sim_input(s.input, o.events, err)) << err;
    std::ostringstream trace;
    sim_result r;
    EXPECT_TRUE(run_sim(o, &trace, r.summary, err)) << err;
    std::istringstream in(trace.str());
    std::string l;
    while (std::getline(in, l)) r.lines.push_back(json::parse(l));
    return r;
}

// A finger held to one side for a while: down at x 0, 120 units over four ticks later, up.
std::string swipe(int from, int to, int side) {
    const int x = side * 120;
    std::ostringstream s;
    s << "{\"tick\": " << from << ", \"touch\": \"began\", \"x\": 0, \"y\": -200}\n"
      << "{\"tick\": " << from + 4 << ", \"touch\": \"moved\", \"x\": " << x << ", \"y\": -200}\n"
      << "{\"tick\": " << to << ", \"touch\": \"ended\", \"x\": " << x << ", \"y\": -200}\n";
    return s.str();
}

// An upward flick: 50 units up in two ticks.
std::string flick(int at) {
    std::ostringstream s;
    s << "{\"tick\": " << at << ", \"touch\": \"began\", \"x\": 0, \"y\": -200}\n"
      << "{\"tick\": " << at + 2 << ", \"touch\": \"moved\", \"x\": 0, \"y\": -150}\n"
      << "{\"tick\": " << at + 3 << ", \"touch\": \"ended\", \"x\": 0, \"y\": -150}\n";
    return s.str();
}

std::string press(int at, const char* handler) {
    return "{\"tick\": " + std::to_string(at) + ", \"press\": \"" + handler + "\"}\n";
}

bool has_sound(const json& line, const std::string& name) {
    for (const auto& s : line["sounds"])
        if (s.is_string() ? s == name : s.contains(name)) return true;
    return false;
}
std::string music_start(const json& line) {
    for (const auto& s : line["sounds"])
        if (s.is_object() && s.contains("music_start")) return s["music_start"];
    return "";
}
bool has_log(const json& line, const std::string& text) {
    for (const auto& l : line["log"])
        if (l == text) return true;
    return false;
}
int count_effects(const json& line, const char* type) {
    int n = 0;
    for (const auto& e : line["effects"]["effdata"]) n += e["type"] == type;
    return n;
}
std::string status(const json& line) { return line["pdata"]["pstatus"]; }
int ride(const json& line) { return line["pdata"]["ride_num"]; }

// The kanagawa lesson's three sideways swipes: right, left, right.
const std::string KANAGAWA_LESSON = swipe(100, 170, 1) + swipe(300, 420, -1) + swipe(520, 640, 1);

TEST(run_scenario, kanagawa_lesson_by_sideways_swipes_from_wave_0_to_3) {
    sim_setup s;
    s.stage = kanagawa;
    s.ticks = 900;
    s.input = KANAGAWA_LESSON;
    const sim_result r = simulate(s);
    ASSERT_EQ(r.lines.size(), 900u);
    // the lesson climbs one wave at a time
    int last = 0;
    for (const json& l : r.lines) {
        if (!l.contains("waves")) continue;
        const int now = ride(l);
        ASSERT_LE(now - last, 1) << "tick " << l["tick"];
        last = now;
    }
    const int64_t third = r.first([](const json& l) { return ride(l) == 3; });
    ASSERT_GT(third, 0) << "the swipes take the surfer to wave 3";
    for (int w = 1; w <= 2; ++w) EXPECT_GT(r.first([w](const json& l) { return ride(l) == w; }), 0);
    EXPECT_TRUE(r.at(third)["pdata"]["during_tutorial"].get<bool>());
    // the music waits for the lesson's end, a second or two after wave 3
    const int64_t music = r.first([](const json& l) { return !music_start(l).empty(); });
    ASSERT_GT(music, third + 60);
    EXPECT_EQ(music_start(r.at(music)), "sound/bgm_kelpora1");
    EXPECT_FALSE(r.at(music)["pdata"]["during_tutorial"].get<bool>());
    EXPECT_FALSE(r.at(music)["pdata"]["enable_short_jump"].get<bool>());
    EXPECT_EQ(r.at(music)["pdata"]["score"][COUNT_WAVE], 3);
    // the surf started with the scene
    EXPECT_TRUE(has_sound(r.at(2), "surf_start"));
}

TEST(run_scenario, moonlight_lesson_by_upward_flicks) {
    sim_setup s;
    s.stage = moonlight;
    s.ticks = 700;
    for (int t = 100; t <= 450; t += 70) s.input += flick(t);
    const sim_result r = simulate(s);
    const int64_t jump = r.first([](const json& l) { return status(l) == "JUMP_SHORT"; });
    ASSERT_GT(jump, 100);
    EXPECT_LE(jump, 104) << "the first flick jumps at once";
    EXPECT_TRUE(has_sound(r.at(jump + 1), "WAVE1")) << "the jump's first tick";
    const int64_t second = r.first([](const json& l) { return ride(l) == 2; });
    ASSERT_GT(second, 0);
    const int64_t music = r.first([](const json& l) { return !music_start(l).empty(); });
    ASSERT_GT(music, second);
    EXPECT_EQ(music_start(r.at(music)), "sound/bgm_kelpora3");
    EXPECT_TRUE(r.at(music)["pdata"]["enable_short_jump"].get<bool>());
}

TEST(run_scenario, a_fall_the_board_at_30_ok_and_49_frames_to_the_title) {
    // after the lesson nobody steers: the surfer's wave sinks with it
    sim_setup s;
    s.stage = kanagawa;
    s.ticks = 1400;
    s.input = KANAGAWA_LESSON;
    sim_result probe = simulate(s);
    const int64_t end = probe.first([](const json& l) { return status(l) == "RESULT"; });
    ASSERT_GT(end, 700) << "the run ends by a fall";
    EXPECT_LT(probe.at(end)["pdata"]["ch_pos"][1].get<float>(), -616);

    s.input += press(static_cast<int>(end) + 40, "push_ok");
    const sim_result r = simulate(s);
    ASSERT_EQ(r.first([](const json& l) { return status(l) == "RESULT"; }), end) << "the same run";
    EXPECT_EQ(music_start(r.at(end + 1)), "sound/bgm_kelpora1end");
    for (int64_t t = end; t < end + 30; ++t) ASSERT_EQ(count_effects(r.at(t), "POINT_RESULT"), 0) << t;
    EXPECT_EQ(count_effects(r.at(end + 30), "POINT_RESULT"), 2) << "waves and fans on kanagawa's board";
    EXPECT_FALSE(r.at(end + 30)["pdata"]["flg_fade"].get<bool>());
    // OK: the same frame's play tick starts the end, which fades to white for 49 frames and
    // then hands over to the title
    EXPECT_EQ(status(r.at(end + 40)), "FADEOUT");
    EXPECT_TRUE(has_sound(r.at(end + 40), "BTN3"));
    EXPECT_TRUE(r.at(end + 40)["pdata"]["flg_fade"].get<bool>());
    const int64_t title = r.first([](const json& l) { return l["mode_now"] == "TITLE"; }, end);
    EXPECT_EQ(title, end + 40 + 49);
    // the fade began in the frame after the press: 48 frames of 0.02, nearly white
    EXPECT_NEAR(r.at(title - 1)["pdata"]["fade_alpha"].get<float>(), 0.96f, 1e-4);
    EXPECT_TRUE(has_sound(r.at(title - 1), "surf_stop"));
}

TEST(run_scenario, quitting_while_paused_saves_nothing) {
    test::temp_folder dir;
    sim_setup s;
    s.stage = redfuji;
    s.ticks = 300;
    s.data_dir = dir.path;
    s.input = press(100, "push_pause_on") + press(130, "push_quit");
    const sim_result r = simulate(s);
    const int cnt = r.at(101)["pdata"]["cnt"];
    EXPECT_TRUE(r.at(101)["pdata"]["flg_pause"].get<bool>());
    EXPECT_EQ(r.at(129)["pdata"]["cnt"], cnt) << "no play tick while paused";
    const int64_t title = r.first([](const json& l) { return l["mode_now"] == "TITLE"; }, 101);
    EXPECT_EQ(title, 130 + 49) << "49 frames from the quit";
    EXPECT_FALSE(r.at(title)["pdata"]["flg_pause"].get<bool>());
    for (const json& l : r.lines) EXPECT_FALSE(has_log(l, "セーブしました。")) << l["tick"];
    EXPECT_FALSE(std::filesystem::exists(dir.path + "/save01"));
}

// The touch reader goes on while the game is paused: the gesture that ended before the pause
// (its release momentum, its flick) runs out during it, and the finger that taps "resume" is a
// touch the reader saw begin, so it never steers on its way off the button (docs/pause.md).
TEST(run_scenario, a_pause_lets_the_last_gesture_run_out_and_the_resume_tap_never_steers) {
    sim_setup s;
    s.stage = redfuji;
    s.ticks = 260;
    // a sideways sweep released at speed: 40 ticks of full steering to the right
    s.input = "{\"tick\": 100, \"touch\": \"began\", \"x\": 0, \"y\": -200}\n"
              "{\"tick\": 102, \"touch\": \"moved\", \"x\": 40, \"y\": -200}\n"
              "{\"tick\": 104, \"touch\": \"moved\", \"x\": 100, \"y\": -200}\n"
              "{\"tick\": 105, \"touch\": \"ended\", \"x\": 100, \"y\": -200}\n" +
              press(106, "push_pause_on") +
              // the tap on the resume button, up in the corner far from where the sweep went down
              "{\"tick\": 199, \"touch\": \"began\", \"x\": -264, \"y\": 488}\n" + press(200, "push_pause_off") +
              "{\"tick\": 202, \"touch\": \"ended\", \"x\": -264, \"y\": 488}\n";
    const sim_result r = simulate(s);
    auto analog = [&](int64_t t) { return r.at(t)["pdata"]["cont_lr_analog"].get<float>(); };
    ASSERT_EQ(analog(106), 1.0f) << "the sweep's momentum";
    EXPECT_GT(r.at(106)["pdata"]["analog_release_frame"].get<int>(), 30);
    const int cnt = r.at(107)["pdata"]["cnt"];
    EXPECT_EQ(r.at(199)["pdata"]["cnt"], cnt) << "no play tick while paused";
    EXPECT_EQ(analog(160), 0.0f) << "the momentum ran out during the pause";
    for (int64_t t = 201; t <= 240; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(analog(t), 0.0f) << "the resume tap steers nothing";
        EXPECT_FALSE(r.at(t)["pdata"]["cont_up"].get<bool>());
    }
    EXPECT_GT(r.at(240)["pdata"]["cnt"].get<int>(), cnt) << "the run goes on";
}

TEST(run_scenario, a_new_high_score_is_saved_and_a_tie_is_not) {
    test::temp_folder dir;
    sim_setup s;
    s.stage = kanagawa;
    s.ticks = 1200;
    s.data_dir = dir.path;
    s.input = KANAGAWA_LESSON;
    const sim_result first = simulate(s);
    const int64_t end = first.first([](const json& l) { return status(l) == "RESULT"; });
    ASSERT_GT(end, 0);
    const int total = first.at(end)["pdata"]["score"][SCORE_TOTAL];
    ASSERT_GT(total, 0);
    EXPECT_TRUE(has_log(first.at(end + 1), "セーブしました。"));
    EXPECT_EQ(first.at(end + 1)["save1"]["hiscore"][kanagawa], total);
    EXPECT_TRUE(first.at(end + 1)["pdata"]["flg_new_record"].get<bool>());

    // the same run again ties the record: nothing is written, the file keeps the first run's count
    const sim_result again = simulate(s);
    ASSERT_EQ(again.at(end)["pdata"]["score"][SCORE_TOTAL], total);
    for (const json& l : again.lines) EXPECT_FALSE(has_log(l, "セーブしました。")) << l["tick"];
    EXPECT_FALSE(again.at(end + 1)["pdata"]["flg_new_record"].get<bool>());
    EXPECT_EQ(again.at(end + 1)["save1"]["play_count"][kanagawa], 2);
    std::string err;
    storage st;
    st.set_folder(dir.path);
    save_data on_disk;
    ASSERT_TRUE(save_from_xml(*st.read("save01", err), on_disk, err)) << err;
    EXPECT_EQ(on_disk.hiscore[kanagawa], total);
    EXPECT_EQ(on_disk.play_count[kanagawa], 1);
}

// What the soak needs of each trace line, read on the fly: a long run's trace is far too big to
// keep and parse whole.
struct soak_scan : std::streambuf {
    std::string line;
    int64_t ticks = 0, fell_at = -1;
    int score = 0, ride = 0, take_offs = 0, short_jumps = 0;
    std::string status, mode;
    // the creatures: how often each kind came into a slot and left it, and the counters of the
    // score record when the run ended (or at the last tick)
    std::map<std::string, int> appeared, left;
    std::array<std::string, 80> slot_kind{};
    std::vector<int> counts;

    void take_creatures(std::string_view l) {
        std::array<std::string, 80> now{};
        std::string_view rest = after(l, "\"npc\": [");
        // the list ends at its own closing bracket; each creature's position is a list too
        for (size_t k = 0, depth = 1; k < rest.size(); ++k) {
            depth += rest[k] == '[';
            depth -= rest[k] == ']';
            if (depth == 0) {
                rest = rest.substr(0, k);
                break;
            }
        }
        for (size_t at = rest.find("\"slot\": "); at != std::string_view::npos; at = rest.find("\"slot\": ", at + 1)) {
            const int slot = std::atoi(std::string(rest.substr(at + 8, 3)).c_str());
            const std::string kind(quoted(after(rest.substr(at), "\"type\": \"")));
            if (slot >= 0 && slot < 80) now[slot] = kind;
        }
        for (size_t k = 0; k < now.size(); ++k) {
            if (now[k] == slot_kind[k]) continue;
            if (!slot_kind[k].empty()) ++left[slot_kind[k]];
            if (!now[k].empty()) ++appeared[now[k]];
        }
        slot_kind = now;
    }
    void take_counts(std::string_view l) {
        std::string_view v = after(l, "\"score\": [");
        v = v.substr(0, v.find(']'));
        counts.clear();
        while (!v.empty()) {
            counts.push_back(std::atoi(std::string(v.substr(0, v.find(','))).c_str()));
            const size_t comma = v.find(',');
            if (comma == std::string_view::npos) break;
            v = v.substr(comma + 1);
        }
    }
    int count(score_genre g) const { return g < static_cast<int>(counts.size()) ? counts[g] : 0; }

    static std::string_view after(std::string_view l, std::string_view key) {
        const size_t at = l.find(key);
        return at == std::string_view::npos ? std::string_view{} : l.substr(at + key.size());
    }
    static std::string_view quoted(std::string_view v) { return v.substr(0, v.find('"')); }
    void take(std::string_view l) {
        if (l.rfind("{\"tick\"", 0) != 0) return;
        ++ticks;
        const std::string now(quoted(after(l, "\"pstatus\": \"")));
        mode = std::string(quoted(after(l, "\"mode_now\": \"")));
        take_offs += status == "ONWAVE" && now == "JUMPUP_EFF_ON";
        short_jumps += status == "ONWAVE" && now == "JUMP_SHORT";
        if (now == "RESULT" && fell_at < 0) fell_at = ticks;
        status = now;
        take_creatures(l);
        if (fell_at < 0 || fell_at == ticks) {
            take_counts(l);
            score = std::atoi(std::string(after(l, "\"score\": [").substr(0, 8)).c_str());
            ride = std::atoi(std::string(after(l, "\"ride_num\": ").substr(0, 8)).c_str());
        }
    }
    int_type overflow(int_type c) override {
        if (c == traits_type::eof()) return c;
        if (c == '\n') {
            take(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
        return c;
    }
};

struct soak_case {
    stagename stage;
    bool short_jumps;
    // the stage's creatures that must come and go in three minutes of play, and the catches
    // that must be counted
    std::vector<const char*> kinds;
    std::vector<score_genre> caught;
};

void PrintTo(const soak_case& c, std::ostream* os) { *os << name_of(c.stage); }

class autopilot_soak : public testing::TestWithParam<soak_case> {};

TEST_P(autopilot_soak, plays_minutes_takes_off_catches_creatures_and_scores) {
    const soak_case c = GetParam();
    game_options o;
    o.has_stage = true;
    o.stage = c.stage;
    o.ticks = 3 * 60 * 60;
    o.seed = 4;
    o.bot = true;
    o.character = 0;
    o.asset_dir = KELPORA_ASSET_DIR;
    soak_scan scan;
    std::ostream trace(&scan);
    sim_summary summary;
    std::string err;
    ASSERT_TRUE(run_sim(o, &trace, summary, err)) << err;
    ASSERT_EQ(scan.ticks, o.ticks);
    EXPECT_TRUE(scan.fell_at < 0 || scan.fell_at > 90 * 60) << "fell after " << scan.fell_at / 60 << " s";
    EXPECT_GE(scan.score, 40);
    EXPECT_GE(scan.ride, 40);
    EXPECT_GE(scan.take_offs, 3) << "it is thrown off crests";
    if (c.short_jumps) {
        EXPECT_GT(scan.short_jumps, 10);
    } else {
        EXPECT_EQ(scan.short_jumps, 0) << "kanagawa allows none";
    }
    // it never presses a button: the only way out of the run is a fall
    EXPECT_EQ(scan.mode, "PLAY1");
    for (const char* k : c.kinds) {
        SCOPED_TRACE(k);
        EXPECT_GT(scan.appeared[k], 0) << "comes";
        EXPECT_GT(scan.left[k], 0) << "goes";
    }
    for (score_genre g : c.caught) EXPECT_GT(scan.count(g), 0) << "score counter " << g;
}

INSTANTIATE_TEST_SUITE_P(every_stage, autopilot_soak,
                         testing::Values(
                             soak_case{kanagawa, false, {"FAN_ENDLESS1", "FAN_ENDLESS2", "FAN_ENDLESS3"}, {COUNT_FAN}},
                             soak_case{moonlight,
                                       true,
                                       {"WHALE_L", "WHALE_R", "WHALE_STOP", "BOAT_MAN1", "WING1", "WING2", "WING3",
                                        "WING4"},
                                       {COUNT_WING, COUNT_HAT}},
                             soak_case{redfuji,
                                       true,
                                       {"FISH1", "OCTOPUS", "OCT_FISH", "FISH_FLYING", "AZARASHI1", "AZARASHI3",
                                        "ROCK_DOUBLE", "ROCK_CHIDORI1", "ROCK_CHIDORI2", "WHALE_L"},
                                       {COUNT_FISH, COUNT_OCT_FISH, COUNT_FISHFLYING, COUNT_AZARASHI}},
                             soak_case{night,
                                       true,
                                       {"HEIKE", "HEIKE_WOMAN", "FIRE", "ARCHO1", "ARCHO2", "ARCHO3"},
                                       {COUNT_WOMAN, COUNT_ARCHO}}),
                         [](const testing::TestParamInfo<soak_case>& i) { return std::string(name_of(i.param.stage)); });

// A steady run allocates nothing but the display objects of the creatures a new wave brings and,
// while the effect pool meets a new peak, a skeleton effect object it has no spare of yet: a frame
// in which either happened is left out, and such frames must be the exception.
TEST(no_allocation, steady_play_with_the_autopilot) {
    for (stagename st : {kanagawa, night}) {
        SCOPED_TRACE(name_of(st));
        test::test_app t(1080, 1920, "en", 4);
        ASSERT_TRUE(t.ok) << t.err;
        t.pd().stage = st;
        t.pd().mode_next = playmode::PLAY1;
        autopilot bot;
        headless_finger finger;
        t.mc().before_tick = [&] {
            const game_object* pc = t.rt->objects.find_child(t.rt->scenes.root_of("play"), "play_controler").get();
            const bot_touch b = bot.decide(t.gen(), pc ? pc->get_component<wave_controler>() : nullptr);
            if (b.down) finger.set(b.phase, b.world);
            else finger.hold();
            finger.apply(*t.rt);
        };
        for (int i = 0; i < 1500; ++i) t.frame();
        const game_object* pc = t.rt->objects.find_child(t.rt->scenes.root_of("play"), "play_controler").get();
        const wave_controler* wc = pc ? pc->get_component<wave_controler>() : nullptr;
        ASSERT_NE(wc, nullptr);
        std::array<int32_t, creature_table::NPCMAX> objects{};
        auto creature_objects_changed = [&] {
            bool changed = false;
            for (int k = 0; k < creature_table::NPCMAX; ++k) {
                int32_t id = wc->creatures.npc[k].obj.id ^ (wc->creatures.npc[k].obj_sub[0].id << 16);
                changed |= id != objects[k] && wc->creatures.npc[k].type != npctype::NONE;
                objects[k] = id;
            }
            return changed;
        };
        creature_objects_changed();
        int landings = 0, frames = 0, spawn_frames = 0, peak_frames = 0;
        uint64_t other = 0;
        for (int i = 0; i < 3000 && t.pd().pstatus != player_status::RESULT; ++i, ++frames) {
            const int64_t built = t.anim().template_objects_built;
            const test::alloc_scope scope;
            t.frame();
            const uint64_t spent = scope.count();
            // splashes spawned in this frame's tick have not been advanced yet
            for (const effect& e : t.anim().effdata) landings += e.type == efftype::SPLASH_CHAKUSUI && e.cnt == 0;
            if (creature_objects_changed()) {
                ++spawn_frames;
                continue;
            }
            if (t.anim().template_objects_built != built) {
                ++peak_frames;
                continue;
            }
            other += spent;
        }
        EXPECT_GT(frames, 2000) << "steady play, not a fall";
        EXPECT_GT(landings, 5);
        EXPECT_LT(spawn_frames, frames / 4) << "most frames spawn nothing";
        EXPECT_LT(peak_frames, 20) << "the effect pool soon has a spare of every skeleton it shows";
        EXPECT_EQ(other, 0u);
    }
}

}  // namespace
}  // namespace kw
