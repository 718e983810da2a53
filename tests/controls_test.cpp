// Keys and the pad through the simulator, as a player at a keyboard or with a pad plays: a held
// key steers, a tap nudges, the flicks, pausing and quitting, the title's carousel, Enter and the
// how-to pages, the quit panel, the stick, a pad unplugged, the focus's reading order; and the key
// queue and the input lines on their own.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/announce.h"
#include "app/input_script.h"
#include "app/sim.h"
#include "controls/key_controls.h"
#include "core/prefs.h"
#include "platform/keypad.h"
#include "tests/alloc_counter.h"
#include "tests/run_fixture.h"
#include "tests/test_app.h"

namespace kw {
namespace {

using nlohmann::json;

// The parsed output of one simulated game. Ticks count from 1 and the vector from 0, so tick 120
// is lines[119]. A tick past the end, as after a quit, or tick 0, which wraps to a huge index,
// makes vector::at throw instead of reading a wrong line.
struct run {
    std::vector<json> lines;  // one per root tick
    sim_summary summary;
    const json& at(int64_t tick) const { return lines.at(static_cast<size_t>(tick - 1)); }
    float analog(int64_t tick) const { return at(tick)["pdata"]["cont_lr_analog"].get<float>(); }
    bool paused(int64_t tick) const { return at(tick)["pdata"]["flg_pause"].get<bool>(); }
    // Returned as json and not as a string because the field is null while no ring shows: tests
    // compare it either with nullptr or with a handler name.
    json focus(int64_t tick) const { return at(tick)["focus"]; }
    int page(int64_t tick) const { return at(tick)["save1"]["menu_pic"]; }
    // A const json must not be indexed with a key it lacks, so the title object is looked for
    // first. A tick without one gives an empty mode, which matches no real mode name in a
    // comparison.
    std::string title_mode(int64_t tick) const { return at(tick).contains("title") ? at(tick)["title"]["mode"] : ""; }
};

// Runs the simulator: with a stage the run starts at once, otherwise the title comes first.
run simulate(const std::string& input, int64_t ticks, const char* stage = nullptr) {
    // The checks in this helper are EXPECT and not ASSERT because gtest's ASSERT returns void and
    // cannot stand in a function that returns a value. After a failed parse or run the helper
    // still returns whatever lines it got.
    game_options o;
    if (stage) {
        o.has_stage = true;
        EXPECT_TRUE(stage_from_name(stage, o.stage)) << stage;
    }
    // An upper limit: a game that quits ends sooner and leaves fewer lines, so tests that care
    // also check lines.size().
    o.ticks = ticks;
    o.asset_dir = KELPORA_ASSET_DIR;
    std::string err;
    EXPECT_TRUE(parse_sim_input(input, o.events, err)) << err;
    std::ostringstream out;
    run r;
    EXPECT_TRUE(run_sim(o, &out, r.summary, err)) << err;
    std::istringstream in(out.str());
    std::string l;
    // Keeps the lines that open with the tick field, by a prefix test (rfind from position 0).
    // Anything else in the stream would shift the tick-to-index rule that run::at relies on.
    while (std::getline(in, l))
        if (l.rfind("{\"tick\"", 0) == 0) r.lines.push_back(json::parse(l));
    return r;
}

// Writes one key event as the simulator reads it: key_line(120, "KeyQ", true) gives {"tick": 120,
// "key": "KeyQ", "down": true} and a newline. The code name goes in unescaped, so it must hold no
// quotes or backslashes.
std::string key_line(int64_t tick, const char* code, bool down) {
    return "{\"tick\": " + std::to_string(tick) + ", \"key\": \"" + code + "\", \"down\": " + (down ? "true" : "false") +
           "}\n";
}
// Pressed in one tick and let go in a later one (the same tick: a tap within one frame).
std::string hold(int64_t from, int64_t to, const char* code) { return key_line(from, code, true) + key_line(to, code, false); }
// The state is pasted in as raw JSON: "{}" is a connected pad with nothing pressed, "null" is no
// pad. A state stays in force until the next pad line, so a test lets a button go by sending a
// later state without it.
std::string pad(int64_t tick, const std::string& state) {
    return "{\"tick\": " + std::to_string(tick) + ", \"pad\": " + state + "}\n";
}

// Entries that are not strings are passed over. The line must have a "sounds" field, since it is
// indexed as a const json.
bool has_sound(const json& line, const std::string& name) {
    for (const auto& s : line["sounds"])
        if (s.is_string() && s == name) return true;
    return false;
}

// ---- steering -------------------------------------------------------------------------------

constexpr int64_t RIDE = 120;  // the surfer rides the first wave by then

// The ramp starts in the very tick of the press: down at 120 gives 1/6 there, 2/6 at 121 and 6/6
// at 125. It stays full through 139, and tick 140, where the key goes up, already reads 0.
TEST(key_steering, a_held_key_ramps_to_full_over_six_ticks_and_a_release_ends_it_at_once) {
    const struct {
        const char* key;
        float sign;
    } cases[] = {{"ArrowRight", 1}, {"KeyD", 1}, {"ArrowLeft", -1}, {"KeyA", -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const run r = simulate(hold(RIDE, RIDE + 20, c.key), RIDE + 30, "redfuji");
        for (int k = 1; k <= 6; ++k)
            EXPECT_FLOAT_EQ(r.analog(RIDE + k - 1), c.sign * static_cast<float>(k) / 6.f) << "tick " << k;
        // Starts at 126, the first tick after the ramp, and stops before the release at 140.
        for (int64_t t = RIDE + 6; t < RIDE + 20; ++t) EXPECT_FLOAT_EQ(r.analog(t), c.sign) << t;
        // let go: a still finger lifted, no momentum
        EXPECT_FLOAT_EQ(r.analog(RIDE + 20), 0);
        EXPECT_EQ(r.at(RIDE + 21)["pdata"]["analog_release_frame"], 0);
    }
}

TEST(key_steering, a_held_key_moves_the_surfer_and_a_tap_only_nudges_it) {
    // The run without input is the yardstick. The surfer's place at the same tick in it is
    // subtracted, so what is measured is the push of the key and not whatever motion the ride has
    // by itself.
    const run none = simulate("", RIDE + 40, "redfuji");
    const run held = simulate(hold(RIDE, RIDE + 30, "ArrowRight"), RIDE + 40, "redfuji");
    const run tap = simulate(hold(RIDE, RIDE, "ArrowRight"), RIDE + 40, "redfuji");
    auto x = [](const run& r, int64_t t) { return r.at(t)["pdata"]["ch_pos"][0].get<float>(); };
    const float still = x(none, RIDE + 30);
    EXPECT_GT(x(held, RIDE + 30) - still, 40) << "held a half second, the surfer rode well to the right";
    auto vx = [](const run& r, int64_t t) { return r.at(t)["pdata"]["ch_spd"][0].get<float>(); };
    EXPECT_GT(vx(tap, RIDE), vx(none, RIDE)) << "a tap still pushes";
    // The tap's drift is taken without its sign, since it may end up on either side of the
    // untouched path, and must stay under a fifth of what the held key gained by the same tick.
    EXPECT_LT(std::fabs(x(tap, RIDE + 30) - still), (x(held, RIDE + 30) - still) / 5) << "but only a little";
    // the tap is seen though the key was up again before the tick: one tick at a sixth
    EXPECT_FLOAT_EQ(tap.analog(RIDE), 1.f / 6.f);
    EXPECT_FLOAT_EQ(tap.analog(RIDE + 1), 0);
}

TEST(key_steering, key_repeat_and_unknown_keys_change_nothing) {
    // the system's repeat sends more downs while the key is held: the ramp goes on undisturbed
    std::string repeats = key_line(RIDE, "ArrowRight", true);
    // Extra downs at ticks 122, 124, 126, 128 and 130, between the real press at 120 and the
    // release at 132. A ramp that restarted on a repeat would fall back to 1/6 at 122 and differ
    // from the plain run.
    for (int64_t t = RIDE + 2; t < RIDE + 12; t += 2) repeats += key_line(t, "ArrowRight", true);
    repeats += key_line(RIDE + 12, "ArrowRight", false);
    const run r = simulate(repeats, RIDE + 14, "redfuji");
    const run plain = simulate(hold(RIDE, RIDE + 12, "ArrowRight"), RIDE + 14, "redfuji");
    // Whole tick lines are compared, not just the steering value, so a repeat that disturbed any
    // other reported state would show too.
    for (int64_t t = RIDE; t <= RIDE + 13; ++t) EXPECT_EQ(r.at(t), plain.at(t)) << t;

    // keys the game does not read, and pad buttons it does not have: the run is the same as none
    const run quiet = simulate("", RIDE + 10, "redfuji");
    const run unknown = simulate(hold(RIDE, RIDE + 5, "KeyZ") + hold(RIDE + 1, RIDE + 2, "F13") +
                                     pad(RIDE + 3, R"({"buttons": ["turbo", "guide"]})"),
                                 RIDE + 10, "redfuji");
    // ASSERT stops at the first tick that differs, since one early difference would likely carry
    // into the later ticks and bury the cause in messages.
    for (int64_t t = 1; t <= RIDE + 10; ++t) ASSERT_EQ(unknown.at(t), quiet.at(t)) << t;
}

// The finger rests on one spot from 120 to 130 and asks for no steering. The right arrow is down
// from 122 to 128, long enough to reach full at 127 if it were read, so a steady 0 shows that the
// touch has taken over.
TEST(key_steering, a_finger_on_the_screen_steers_instead_of_the_keys) {
    const std::string finger = "{\"tick\": " + std::to_string(RIDE) + ", \"touch\": \"began\", \"x\": 0, \"y\": -200}\n" +
                               "{\"tick\": " + std::to_string(RIDE + 10) + ", \"touch\": \"ended\", \"x\": 0, \"y\": -200}\n";
    const run r = simulate(finger + hold(RIDE + 2, RIDE + 8, "ArrowRight"), RIDE + 12, "redfuji");
    for (int64_t t = RIDE + 2; t < RIDE + 8; ++t) EXPECT_FLOAT_EQ(r.analog(t), 0) << "a still finger holds the surfer";
}

// ---- flicks, pause and quit ----------------------------------------------------------------------

TEST(key_run, up_and_space_flick_upward_and_down_flicks_downward_for_ten_ticks) {
    const struct {
        const char* key;
        const char* flag;
    } cases[] = {{"ArrowUp", "cont_up"}, {"KeyW", "cont_up"}, {"Space", "cont_up"}, {"ArrowDown", "cont_down"},
                 {"KeyS", "cont_down"}};
    // The flag must be down the tick before the press, so that its rise at 120 is the key's doing.
    // The key itself is already up again by then: the flag outlasts the press and is clear at 130.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const run r = simulate(hold(RIDE, RIDE, c.key), RIDE + 12, "moonlight");
        EXPECT_FALSE(r.at(RIDE - 1)["pdata"][c.flag].get<bool>());
        for (int64_t t = RIDE; t < RIDE + 9; ++t) EXPECT_TRUE(r.at(t)["pdata"][c.flag].get<bool>()) << t;
        EXPECT_FALSE(r.at(RIDE + 10)["pdata"][c.flag].get<bool>());
    }
    // on moonlight the upward flick is the short jump
    const run jump = simulate(hold(RIDE, RIDE + 3, "ArrowUp"), RIDE + 6, "moonlight");
    EXPECT_EQ(jump.at(RIDE + 1)["pdata"]["pstatus"], "JUMP_SHORT");
}

// Pressed at 120 the key pauses, pressed again at 160 it resumes, both in the tick of the press.
// The run's own counter proves the pause is real: it stands still from 120 to 140 and moves on
// after 160.
TEST(key_run, escape_or_p_pauses_at_a_tap_and_resumes_and_a_held_escape_never_quits) {
    for (const char* k : {"Escape", "KeyP"}) {
        SCOPED_TRACE(k);
        // a tap within one frame: down and up before the tick
        const run r = simulate(hold(RIDE, RIDE, k) + hold(RIDE + 40, RIDE + 41, k), RIDE + 60, "kanagawa");
        EXPECT_FALSE(r.paused(RIDE - 1));
        EXPECT_TRUE(r.paused(RIDE));
        EXPECT_EQ(r.at(RIDE + 20)["pdata"]["cnt"], r.at(RIDE)["pdata"]["cnt"]) << "no run tick while paused";
        EXPECT_FALSE(r.paused(RIDE + 40));
        EXPECT_GT(r.at(RIDE + 59)["pdata"]["cnt"], r.at(RIDE + 40)["pdata"]["cnt"]);
    }
    // held for a second: one pause, the game goes on running
    const run held = simulate(hold(RIDE, RIDE + 60, "Escape"), RIDE + 90, "kanagawa");
    EXPECT_FALSE(held.summary.quit);
    // A full count of lines shows that the game did not end early. The loop below then covers the
    // release at 180 as well: neither holding the key nor letting it go lifts the pause.
    EXPECT_EQ(held.lines.size(), static_cast<size_t>(RIDE + 90));
    for (int64_t t = RIDE; t < RIDE + 90; ++t) ASSERT_TRUE(held.paused(t)) << t;
}

// The same key in two states: ignored while the surfer rides, and back to the title when pressed
// ten ticks into a pause. The last look is 69 ticks after that press, which leaves time for the
// change of screen.
TEST(key_run, q_quits_only_from_the_pause_panel) {
    const run playing = simulate(hold(RIDE, RIDE, "KeyQ"), RIDE + 80, "kanagawa");
    EXPECT_EQ(playing.at(RIDE + 79)["mode_now"], "PLAY1");
    const run paused = simulate(hold(RIDE, RIDE, "Escape") + hold(RIDE + 10, RIDE + 10, "KeyQ"), RIDE + 80, "kanagawa");
    EXPECT_EQ(paused.at(RIDE + 79)["mode_now"], "TITLE");
}

// The panel has two stops, so three downs trace the whole ring: the first shows it on resume
// without stepping, the second moves to quit, the third wraps back to resume. Enter at 150
// therefore lands on resume.
TEST(key_run, the_pause_panel_reads_resume_then_quit_and_enter_presses_the_focused_one) {
    const run r = simulate(hold(RIDE, RIDE, "Escape") + hold(RIDE + 20, RIDE + 20, "ArrowDown") +
                               hold(RIDE + 21, RIDE + 21, "ArrowDown") + hold(RIDE + 22, RIDE + 22, "ArrowDown") +
                               hold(RIDE + 30, RIDE + 30, "Enter"),
                           RIDE + 100, "kanagawa");
    EXPECT_EQ(r.focus(RIDE - 1), nullptr) << "no ring before a key";
    EXPECT_EQ(r.focus(RIDE + 19), nullptr) << "the pause key alone does not show the ring";
    EXPECT_EQ(r.focus(RIDE + 20), "push_pause_off") << "the first arrow shows where the focus is";
    EXPECT_EQ(r.focus(RIDE + 21), "push_quit");
    EXPECT_EQ(r.focus(RIDE + 22), "push_pause_off") << "the order wraps round";
    // Enter on resume: the run goes on, and the ring goes while the surfer rides
    EXPECT_FALSE(r.paused(RIDE + 30));
    EXPECT_EQ(r.focus(RIDE + 31), nullptr);
}

// Drives the app frame by frame instead of through simulate, because it sets the score and ends
// the run by hand and reads the spoken words, which need the live objects.
TEST(key_run, on_the_result_board_the_arrows_reach_ok_and_enter_presses_it) {
    test::run_field f(redfuji);
    ASSERT_TRUE(f.ok()) << f.t.err;
    // Both events are queued before the one frame runs, so that frame sees a complete press and no
    // key stays held into the next.
    auto tap = [&](key k) {
        f.t.rt->device.keys.event(k, true);
        f.t.rt->device.keys.event(k, false);
        f.t.frame();
    };
    for (int i = 0; i < 60; ++i) f.t.frame();
    EXPECT_EQ(screen_words(f.t.a), "Run: Red Fuji");
    tap(key::escape);
    EXPECT_EQ(screen_words(f.t.a), "Paused");
    tap(key::escape);
    f.pd().score[SCORE_TOTAL] = 321;
    f.pc->go_gameover();
    for (int i = 0; i < 40; ++i) f.t.frame();  // the board and its buttons come 30 ticks in
    ASSERT_EQ(f.pd().pstatus, player_status::RESULT);
    // Compared as a prefix, since more words may follow the score.
    EXPECT_EQ(screen_words(f.t.a).rfind("Result: Red Fuji, score 321", 0), 0u) << screen_words(f.t.a);
    EXPECT_EQ(focus_words(f.t.a), "") << "no ring yet";
    tap(key::arrow_right);
    ASSERT_FALSE(f.t.a.keys->focus_handler().empty()) << "the first arrow shows the ring";
    // Steps until the ring stands on OK, so the test does not depend on how many buttons come
    // before it. The limit of six keeps it from looping forever if OK cannot be reached; the
    // ASSERT after it then fails.
    for (int i = 0; i < 6 && f.t.a.keys->focus_handler() != "push_ok"; ++i) tap(key::arrow_right);
    ASSERT_EQ(f.t.a.keys->focus_handler(), "push_ok");
    EXPECT_EQ(focus_words(f.t.a), "OK");
    tap(key::enter);
    EXPECT_EQ(f.pd().pstatus, player_status::FADEOUT);
}

// ---- the title ------------------------------------------------------------------------------------

TEST(key_title, the_arrows_turn_the_carousel_a_page_per_press_and_a_quick_second_press_waits_its_turn) {
    // The pages run 4, 5, 6 to the right, then 5, 4, 3 and 1 to the left: page numbers are not a
    // plain count of steps. The later presses are 40 or more ticks apart, well beyond the 16 a
    // turn takes, so each of them turns at once.
    const run r = simulate(hold(60, 61, "ArrowRight") + hold(64, 65, "ArrowRight") + hold(120, 120, "ArrowLeft") +
                               hold(160, 160, "ArrowLeft") + hold(200, 200, "ArrowLeft") + hold(240, 240, "KeyA"),
                           260);
    EXPECT_EQ(r.page(59), 4);
    EXPECT_EQ(r.page(60), 5);
    EXPECT_TRUE(has_sound(r.at(60), "BTN2"));
    // the second press came while the carousel turned: it turns as soon as it can, 16 ticks on
    EXPECT_EQ(r.page(75), 5);
    EXPECT_EQ(r.page(76), 6);
    EXPECT_EQ(r.page(120), 5);
    EXPECT_EQ(r.page(160), 4);
    EXPECT_EQ(r.page(200), 3) << "the character page";
    EXPECT_EQ(r.page(240), 1) << "the settings page";
    EXPECT_EQ(r.focus(240), "push_change_se") << "the focus goes to the shown page";
    // holding a key down is one press, not a stream of them
    const run held = simulate(hold(60, 200, "ArrowRight"), 210);
    EXPECT_EQ(held.page(209), 5);
}

TEST(key_title, enter_or_space_starts_the_shown_stage_once_the_title_takes_presses) {
    for (const char* k : {"Enter", "Space"}) {
        SCOPED_TRACE(k);
        // A press at tick 20 is dropped, not saved up: 99 ticks later the title still stands. This
        // is unlike a press during a carousel turn, which waits.
        const run early = simulate(hold(20, 20, k), 120);
        EXPECT_EQ(early.at(119)["mode_now"], "TITLE") << "the title takes no press in its first 40 ticks";
        // The arrow at 50 moves from Kanagawa to the next page, and 40 ticks later the turn is
        // over, so the start key acts on moonlight.
        const run r = simulate(hold(50, 50, "ArrowRight") + hold(90, 90, k), 200);
        EXPECT_EQ(r.title_mode(90), "GO_TO_PLAY");
        EXPECT_EQ(r.at(199)["mode_now"], "PLAY1");
        EXPECT_EQ(r.at(199)["pdata"]["stage"], "moonlight");
    }
}

// The how-to mode changes in the same tick as its key. Page 4 at the end shows that Enter and
// Escape went to the how-to pages and left the carousel where it was.
TEST(key_title, h_opens_the_how_to_pages_enter_turns_them_and_escape_puts_them_away) {
    const run r = simulate(hold(60, 60, "KeyH") + hold(80, 80, "Enter") + hold(100, 100, "Escape"), 130);
    EXPECT_EQ(r.title_mode(60), "HOWTO1");
    EXPECT_EQ(r.focus(60), nullptr) << "H is no focus key";
    EXPECT_EQ(r.title_mode(80), "HOWTO_CONT1");
    EXPECT_EQ(r.title_mode(100), "TITLE");
    EXPECT_EQ(r.page(129), 4);
    EXPECT_EQ(r.at(129)["mode_now"], "TITLE");
}

TEST(key_title, escape_asks_quit_and_only_the_quit_seal_ends_the_game) {
    // Escape, then Enter on the focused "stay": the title again
    const run stay = simulate(hold(60, 60, "Escape") + hold(70, 70, "Enter") + hold(80, 80, "ArrowDown"), 100);
    // Escape opens the panel with the ring already on "stay", so Enter at once closes it. Quitting
    // takes a deliberate arrow first, as the last run here does.
    EXPECT_EQ(stay.focus(60), "push_quit_no") << "a stray Enter never quits";
    EXPECT_EQ(stay.focus(70), "push_play_start") << "the panel closed, the focus is back on the card";
    EXPECT_EQ(stay.focus(80), "push_howto");
    EXPECT_FALSE(stay.summary.quit);
    EXPECT_EQ(stay.lines.size(), 100u);
    // Escape closes the panel as well
    const run back = simulate(hold(60, 60, "Escape") + hold(70, 70, "Escape") + hold(80, 80, "Enter"), 200);
    EXPECT_EQ(back.at(199)["mode_now"], "PLAY1") << "after the panel, Enter starts the stage";
    // to the quit seal and Enter: the game saves and ends
    const run quit = simulate(hold(60, 60, "Escape") + hold(70, 70, "ArrowLeft") + hold(80, 80, "Enter"), 200);
    EXPECT_EQ(quit.focus(70), "push_quit_yes");
    EXPECT_TRUE(quit.summary.quit);
    // 200 ticks were asked for, but the line for tick 80, where Enter pressed the seal, is the
    // last.
    EXPECT_EQ(quit.lines.size(), 80u);
}

TEST(key_title, where_the_game_cannot_quit_escape_on_the_title_asks_nothing) {
    test::test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    // Set before the first frame, so the title is never run with quitting allowed. The 60 frames
    // take it past the opening stretch in which it accepts no press, so the closed panel is due to
    // this flag.
    t.rt->device.can_quit = false;
    for (int i = 0; i < 60; ++i) t.frame();
    t.rt->device.keys.event(key::escape, true);
    t.rt->device.keys.event(key::escape, false);
    for (int i = 0; i < 5; ++i) t.frame();
    EXPECT_FALSE(t.a.keys->quit_panel_open());
    EXPECT_FALSE(t.rt->device.quit_requested);
}

TEST(key_title, the_screen_reader_hears_the_page_and_the_focused_card_in_the_players_language) {
    const struct {
        const char* lang;
        const char* screen;
        const char* focus;
    } cases[] = {{"en", "Title: Kanagawa Stage", "Play Kanagawa"}, {"ja", "タイトル: 神奈川沖浪裏ステージ", "スタート 神奈川"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        test::test_app t(1080, 1920, c.lang);
        ASSERT_TRUE(t.ok) << t.err;
        for (int i = 0; i < 60; ++i) t.frame();
        EXPECT_EQ(screen_words(t.a), c.screen);
        // The down event alone is enough: the focus answers to the press and does not wait for the
        // release.
        t.rt->device.keys.event(key::arrow_down, true);
        t.frame();
        EXPECT_EQ(focus_words(t.a), c.focus);
    }
}

TEST(key_title, a_touch_hides_the_ring_until_the_next_key) {
    // a touch on the sky left of the logo, where no button is (the settings seal is on its right)
    const std::string finger = "{\"tick\": 70, \"touch\": \"began\", \"x\": -280, \"y\": 520}\n"
                               "{\"tick\": 72, \"touch\": \"ended\", \"x\": -280, \"y\": 520}\n";
    // The ring stands on the how-to seal when the touch at 70 hides it. The down arrow at 90
    // brings it back on that same seal; had it also moved on, it would have wrapped to the
    // settings seal.
    const run r = simulate(hold(60, 60, "ArrowDown") + hold(61, 61, "ArrowDown") + finger + hold(90, 90, "ArrowDown"), 100);
    EXPECT_EQ(r.focus(61), "push_howto");
    EXPECT_EQ(r.focus(70), nullptr);
    EXPECT_EQ(r.focus(89), nullptr);
    EXPECT_EQ(r.focus(90), "push_howto") << "the first key shows the ring again, where it was";
    // Enter with the ring hidden presses the shown card, not the unseen focus
    const run enter = simulate(hold(60, 60, "ArrowDown") + hold(61, 61, "ArrowDown") + finger + hold(90, 90, "Enter"), 100);
    EXPECT_EQ(enter.title_mode(90), "GO_TO_PLAY");
}

TEST(key_title, the_focus_reads_the_stage_page_top_to_bottom_and_wraps) {
    // Three downs go card, how-to, and round to the settings seal at the top. Up at 63 crosses the
    // same wrap backwards, and Tab at 64 steps forward as the down arrow does.
    const run r = simulate(hold(60, 60, "ArrowDown") + hold(61, 61, "ArrowDown") + hold(62, 62, "ArrowDown") +
                               hold(63, 63, "ArrowUp") + hold(64, 64, "Tab"),
                           70);
    // the settings seal beside the logo is the page's top row, the card the next, the how-to seal
    // the last; the first key shows the ring on the card
    EXPECT_EQ(r.focus(60), "push_play_start");
    EXPECT_EQ(r.focus(61), "push_howto");
    EXPECT_EQ(r.focus(62), "push_settings_open");
    EXPECT_EQ(r.focus(63), "push_howto");
    EXPECT_EQ(r.focus(64), "push_settings_open");
}

// ---- the pad -----------------------------------------------------------------------------------

TEST(pad, the_stick_steers_with_its_own_value_beyond_the_dead_zone) {
    // The edge of the dead zone belongs to the steering side: 0.14 gives 0 and 0.15 gives 0.15.
    // Beyond it the value passes through unscaled, so 0.5 steers 0.5.
    const struct {
        float lx;
        float steer;
    } cases[] = {{-0.8f, -0.8f}, {0.5f, 0.5f}, {1.f, 1.f}, {0.1f, 0.f}, {-0.14f, 0.f}, {0.15f, 0.15f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lx);
        std::ostringstream s;
        s << R"({"lx": )" << c.lx << R"(, "ly": 0, "buttons": []})";
        const run r = simulate(pad(RIDE, s.str()) + pad(RIDE + 10, R"({"lx": 0})"), RIDE + 12, "redfuji");
        // Full effect from the first tick, without the ramp that keys have, and held through ten
        // ticks on a single pad line.
        for (int64_t t = RIDE; t < RIDE + 10; ++t) EXPECT_FLOAT_EQ(r.analog(t), c.steer) << t;
        EXPECT_FLOAT_EQ(r.analog(RIDE + 10), 0) << "the stick let go";
    }
}

TEST(pad, a_jumps_start_pauses_and_the_d_pad_steers_as_the_arrows) {
    // The empty states between the presses let each button go. Right, down from 125, climbs like
    // an arrow key: 1/6 at once, full by 130 and still full at 134. Start stays down from 140 to
    // the end and must not toggle the pause again.
    const run r = simulate(pad(RIDE, R"({"buttons": ["a"]})") + pad(RIDE + 2, "{}") + pad(RIDE + 5, R"({"buttons": ["right"]})") +
                               pad(RIDE + 15, "{}") + pad(RIDE + 20, R"({"buttons": ["start"]})"),
                           RIDE + 25, "moonlight");
    EXPECT_TRUE(r.at(RIDE)["pdata"]["cont_up"].get<bool>());
    EXPECT_FLOAT_EQ(r.analog(RIDE + 5), 1.f / 6.f);
    EXPECT_FLOAT_EQ(r.analog(RIDE + 14), 1.f);
    EXPECT_TRUE(r.paused(RIDE + 20));
    EXPECT_TRUE(r.paused(RIDE + 24)) << "Start held is one press";
}

TEST(pad, a_pad_unplugged_during_a_run_pauses_it) {
    // The pad has to be connected first, at tick 10, so that the null at 120 is a loss and not
    // just the absence of a pad.
    const run r = simulate(pad(10, R"({"lx": 0.6})") + pad(RIDE, "null"), RIDE + 20, "kanagawa");
    EXPECT_FALSE(r.paused(RIDE - 1));
    EXPECT_TRUE(r.paused(RIDE));
    EXPECT_TRUE(r.paused(RIDE + 19));
    // unplugged on the title: nothing happens
    const run title = simulate(pad(10, "{}") + pad(60, "null"), 80);
    EXPECT_EQ(title.at(79)["mode_now"], "TITLE");
}

TEST(pad, the_shoulders_turn_the_carousel_and_a_presses_the_card) {
    // Each shoulder press is followed by an empty state, so the next one counts as new, and they
    // are 30 ticks apart, longer than a turn. Pages go 5, 6, 5, and A then starts the stage of
    // page 5.
    const run r = simulate(pad(50, R"({"buttons": ["rb"]})") + pad(52, "{}") + pad(80, R"({"buttons": ["rb"]})") +
                               pad(82, "{}") + pad(110, R"({"buttons": ["lb"]})") + pad(112, "{}") +
                               pad(140, R"({"buttons": ["a"]})"),
                           250);
    EXPECT_EQ(r.page(50), 5);
    EXPECT_EQ(r.page(80), 6);
    EXPECT_EQ(r.page(110), 5);
    EXPECT_EQ(r.at(249)["pdata"]["stage"], "moonlight");
    EXPECT_EQ(r.at(249)["mode_now"], "PLAY1");
}

TEST(pad, landings_and_hits_ask_for_a_rumble) {
    test::test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    // The serial is compared with its starting value and not with 0: what matters is that it goes
    // up by one for each request.
    const uint32_t before = t.rt->device.rumble.serial;
    for (int i = 0; i < 3; ++i) t.frame();
    EXPECT_EQ(t.rt->device.rumble.serial, before) << "nothing landed";
    // The rumble follows from the sound being played, so the test plays the sounds directly
    // instead of steering a surfer into a landing or a rock.
    t.snd().PlaySound(se_name::WAVE2);
    t.frame();
    EXPECT_EQ(t.rt->device.rumble.serial, before + 1);
    EXPECT_EQ(t.rt->device.rumble.ms, key_controls::RUMBLE_LANDING_MS);
    t.snd().PlaySound(se_name::ROCKHIT);
    t.frame();
    EXPECT_EQ(t.rt->device.rumble.serial, before + 2);
    EXPECT_EQ(t.rt->device.rumble.ms, key_controls::RUMBLE_HIT_MS);
    // vibration turned off: the landings and hits go by without a rumble
    player_prefs quiet = t.a.prefs->get();
    quiet.vibration = false;
    t.a.prefs->set(quiet);
    t.snd().PlaySound(se_name::WAVE2);
    t.snd().PlaySound(se_name::BOMB);
    t.frame();
    EXPECT_EQ(t.rt->device.rumble.serial, before + 2);
}

TEST(no_allocation, a_held_key_the_stick_and_the_shown_ring_allocate_nothing_per_tick) {
    test::run_field f(redfuji);
    ASSERT_TRUE(f.ok()) << f.t.err;
    for (int i = 0; i < 30; ++i) f.t.frame();
    // One whole frame runs after the press and before the counting, so work done once on a new
    // press stays out of the measure. That frame takes the first step of the ramp; the 20 counted
    // ticks cover the rest of it and the steady hold.
    f.t.rt->device.keys.event(key::arrow_right, true);
    f.t.frame();
    {
        test::alloc_scope scope;
        for (int i = 0; i < 20; ++i) f.t.a.keys->tick();
        EXPECT_EQ(scope.count(), 0u) << "a held key";
    }
    // The key is let go before the stick is pushed, so the next count measures the stick alone.
    f.t.rt->device.keys.event(key::arrow_right, false);
    f.t.rt->device.pad = {true, -0.7f, 0, 0};
    f.t.frame();
    {
        test::alloc_scope scope;
        for (int i = 0; i < 20; ++i) f.t.a.keys->tick();
        EXPECT_EQ(scope.count(), 0u) << "the stick";
    }
    // paused, with the ring on Resume: the ring follows its button every tick
    f.t.rt->device.keys.event(key::escape, true);
    // Queued after Escape and read in that order: the first key pauses the run and the second
    // shows the ring on Resume. The ASSERT makes sure the ring is up before its upkeep is counted.
    f.t.rt->device.keys.event(key::arrow_down, true);
    for (int i = 0; i < 3; ++i) f.t.frame();
    ASSERT_EQ(f.t.a.keys->focus_handler(), "push_pause_off");
    {
        test::alloc_scope scope;
        for (int i = 0; i < 20; ++i) f.t.a.keys->tick();
        EXPECT_EQ(scope.count(), 0u) << "the ring";
    }
}

// ---- the key queue and the input lines ------------------------------------------------------------

TEST(keyboard_state, a_tap_between_two_ticks_is_queued_repeats_are_dropped) {
    // Five calls leave two entries. Only a change of a key's state is queued, so the second down
    // and the second up add nothing, nor does key::none. Taking the events empties the queue,
    // which is why the second take gives 0.
    keyboard_state k;
    k.event(key::escape, true);
    k.event(key::escape, true);  // the system's repeat
    k.event(key::escape, false);
    k.event(key::escape, false);  // a release of a key that is not down
    k.event(key::none, true);
    EXPECT_FALSE(k.held(key::escape));
    std::array<key_event, keyboard_state::QUEUE_MAX> ev;
    ASSERT_EQ(k.take(ev), 2);
    EXPECT_TRUE(ev[0].k == key::escape && ev[0].down);
    EXPECT_TRUE(ev[1].k == key::escape && !ev[1].down);
    EXPECT_EQ(k.take(ev), 0);
}

TEST(keyboard_state, release_all_lets_every_held_key_go_and_a_full_queue_still_holds) {
    keyboard_state k;
    k.event(key::arrow_left, true);
    k.event(key::space, true);
    // Letting go is queued like real releases, so whoever reads the queue sees it: two downs and
    // two ups make the 4 taken below.
    k.release_all();
    EXPECT_FALSE(k.held(key::arrow_left));
    EXPECT_FALSE(k.held(key::space));
    std::array<key_event, keyboard_state::QUEUE_MAX> ev;
    EXPECT_EQ(k.take(ev), 4);
    // Downs and ups alternate because a repeated down would be dropped: this way each call is a
    // change and fills one slot.
    for (int i = 0; i < keyboard_state::QUEUE_MAX; ++i) k.event(key::a, i % 2 == 0);
    k.event(key::w, true);
    // The press of W found no slot and is not in the queue, yet held() knows of it, because the
    // held state is kept apart from the queue.
    EXPECT_EQ(k.queued(), keyboard_state::QUEUE_MAX);
    EXPECT_TRUE(k.held(key::w)) << "the queue full, the key is still held";
}

TEST(keyboard_state, the_browser_code_names) {
    EXPECT_EQ(key_from_code("ArrowLeft"), key::arrow_left);
    EXPECT_EQ(key_from_code("KeyH"), key::h);
    EXPECT_EQ(key_from_code("NumpadEnter"), key::enter);
    EXPECT_EQ(key_from_code("arrowleft"), key::none) << "names are exact, as the browser gives them";
    EXPECT_EQ(key_from_code(""), key::none);
    // Goes from key to name and back, for the values from 1 up, so a key added without a matching
    // name fails here. The other way would not be one to one: NumpadEnter also reads as enter.
    for (int i = 1; i < KEY_COUNT; ++i) EXPECT_EQ(key_from_code(code_of(static_cast<key>(i))), static_cast<key>(i));
    EXPECT_EQ(pad_button_from_name("start"), PAD_START);
    // Button names are exact too, in lower case. An unknown one gives 0, no bit at all, so it can
    // be or-ed into a button mask without effect.
    EXPECT_EQ(pad_button_from_name("A"), 0u);
}

TEST(input_lines, key_and_pad_lines_read_and_bad_ones_are_named) {
    std::vector<sim_event> ev;
    std::string err;
    ASSERT_TRUE(parse_sim_input("{\"tick\": 3, \"key\": \"KeyQ\", \"down\": true}\n"
                                "{\"tick\": 4, \"pad\": {\"lx\": -0.8, \"ly\": 0, \"buttons\": [\"a\", \"lb\", \"nope\"]}}\n"
                                "{\"tick\": 5, \"pad\": null}\n"
                                "{\"tick\": 6, \"key\": \"KeyZ\", \"down\": false}\n",
                                ev, err))
        << err;
    ASSERT_EQ(ev.size(), 4u);
    EXPECT_EQ(ev[0].kind, sim_event::key_ev);
    EXPECT_EQ(ev[0].k, key::q);
    EXPECT_TRUE(ev[0].down);
    EXPECT_TRUE(ev[1].pad.connected);
    EXPECT_FLOAT_EQ(ev[1].pad.lx, -0.8f);
    // The exact mask shows that the unknown button name is skipped without an error. An unknown
    // field of the pad object, as in the "rx" line below, is refused instead.
    EXPECT_EQ(ev[1].pad.buttons, PAD_A | PAD_LB);
    EXPECT_FALSE(ev[2].pad.connected);
    EXPECT_EQ(ev[3].k, key::none) << "read, and ignored when it is fed";

    // Each line breaks one rule, beside the fragment its message must contain. Stick values out of
    // range are refused and not clamped, and "down" has to be a true boolean: 1 will not do.
    const struct {
        const char* line;
        const char* says;
    } bad[] = {
        {R"({"tick": 1, "key": "Enter"})", "needs \"down\""},
        {R"({"tick": 1, "key": "Enter", "down": 1})", "needs \"down\""},
        {R"({"tick": 1, "key": 13, "down": true})", "code name"},
        {R"({"tick": 1, "pad": {"lx": 1.5}})", "from -1 to 1"},
        {R"({"tick": 1, "pad": {"ly": "up"}})", "from -1 to 1"},
        {R"({"tick": 1, "pad": [1]})", "must be an object"},
        {R"({"tick": 1, "pad": {"rx": 0}})", "unknown pad key"},
        {R"({"tick": 1, "pad": {"buttons": "a"}})", "list of button names"},
        {R"({"tick": 1, "pad": {}, "key": "Enter", "down": true})", "exactly one"},
    };
    for (const auto& b : bad) {
        EXPECT_FALSE(parse_sim_input(b.line, ev, err)) << b.line;
        EXPECT_NE(err.find("input line 1: "), std::string::npos) << err;
        EXPECT_NE(err.find(b.says), std::string::npos) << b.line << " -> " << err;
    }
}

}  // namespace
}  // namespace kw
