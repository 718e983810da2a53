// Watching and sharing replays: the link's coding, the result board's seals, the replay's seal
// and its speeds, the keys, fingers and pad a replay keeps from the game, the title's best runs,
// and replays brought in from outside that cannot be played.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/announce.h"
#include "app/replay_open.h"
#include "app/ticks.h"
#include "app/watch.h"
#include "controls/key_controls.h"
#include "core/notice.h"
#include "player/play_cont.h"
#include "replay/replay.h"
#include "replay/replay_share.h"
#include "tests/test_app.h"
#include "title/title.h"

namespace kw {
namespace {

// ---- the link's coding ----------------------------------------------------------------------------

TEST(ReplayLink, Base64urlRoundTripsEveryLengthAndByte) {
    // every remainder of the length by three, and every byte value, in and out unchanged
    std::string all;
    // The table holds bytes 0 to 255 in order, so its first byte is a NUL, and every non-empty
    // prefix tests that a NUL does not end the text early.
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    // Lengths 0 to 5 meet each remainder by three twice. 255 is 85 whole groups of three, and 256
    // takes in the full table with one byte left over.
    for (size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 255u, 256u}) {
        const std::string in = all.substr(0, n);
        const std::string text = base64url_encode(in);
        // The padding sign = is not in this list either, so an encoder that pads fails here. An
        // empty text, from length 0, passes because nothing is found in it.
        EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos)
            << "a link's fragment takes only the url-safe alphabet, length " << n;
        std::string out;
        ASSERT_TRUE(base64url_decode(text, out)) << n;
        EXPECT_EQ(out, in) << n;
    }
}

// Fixed texts are needed beside the round trip: an encoder and a decoder sharing the same mistake
// would still agree with each other, but not with these.
TEST(ReplayLink, Base64urlKnownValues) {
    // RFC 4648's test vectors, without padding, and the two characters that differ from base64
    const struct {
        // The last case reaches the two url-safe characters. The bits of fb ff split into 111110,
        // 111111 and 1111 filled up with 00, which are 62, 63 and 60, written as -, _ and 8.
        std::string_view bytes, text;
    } cases[] = {
        {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"}, {"fooba", "Zm9vYmE"}, {"foobar", "Zm9vYmFy"},
        {"\xfb\xff", "-_8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64url_encode(c.bytes), c.text);
        std::string out;
        ASSERT_TRUE(base64url_decode(c.text, out)) << c.text;
        EXPECT_EQ(out, c.bytes);
    }
    std::string out;
    // The decoder is more lenient than the encoder here: Zm8= and Zm8 both give "fo", though the
    // encoder writes only the second.
    EXPECT_TRUE(base64url_decode("Zm8=", out)) << "padding is taken, as some mail programs add it";
    EXPECT_EQ(out, "fo");
}

TEST(ReplayLink, Base64urlRefusesWhatNoEncoderWrites) {
    const struct {
        // A string_view can carry a NUL inside the text. The NUL case gives its length, 4, because
        // a plain literal would be cut to its first two characters. In the five-character case the
        // last character holds only six bits, too few for a byte.
        std::string_view text;
        const char* why;
    } cases[] = {
        {"Zm9v+g", "base64's + is not url-safe"},
        {"Zm9v/g", "base64's / is not url-safe"},
        {"Zm 9", "a blank"},
        {"Zm9vY", "a length no encoding has (one character left over)"},
        {std::string_view("Zm\0v", 4), "a NUL"},
        {"Zm9v%41", "a percent escape"},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_FALSE(base64url_decode(c.text, out)) << c.why;
    }
    std::string out;
    // Twelve characters are three groups of four, so nine bytes. The third argument is the largest
    // size accepted, itself included: 8 refuses them and 9 takes them.
    EXPECT_FALSE(base64url_decode(std::string(12, 'A'), out, 8)) << "nine bytes where eight at most are taken";
    EXPECT_TRUE(base64url_decode(std::string(12, 'A'), out, 9));
}

TEST(ReplayLink, FragmentCarriesTheBytes) {
    // The length is given because the first byte is a NUL; without it the string would be empty
    // and the test would carry nothing.
    const std::string bytes("\x00\x01KW\xff", 5);
    const std::string f = replay_fragment(bytes);
    // Searching backwards from position 0 can only match at the start, so this tests the prefix.
    EXPECT_EQ(f.rfind("replay=", 0), 0u);
    // The fragment is made without a leading #, but reading must take it both ways, since a page's
    // address has the sign in front.
    for (const std::string& given : {f, "#" + f}) {
        EXPECT_TRUE(is_replay_fragment(given));
        std::string out, err;
        ASSERT_TRUE(bytes_from_fragment(given, out, err)) << err;
        EXPECT_EQ(out, bytes);
    }
}

TEST(ReplayLink, FragmentsThatCarryNoReplay) {
    const struct {
        std::string fragment;
        // Recognising a fragment and reading it are separate answers. Text without the key is
        // simply not a replay link, while a true here marks a link that does ask for a replay and
        // then fails to give one. Both kinds must still return false with a message when read.
        bool asks;  // names a replay at all
        const char* why;
    } cases[] = {
        {"", false, "no fragment"},
        {"#", false, "an empty fragment"},
        {"#top", false, "another page's anchor"},
        {"#replay", false, "the key without its ="},
        {"#replay=Zm9v+g", true, "not base64url"},
        {"#replay=" + std::string((REPLAY_MAX_BYTES + 2) / 3 * 4 + 8, 'A'), true, "longer than any replay"},
    };
    // The overlong case is made only of A, a valid character, so its length alone is at fault.
    // (MAX + 2) / 3 * 4 is the coded size of the limit, rounded up to whole groups, and 8
    // characters more add six bytes. With a limit of 10, that is 16 + 8 = 24 characters, or 18
    // bytes.
    for (const auto& c : cases) {
        EXPECT_EQ(is_replay_fragment(c.fragment), c.asks) << c.why;
        std::string out, err;
        EXPECT_FALSE(bytes_from_fragment(c.fragment, out, err)) << c.why;
        EXPECT_FALSE(err.empty()) << c.why;
        EXPECT_EQ(err.find('\n'), std::string::npos) << "one line: " << c.why;
    }
}

TEST(ReplayFile, NamedByStageAndScore) {
    // Only the stage and the score are set, as the file name is expected to need nothing else from
    // the replay.
    replay r;
    r.stage = night;
    r.score = 4321;
    EXPECT_EQ(replay_export_name(r), "kelpora-night-4321.kwreplay");
}

// ---- the game around a replay --------------------------------------------------------------------

// The whole app driven through the frontends' frame, with the autopilot playing the player's runs.
struct watch_field {
    // Members are destroyed in reverse order, so the hooks, declared last, go before the options
    // and the app they were built on. Keep this order.
    test::test_app t;
    game_options opt;
    std::unique_ptr<tick_hooks> hooks;

    explicit watch_field(const std::string& lang = "en") : t(1080, 1920, lang) {
        // The autopilot option is set before the hooks are built from opt. Tests that need the
        // player's input alone call detach() later, once the autopilot has played the run they
        // need.
        opt.bot = true;
        hooks = std::make_unique<tick_hooks>(*t.rt, t.a, opt, false);
        hooks->attach();
    }
    runtime& rt() { return *t.rt; }
    replay_desk& desk() { return *t.a.replays; }
    playdata& pd() { return t.pd(); }
    void frame() { app_frame(*t.rt, t.a, 1.0f / 60.0f); }
    // Frames until done() answers true; false after `most` frames.
    bool frames_until(const std::function<bool()>& done, int most) {
        // The condition is asked before each frame and once more after the last, so one that
        // already holds costs no frame, and one that comes true on the final frame still counts.
        for (int i = 0; i < most; ++i) {
            if (done()) return true;
            frame();
        }
        return done();
    }
    // Looks the controller up afresh on each call and answers null when the play scene has none,
    // so callers that wait across scene changes must test it before use.
    play_cont* run() {
        game_object* g = t.rt->objects.find_child(t.rt->scenes.root_of("play"), "play_controler").get();
        return g ? g->get_component<play_cont>() : nullptr;
    }
    title* shown_title() {
        game_object* g = t.rt->objects.find_child(t.rt->scenes.root_of("title"), "title_controler").get();
        return g ? g->get_component<title>() : nullptr;
    }
    // The title built and taking taps.
    bool title_ready() {
        // This t hides the member of the same name inside the function; pd() still reaches the app
        // through the member. The tick count is checked because the title ignores taps until it
        // has passed TITLE_INPUT_TICK.
        const title* t = shown_title();
        return t && t->general1 && t->mode == titlemode::TITLE && pd().cnt > title::TITLE_INPUT_TICK;
    }
    // A missing object counts as not shown, so checks on a button or seal that does not exist
    // answer false instead of failing on a null.
    static bool shown(obj_ref o) {
        const game_object* g = o.get();
        return g && g->active;
    }
    // The autopilot plays a run on the stage from the title up to its result board.
    bool play_to_board(stagename st) {
        // Needs the hooks attached, as nobody else plays the run. It waits up to 600 frames (10
        // seconds of game time) for the title, asks for the stage through mode_next as the title
        // would leave it, then allows 20000 frames, about 333 seconds, for the board's OK button
        // to appear.
        if (!frames_until([&] { return title_ready(); }, 600)) return false;
        pd().stage = st;
        pd().mode_next = playmode::PLAY1;
        return frames_until([&] { return run() && shown(run()->btn_ok); }, 20000);
    }
    // Watches the run just finished, from the board's watch seal, until its seal shows.
    bool start_watching() {
        // The press goes to the handler by name, not through a finger. Being in the playing phase
        // is not enough for the tests that follow: the run must also be the watched one and its
        // seal visible, since they read the seal's label and position.
        if (!t.rt->ui.press("push_watch", 0)) return false;
        return frames_until([&] { return desk().phase() == replay_desk::watch_phase::playing && run() && run()->replays.watching() && shown(run()->replay_seal); }, 600);
    }
    // Gives an empty string when the run, the seal or its label is missing, so a comparison with
    // "1x" fails in the test and does not crash it.
    std::string seal_speed() {
        const game_object* s = run() ? run()->replays.seal_speed.get() : nullptr;
        return s && s->label ? s->label->text : std::string();
    }
    // The player's finger at a point of the interface (canvas space), for one frame.
    void finger(touch_phase ph, Vector2 canvas) {
        // Works on a copy of the camera moved to the origin, so a canvas point lands on the same
        // screen point wherever the game's camera stands, and the game's own camera is left alone.
        camera c = t.rt->main_camera;
        c.position = {};
        device_state& d = t.rt->device;
        d.touch_count = 1;
        d.touches[0] = {1, c.world_to_screen(canvas, d.screen_width, d.screen_height), ph};
        frame();
        // The touch is taken away only after the frame, so the game sees the ended or cancelled
        // phase once. After began or moved it stays down, which lets a test build a drag from
        // several calls.
        if (ph == touch_phase::ended || ph == touch_phase::canceled) d.touch_count = 0;
    }
    Vector2 seal_centre() {
        // Elements 12 and 13 of the matrix are its x and y translation, the seal's place in the
        // world. Call this only while a run exists, as run() is not tested here.
        const mat4 m = t.rt->objects.world_matrix(run()->replay_seal);
        return {m.m[12], m.m[13]};
    }
    // Press and release each get a frame of their own; both in one frame could leave the game no
    // frame in which the key is down.
    void key(kw::key k) {
        t.rt->device.keys.event(k, true);
        frame();
        t.rt->device.keys.event(k, false);
        frame();
    }
    // Buttons are held for one frame and let go for another, like the keys. The pad stays
    // connected afterwards.
    void pad(uint32_t buttons) {
        t.rt->device.pad.connected = true;
        t.rt->device.pad.buttons = buttons;
        frame();
        t.rt->device.pad.buttons = 0;
        frame();
    }
    // An empty string means that there is no board or that nothing is showing on it.
    std::string notice() {
        notice_board* b = notices(*t.rt);
        return b && b->showing() ? b->text_shown() : std::string();
    }
};

// Every file of the data folder with its bytes: what a replay must leave as it found it.
std::map<std::string, std::string> folder_files(const std::string& dir) {
    // A map sorted by file name lets two snapshots be compared with ==, whatever order the
    // directory is listed in. Files are read as binary so that line endings are not translated.
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        out[e.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return out;
}

TEST(ReplayWatch, FromTheResultBoardPlaysTheRunAgainSavingNothingThenTheTitle) {
    watch_field f;
    ASSERT_TRUE(f.t.ok) << f.t.err;
    ASSERT_TRUE(f.play_to_board(kanagawa));
    // This reference serves only up to the start of the replay; after that the test asks f.run()
    // again for the run then on screen.
    play_cont& board = *f.run();
    EXPECT_TRUE(watch_field::shown(board.btn_watch)) << "the run just finished can be watched";
    EXPECT_TRUE(watch_field::shown(board.btn_send));
    EXPECT_FALSE(watch_field::shown(board.replay_seal)) << "no replay plays on the player's own board";
    // Score, save and files are copied before the replay starts, because the checks at the end
    // compare the live ones with these.
    const int score = f.pd().score[SCORE_TOTAL];
    const save_data save = f.t.gen().save1;
    const auto files = folder_files(f.t.data.path);
    // Makes sure there is a save to protect; otherwise an unchanged folder would prove little.
    ASSERT_TRUE(files.count("save01"));

    ASSERT_TRUE(f.start_watching());
    EXPECT_EQ(f.seal_speed(), "1x");
    EXPECT_FALSE(watch_field::shown(f.run()->btn_watch));
    // the run again, to its recorded result; its own board offers nothing to watch or share
    ASSERT_TRUE(f.frames_until([&] { return f.desk().phase() == replay_desk::watch_phase::ended; }, 20000));
    // The ended phase alone does not tell how the replay ended, so reaching the end of the
    // recording and agreeing with its result are asked separately.
    EXPECT_TRUE(f.desk().reached_end());
    EXPECT_TRUE(f.desk().matched()) << "the replay ended on the run's own result and score";
    EXPECT_EQ(f.pd().score[SCORE_TOTAL], score);
    // Gives the replay's board up to 60 frames to come up before its seals are looked at.
    f.frames_until([&] { return watch_field::shown(f.run()->btn_ok); }, 60);
    EXPECT_FALSE(watch_field::shown(f.run()->btn_watch));
    EXPECT_FALSE(watch_field::shown(f.run()->btn_send));
    // then back to the title by itself
    ASSERT_TRUE(f.frames_until([&] { return !f.desk().playing() && f.pd().mode_now == playmode::TITLE; },
                               replay_desk::END_HOLD_FRAMES + 200));
    EXPECT_EQ(f.t.gen().save1.play_count, save.play_count) << "a replay is no run of the player's";
    EXPECT_EQ(f.t.gen().save1.hiscore, save.hiscore);
    EXPECT_EQ(folder_files(f.t.data.path), files) << "nothing in the data folder changed during the replay";
}

// All cases run in one replay, so each starts at the speed the one before it left, and their order
// matters. The presses that count go 1x, 2x, 4x and back to 1x. The inputs that must do nothing
// then stay at 1x, where a wrong step would show as 2x, and the last tap proves the seal still
// works after them.
TEST(ReplayWatch, TheSealSwitchesOneTwoFourAndOnlyForThePlayersOwnPress) {
    watch_field f;
    ASSERT_TRUE(f.t.ok) << f.t.err;
    ASSERT_TRUE(f.play_to_board(kanagawa));
    f.hooks->detach();  // the player's own input from here is only what each case gives
    ASSERT_TRUE(f.start_watching());
    const Vector2 seal = f.seal_centre();
    const Vector2 away{-200, -300};
    const struct {
        const char* what;
        std::function<void()> act;
        const char* speed;  // the seal's after it
    } cases[] = {
        {"a tap on the seal", [&] { f.finger(touch_phase::began, seal); f.finger(touch_phase::ended, seal); }, "2x"},
        {"Space", [&] { f.key(key::space); }, "4x"},
        {"the pad's A", [&] { f.pad(PAD_A); }, "1x"},
        {"a tap elsewhere", [&] { f.finger(touch_phase::began, away); f.finger(touch_phase::ended, away); }, "1x"},
        {"down on the seal, slid off, up", [&] {
             f.finger(touch_phase::began, seal);
             f.finger(touch_phase::moved, away);
             f.finger(touch_phase::ended, away);
         }, "1x"},
        {"down elsewhere, up on the seal", [&] { f.finger(touch_phase::began, away); f.finger(touch_phase::ended, seal); }, "1x"},
        {"a cancelled touch", [&] { f.finger(touch_phase::began, seal); f.finger(touch_phase::canceled, seal); }, "1x"},
        {"Enter, an arrow, P", [&] { f.key(key::enter); f.key(key::arrow_left); f.key(key::p); }, "1x"},
        {"a tap on the seal", [&] { f.finger(touch_phase::began, seal); f.finger(touch_phase::ended, seal); }, "2x"},
    };
    for (const auto& c : cases) {
        c.act();
        f.frame();
        ASSERT_TRUE(f.desk().playing()) << c.what;
        EXPECT_EQ(f.seal_speed(), c.speed) << c.what;
        // The desk's number and the seal's label are checked apart, so neither can change without
        // the other.
        EXPECT_EQ(std::to_string(f.desk().watch_speed()) + "x", c.speed) << c.what;
    }
    // Relies on the last case having left the speed at 2x.
    EXPECT_EQ(screen_words(f.t.a), "Replay: Kanagawa, speed 2x");
}

TEST(ReplayWatch, EscapeTheBackKeyOrThePadsBEndItOnTheTitle) {
    const struct {
        const char* what;
        // Takes the field as an argument because every case ends its replay and so needs a fresh
        // app of its own.
        std::function<void(watch_field&)> act;
    } cases[] = {
        {"Escape", [](watch_field& f) { f.key(key::escape); }},
        {"the back key", [](watch_field& f) {
             // The test raises the flag and lowers it again itself, so that exactly one frame sees
             // the back key.
             f.rt().device.back_key = true;
             f.frame();
             f.rt().device.back_key = false;
         }},
        {"the pad's B", [](watch_field& f) { f.pad(PAD_B); }},
    };
    for (const auto& c : cases) {
        watch_field f;
        ASSERT_TRUE(f.t.ok) << f.t.err;
        ASSERT_TRUE(f.play_to_board(moonlight)) << c.what;
        ASSERT_TRUE(f.start_watching()) << c.what;
        for (int i = 0; i < 120; ++i) f.frame();  // well into the run
        c.act(f);
        // Asked straight after the input, with no waiting: the replay must stop within the input's
        // own frames. Only the change to the title is given time, up to 300 frames.
        EXPECT_FALSE(f.desk().playing()) << c.what;
        EXPECT_TRUE(f.frames_until([&] { return f.pd().mode_now == playmode::TITLE && f.shown_title(); }, 300)) << c.what;
        EXPECT_FALSE(f.rt().device.quit_requested) << c.what << " ends the replay, not the game";
    }
}

// The player's fingers, keys and pad during a replay change nothing of the run it shows: the
// same replay watched twice, once untouched and once under a storm of input away from the seal,
// goes through the same states frame by frame.
TEST(ReplayWatch, ThePlayersInputNeverReachesTheReplayedRun) {
    // Failures come back as false because gtest's ASSERT macros cannot be used in a function that
    // returns a value; the callers assert on the result.
    auto watch_once = [](bool storm, std::vector<std::string>& states) {
        watch_field f;
        if (!f.t.ok || !f.play_to_board(redfuji)) return false;
        f.hooks->detach();
        if (!f.start_watching()) return false;
        const Vector2 spots[] = {{-250, -400}, {0, 0}, {200, -200}, {-100, 300}};
        // Watches at most 900 frames, 15 seconds of game time, and stops sooner if the replay
        // does.
        for (int i = 0; i < 900 && f.desk().phase() == replay_desk::watch_phase::playing; ++i) {
            device_state& d = f.rt().device;
            if (storm) {
                // Each touch lasts seven frames at one spot: on frames 0 to 6 it begins, moves
                // five times and ends, then frame 7 begins at the next spot. After four spots, at
                // frame 28, it is back at the first.
                const Vector2 at = spots[i / 7 % 4];
                camera c = f.rt().main_camera;
                c.position = {};
                const touch_phase ph = i % 7 == 0 ? touch_phase::began : i % 7 == 6 ? touch_phase::ended : touch_phase::moved;
                d.touch_count = 1;
                d.touches[0] = {1, c.world_to_screen(at, d.screen_width, d.screen_height), ph};
                // A key goes down every 11 frames and is released five frames later: left at 0, up
                // at 11, left at 22. Space and Escape are left out, since they act on the replay
                // itself and would change its speed or end it.
                if (i % 11 == 0) d.keys.event(i % 22 == 0 ? key::arrow_left : key::arrow_up, true);
                if (i % 11 == 5) d.keys.release_all();
                d.pad.connected = true;
                d.pad.lx = i % 40 < 20 ? -1.f : 1.f;
                // X is held for three frames in every thirty. A and B would not do here, as they
                // switch the speed and end the replay.
                d.pad.buttons = i % 30 < 3 ? static_cast<uint32_t>(PAD_X) : 0u;
            }
            f.frame();
            if (storm && (i % 7 == 6)) d.touch_count = 0;
            const playdata& p = f.pd();
            // One line of text per frame holds the tick, the position, the score, the status and
            // any pause, so a difference in any of them shows up as unequal strings, readable in
            // the failure message.
            states.push_back(std::to_string(p.cnt) + " " + std::to_string(p.ch_pos.x) + "," +
                             std::to_string(p.ch_pos.y) + " " + std::to_string(p.score[SCORE_TOTAL]) + " " +
                             std::to_string(static_cast<int>(p.pstatus)) + (p.flg_pause ? " paused" : ""));
        }
        return true;
    };
    std::vector<std::string> quiet, storm;
    ASSERT_TRUE(watch_once(false, quiet));
    ASSERT_TRUE(watch_once(true, storm));
    // Two empty or very short lists would agree without proving anything, so a real stretch of
    // replay is required first.
    ASSERT_GT(quiet.size(), 100u);
    ASSERT_EQ(quiet.size(), storm.size());
    // Stops at the first frame that differs, which is where the input got through; the frames
    // after it would mostly repeat the same failure.
    for (size_t i = 0; i < quiet.size(); ++i) ASSERT_EQ(quiet[i], storm[i]) << "frame " << i << " of the replay";
}

TEST(ReplayWatch, TheBoardsSealsAreReachedByTheKeysAndNamedForTheScreenReader) {
    watch_field f;
    ASSERT_TRUE(f.t.ok) << f.t.err;
    ASSERT_TRUE(f.play_to_board(kanagawa));
    f.hooks->detach();
    std::map<std::string, std::string> heard;  // handler -> the words the reader says
    // Walks the focus down the board and notes the words for each button it lands on. Twelve
    // presses must be enough to pass both seals; landing on a button again only overwrites its
    // entry.
    for (int i = 0; i < 12; ++i) {
        f.key(key::arrow_down);
        obj_ref b = f.t.a.keys->focused();
        const game_object* g = b.get();
        if (const ui_button* ub = g ? g->get_component<ui_button>() : nullptr) heard[ub->handler] = focus_words(f.t.a);
    }
    // A seal the focus never reached has no entry, and looking it up gives an empty string, so
    // this fails for an unreachable seal as well as for wrong words.
    EXPECT_EQ(heard["push_watch"], "Watch the run");
    EXPECT_EQ(heard["push_send_replay"], "Share the replay");
    // Enter on the watch seal plays the run
    for (int i = 0; i < 12 && f.t.a.keys->focus_handler() != "push_watch"; ++i) f.key(key::arrow_down);
    ASSERT_EQ(f.t.a.keys->focus_handler(), "push_watch");
    f.key(key::enter);
    EXPECT_TRUE(f.desk().playing());
}

TEST(ReplayShare, TheDesktopWritesAKwreplayFileAndSaysWhere) {
    watch_field f;
    ASSERT_TRUE(f.t.ok) << f.t.err;
    ASSERT_TRUE(f.play_to_board(kanagawa));
    // A copy taken before sharing, so that the file is compared with the run as it was finished.
    const replay kept = *f.desk().last_finished();
    ASSERT_TRUE(f.rt().ui.press("push_send_replay", 0));
    f.frame();
    // The file is found by working out its name from the same run, which also ties the written
    // name to replay_export_name.
    const std::string name = replay_export_name(kept);
    std::string err;
    const auto bytes = f.rt().data.read(name, err);
    ASSERT_TRUE(bytes) << err;
    replay back;
    replay_error e;
    ASSERT_TRUE(decode_replay(*bytes, back, e)) << e.text;
    EXPECT_EQ(back.score, kept.score);
    EXPECT_EQ(f.notice(), "Replay saved: " + f.rt().data.path(name));
    EXPECT_FALSE(f.desk().playing()) << "sharing plays nothing";
}

TEST(ReplayShare, TheBrowserOffersALinkThatPlaysTheSameRun) {
    watch_field f;
    ASSERT_TRUE(f.t.ok) << f.t.err;
    std::string offered;
    // Stands in for the browser's side: with this callback set, sharing hands over a fragment and
    // writes no file. Returning true reports that the link was taken.
    f.rt().outside.replay_link = [&](const std::string& fragment) {
        offered = fragment;
        return true;
    };
    ASSERT_TRUE(f.play_to_board(night));
    ASSERT_TRUE(f.rt().ui.press("push_send_replay", 0));
    // No frame is run after the press, so the link must be offered within the press itself.
    ASSERT_TRUE(is_replay_fragment(offered));
    EXPECT_TRUE(f.rt().data.names_starting("kelpora-").empty()) << "the browser writes no file for a link";
    std::string bytes, err;
    ASSERT_TRUE(bytes_from_fragment(offered, bytes, err)) << err;
    // The link must carry exactly the encoded replay, byte for byte, not merely one that plays
    // alike.
    EXPECT_EQ(bytes, encode_replay(*f.desk().last_finished()));

    // the link opened on a fresh page: the run plays from the title, then the title again
    watch_field page;
    ASSERT_TRUE(page.t.ok) << page.t.err;
    // Without the autopilot on this page, a run that plays can only have come from the link.
    page.hooks->detach();
    ASSERT_TRUE(page.frames_until([&] { return page.shown_title() != nullptr; }, 10));
    ASSERT_TRUE(watch_replay_link(page.t.a, "#" + offered));
    ASSERT_TRUE(page.frames_until([&] { return page.desk().phase() == replay_desk::watch_phase::ended; }, 40000));
    EXPECT_TRUE(page.desk().matched());
    EXPECT_TRUE(page.frames_until([&] { return page.pd().mode_now == playmode::TITLE && !page.desk().playing(); },
                                  replay_desk::END_HOLD_FRAMES + 200));
}

// A link or file that cannot be played: the short words in the player's language, the title, no
// replay, whatever is wrong with it.
TEST(ReplayOpen, ABadLinkOrFileGivesTheWordsAndTheTitle) {
    // Recorded once and kept as bytes, so the app that made it is gone before the cases start and
    // each case opens its replay in a fresh one.
    std::string good;
    {
        watch_field f;
        ASSERT_TRUE(f.t.ok) << f.t.err;
        ASSERT_TRUE(f.play_to_board(kanagawa));
        good = encode_replay(*f.desk().last_finished());
    }
    // Decodes the good replay, changes only its build and encodes it again. The result is well
    // formed, so it must be refused for the build alone, with different words from those for
    // damaged data.
    auto other_build = [&] {
        replay r;
        replay_error e;
        EXPECT_TRUE(decode_replay(good, r, e)) << e.text;
        r.build_id = "an older game";
        return encode_replay(r);
    };
    std::string flipped = good;
    // Flips a single bit of the middle byte and keeps the length, so the damage can be noticed
    // only from the content.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x10);
    const struct {
        const char* what;
        std::string fragment;  // the link's; empty: the bytes go in as a file's
        std::string bytes;
        const char* lang;
        std::string words;
    } cases[] = {
        {"not base64url", "#replay=%%%", "", "en", "This replay cannot be read"},
        {"empty", "#replay=", "", "fr", "Ce rejeu est illisible"},
        {"a flipped byte", "#" + replay_fragment(flipped), "", "ja", "このリプレイは読めません"},
        {"cut short", "#" + replay_fragment(good.substr(0, good.size() - 9)), "", "en", "This replay cannot be read"},
        {"another build's", "#" + replay_fragment(other_build()), "", "en", "Made with another version of the game"},
        {"another build's, in Korean", "#" + replay_fragment(other_build()), "", "ko", "다른 버전의 게임으로 만든 리플레이입니다"},
        {"a file of noise", "", std::string(300, '\x5a'), "zh-Hant", "無法讀取這段重播"},
        {"a file of another build", "", other_build(), "zh-Hans", "这段回放是用其他版本的游戏制作的"},
    };
    for (const auto& c : cases) {
        watch_field f(c.lang);
        ASSERT_TRUE(f.t.ok) << f.t.err;
        f.hooks->detach();
        ASSERT_TRUE(f.frames_until([&] { return f.shown_title() != nullptr; }, 10)) << c.what;
        if (c.fragment.empty()) {
            // the window's --replay: read whole, refused, and the title says why
            const std::string path = f.t.data.path + "/given.kwreplay";
            // The stream is a temporary and closes at the end of this statement, so the file is
            // complete before parse_options reads it.
            std::ofstream(path, std::ios::binary) << c.bytes;
            game_options o;
            std::string err;
            // The two frontends treat the same bad file differently. For the window parsing
            // succeeds, with the reason kept in replay_refused and watch left unset, so the game
            // can still open; for the simulator parsing fails.
            ASSERT_TRUE(parse_options(frontend::window, {"--replay", path}, o, err)) << c.what << ": " << err;
            ASSERT_TRUE(o.replay_refused) << c.what;
            game_options sim;
            EXPECT_FALSE(parse_options(frontend::sim, {"--replay", path}, sim, err)) << c.what << ": the simulator stops";
            EXPECT_FALSE(o.watch) << c.what;
            // Parsing only records the refusal; this call passes it to the running app, which then
            // has to show the words.
            refuse_replay_file(f.t.a, *o.replay_refused, path);
        } else {
            EXPECT_FALSE(watch_replay_link(f.t.a, c.fragment)) << c.what;
        }
        for (int i = 0; i < 30; ++i) f.frame();
        EXPECT_FALSE(f.desk().playing()) << c.what;
        EXPECT_EQ(f.pd().mode_now, playmode::TITLE) << c.what;
        EXPECT_EQ(f.notice(), c.words) << c.what;
        // The player sees only the short words, but the refusal must leave something in the log
        // too.
        EXPECT_FALSE(f.rt().log.history().empty()) << c.what;
    }
}

TEST(ReplayTitle, ACardOffersItsBestRunOnlyOnceThereIsOne) {
    watch_field f;
    ASSERT_TRUE(f.t.ok) << f.t.err;
    ASSERT_TRUE(f.play_to_board(redfuji));
    f.hooks->detach();
    // Leaves the board by its OK button, pressed by the test because the autopilot is already
    // detached and would otherwise go on playing.
    f.t.rt->ui.press("push_ok", 0);
    ASSERT_TRUE(f.frames_until([&] { return f.title_ready(); }, 600));
    title& t = *f.shown_title();
    // The app started with no runs and has played just one, so only the redfuji card may show its
    // best-run seal.
    for (int k = 0; k < STAGE_COUNT; ++k)
        EXPECT_EQ(watch_field::shown(t.best_run[k]), k == redfuji) << "stage " << k;
    // a stage never played offers nothing to press
    f.rt().ui.press("push_watch_best", kanagawa);
    f.frame();
    EXPECT_FALSE(f.desk().playing());
    // the best run plays from its card, turned to the front as a player would
    f.key(key::arrow_right);
    // Half a second of frames lets the card finish turning before the next key; the same wait
    // follows the second turn.
    for (int i = 0; i < 30; ++i) f.frame();
    f.key(key::arrow_right);
    for (int i = 0; i < 30; ++i) f.frame();
    // Confirms that two turns brought redfuji to the front: menu_pic is 4 plus the stage of the
    // card there.
    EXPECT_EQ(f.t.gen().save1.menu_pic, 4 + redfuji);
    EXPECT_TRUE(f.rt().ui.press("push_watch_best", redfuji));
    EXPECT_TRUE(f.desk().playing());
    EXPECT_EQ(f.desk().watched().stage, redfuji);
}

}  // namespace
}  // namespace kw
