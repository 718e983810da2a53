// The player's comforts in a run, through the simulator and a loaded run: the gentler game
// speeds and their own bests, retry from the result board, skipping a lesson already finished,
// captions of the calls and cues, and reduced motion, which changes pictures and never the play.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/sim.h"
#include "core/marks.h"
#include "core/prefs.h"
#include "creatures/creature_table.h"
#include "platform/skeleton.h"
#include "sound/captions.h"
#include "tests/temp_folder.h"
#include "tests/run_fixture.h"

namespace kw {
namespace {

using nlohmann::json;

// A parsed trace. Ticks count from 1 and the vector from 0, so everything goes through at(), which
// takes one off: tick 1 is lines[0] and tick 900 is lines[899].
struct sim_run {
    std::vector<json> lines;  // one per root tick
    // The vector's own at() checks the range, so a tick of 0, a tick past the end, or the -1 of a
    // failed first() throws instead of reading a wrong line.
    const json& at(int64_t tick) const { return lines.at(static_cast<size_t>(tick - 1)); }
    // Linear search from tick from, itself included, to the last line. The answer is a tick, not
    // an index, and can go straight back into at(). Callers assert that it is positive before they
    // use it, since -1 means no line passed the test.
    template <class F>
    int64_t first(F&& test, int64_t from = 1) const {
        for (int64_t t = from; t <= static_cast<int64_t>(lines.size()); ++t)
            if (test(at(t))) return t;
        return -1;
    }
    // Filled in step with lines, so raw[i] and lines[i] both belong to tick i + 1. The text is
    // kept because json sorts its keys when it is written out again, and some tests compare the
    // trace's own order and spelling.
    std::vector<std::string> raw;  // the trace's lines as written
};

// What one simulated run is made of. The defaults start straight on redfuji with neither touches
// nor bot; a test sets only what it is about. Two plans that differ in one field give two runs
// that can be compared tick by tick.
struct sim_plan {
    stagename stage = redfuji;
    bool from_title = false;
    int64_t ticks = 900;
    std::string input;
    std::string data_dir;
    std::vector<std::pair<std::string, std::string>> prefs;
    std::string lang = "en";
    bool bot = false;
};

// Runs the simulator in process and reads its trace back. The checks are EXPECT and not ASSERT
// because an ASSERT can only return from a void function; after a failure the caller still gets
// whatever lines were written.
sim_run simulate(const sim_plan& p) {
    game_options o;
    o.has_stage = !p.from_title;
    o.stage = p.stage;
    o.ticks = p.ticks;
    o.bot = p.bot;
    o.character = 0;
    o.lang = p.lang;
    o.data_dir = p.data_dir;
    o.asset_dir = KELPORA_ASSET_DIR;
    o.prefs = p.prefs;
    std::string err;
    EXPECT_TRUE(parse_sim_input(p.input, o.events, err)) << err;
    std::ostringstream trace;
    sim_summary summary;
    EXPECT_TRUE(run_sim(o, &trace, summary, err)) << err;
    sim_run r;
    std::istringstream in(trace.str());
    std::string l;
    while (std::getline(in, l)) {
        json j = json::parse(l);
        // A line without a tick must stay out of both vectors, or the rule that index + 1 is the
        // tick would no longer hold.
        if (!j.contains("tick")) continue;  // the summary
        r.raw.push_back(l);
        r.lines.push_back(std::move(j));
    }
    return r;
}

// One input event as a JSON line. The newline at its end lets events be joined with +, so
// press(200, "push_skip_lesson") can stand before or after a touch sequence. The handler's name
// goes in unescaped and must hold no quotes.
std::string press(int64_t at, const char* handler, int arg = 0) {
    return "{\"tick\": " + std::to_string(at) + ", \"press\": \"" + handler + "\", \"arg\": " + std::to_string(arg) +
           "}\n";
}
// One short jump off the first wave at tick 100; nobody steers after: the surfer sinks with its
// wave and the run ends by a fall (on redfuji the result comes at tick 580 at full speed).
const std::string ONE_JUMP =
    "{\"tick\": 100, \"touch\": \"began\", \"x\": 0, \"y\": -300}\n"
    "{\"tick\": 103, \"touch\": \"moved\", \"x\": 0, \"y\": -100}\n"
    "{\"tick\": 105, \"touch\": \"ended\", \"x\": 0, \"y\": -100}\n";

// A held sideways drag: side is 1 for right and -1 for left. swipe(100, 170, 1) touches at x 0 on
// tick 100, is at x 120 on tick 104 and lets go there on tick 170. y stays at -200, so the
// movement is purely horizontal. to has to lie beyond from + 4 to keep the events in order.
std::string swipe(int from, int to, int side) {
    const int x = side * 120;
    std::ostringstream s;
    s << "{\"tick\": " << from << ", \"touch\": \"began\", \"x\": 0, \"y\": -200}\n"
      << "{\"tick\": " << from + 4 << ", \"touch\": \"moved\", \"x\": " << x << ", \"y\": -200}\n"
      << "{\"tick\": " << to << ", \"touch\": \"ended\", \"x\": " << x << ", \"y\": -200}\n";
    return s.str();
}
// kanagawa's lesson played through: right, left, right
const std::string KANAGAWA_LESSON = swipe(100, 170, 1) + swipe(300, 420, -1) + swipe(520, 640, 1);

// Reads through the const operator[], which needs the key to exist, so it is for lines that carry
// pdata.
std::string status(const json& l) { return l["pdata"]["pstatus"]; }
// Compares whole log entries of this one tick, not parts of them: text has to be the complete
// message.
bool has_log(const json& l, const std::string& text) {
    for (const auto& x : l["log"])
        if (x == text) return true;
    return false;
}
using kw::test::read_file;
// Reads the marks a run left in its data folder. With no text to read, m stays at its defaults,
// which is how a run that kept nothing looks. A note counts as a failure here, because a file the
// game wrote itself should be read without complaint.
player_marks marks_in(const std::string& dir) {
    player_marks m;
    std::vector<std::string> notes;
    const std::string text = read_file(std::filesystem::path(dir) / player_marks::FILE_NAME);
    if (!text.empty()) {
        EXPECT_TRUE(marks_from_json(text, m, notes)) << text;
    }
    EXPECT_TRUE(notes.empty()) << (notes.empty() ? "" : notes.front());
    return m;
}

// ---- game speed ----------------------------------------------------------------------------------

TEST(game_speed, the_scroll_runs_at_the_players_share_of_the_stage_speed) {
    sim_plan p;
    p.ticks = 300;
    p.input = ONE_JUMP;
    const sim_run full = simulate(p);
    for (int speed : {85, 70}) {
        p.prefs = {{"speed", std::to_string(speed)}};
        const sim_run gentle = simulate(p);
        // the field starts when the surfer leaves the first wave, on the same tick at every speed
        for (int64_t t : {150, 200, 300}) {
            // The three ticks lie after the jump of ticks 100 to 105 and before the fall at 580,
            // so the field is moving in both runs.
            const float f = full.at(t)["waves"]["speed_now"].get<float>();
            const float g = gentle.at(t)["waves"]["speed_now"].get<float>();
            // Keeps the division below away from a field that stands still; with 0 the ratio would
            // say nothing.
            ASSERT_GT(f, 0) << t;
            // The ratio is compared and not the speeds, so the test holds whatever the stage's own
            // speed is at that tick: at 85 the quotient must be 0.85, at 70 it must be 0.70.
            EXPECT_NEAR(g / f, speed / 100.f, 1e-4) << "tick " << t << " at " << speed << " %";
        }
    }
}

TEST(game_speed, a_gentler_run_keeps_its_own_best_and_never_the_high_score) {
    test::temp_folder dir;
    sim_plan p;
    // Longer than the default 900, since the gentle run falls later than tick 580 and the tick
    // after its result is read too.
    p.ticks = 1400;
    p.input = ONE_JUMP;
    p.data_dir = dir.path;
    p.prefs = {{"speed", "85"}};
    const sim_run gentle = simulate(p);
    const int64_t end = gentle.first([](const json& l) { return status(l) == "RESULT"; });
    // Also stops the test when no result came at all, as first() then gives -1.
    ASSERT_GT(end, 580) << "a slower field sinks later";
    // Score, record flag and high score are all read one tick after RESULT first shows.
    const int score = gentle.at(end + 1)["pdata"]["score"][SCORE_TOTAL];
    ASSERT_GT(score, 0);
    EXPECT_TRUE(gentle.at(end + 1)["pdata"]["flg_new_record"].get<bool>()) << "the first best at 85 %";
    EXPECT_EQ(gentle.at(end + 1)["save1"]["hiscore"][redfuji], 0) << "the high score holds full speed only";
    player_marks m = marks_in(dir.path);
    // best_at gives a pointer to the stored best, so the same call serves for reading here and for
    // writing in the tests that prepare a file.
    EXPECT_EQ(*m.best_at(85, redfuji), score);
    EXPECT_EQ(*m.best_at(70, redfuji), 0);

    // the same run again at 85 %: a tie is no new best
    const sim_run again = simulate(p);
    // end comes from the first run. It is valid here because input, speed and stage are the same,
    // so the second run reaches its result on the same tick.
    EXPECT_FALSE(again.at(end + 1)["pdata"]["flg_new_record"].get<bool>());

    // at full speed the high score takes it, and the gentle best stays as it was
    p.prefs = {};
    const sim_run full = simulate(p);
    const int64_t full_end = full.first([](const json& l) { return status(l) == "RESULT"; });
    ASSERT_GT(full_end, 0);
    EXPECT_EQ(full.at(full_end + 1)["save1"]["hiscore"][redfuji], full.at(full_end + 1)["pdata"]["score"][SCORE_TOTAL]);
    // Compares the whole set of marks with the copy taken after the first run, so neither the tie
    // nor the full-speed run may have changed a best or a lesson.
    EXPECT_EQ(marks_in(dir.path), m);
}

TEST(game_speed, the_board_shows_the_gentle_mark_and_the_record_goes_to_its_speed) {
    test::run_field f(redfuji);
    ASSERT_TRUE(f.ok());
    player_prefs pr = f.t.a.prefs->get();
    pr.speed = 70;
    f.t.a.prefs->set(pr);
    // Loaded a second time because the fixture's first load came before the preference was set;
    // run_speed is checked below to show that this load took it up.
    f.load(redfuji);
    ASSERT_TRUE(f.ok());
    ASSERT_TRUE(f.pc->gentle_mark.alive()) << "the play scene has the mark";
    EXPECT_FALSE(f.pc->gentle_mark->active) << "hidden until the result";
    EXPECT_EQ(f.pc->scoring.run_speed, 70);
    // The score is put in by hand and the two result steps are called directly, the record first
    // and the board after it, so no run has to be played to its end.
    f.pd().score[SCORE_TOTAL] = 42;
    f.pc->scoring.hiscore_update();
    f.pc->scoring.result_disp();
    EXPECT_TRUE(f.pc->gentle_mark->active);
    EXPECT_TRUE(f.pd().flg_new_record);
    EXPECT_EQ(f.gen().save1.hiscore[redfuji], 0);
    EXPECT_EQ(*marks_load(*f.t.rt).best_at(70, redfuji), 42);

    // The second half uses the same folder. 7 is less than the 42 just stored at 70 %, and still
    // becomes the high score, because the two records are never measured against each other.
    pr.speed = 100;
    f.t.a.prefs->set(pr);
    f.load(redfuji);
    ASSERT_TRUE(f.ok());
    f.pd().score[SCORE_TOTAL] = 7;
    f.pc->scoring.hiscore_update();
    f.pc->scoring.result_disp();
    EXPECT_FALSE(f.pc->gentle_mark->active) << "a full-speed run shows no mark";
    EXPECT_EQ(f.gen().save1.hiscore[redfuji], 7);
}

// The title's card of a stage shows the best of the speed the player is about to play.
TEST(game_speed, the_card_shows_the_best_at_the_players_speed) {
    test::temp_folder dir;
    player_marks m;
    *m.best_at(85, redfuji) = 5;
    // The stream is a temporary: it is closed, and its text written out, at the end of this
    // statement, before a simulation reads the file.
    std::ofstream(std::filesystem::path(dir.path) / player_marks::FILE_NAME) << marks_to_json(m);
    sim_plan p;
    p.from_title = true;
    p.ticks = 60;
    p.data_dir = dir.path;
    // Only 85 has a best in the file, so the card is expected to show one in the second round and
    // none in the first and third.
    for (const char* speed : {"100", "85", "70"}) {
        p.prefs = {{"speed", speed}};
        const sim_run r = simulate(p);
        const json& shown = r.at(60)["title"]["hiscore_shown"];
        // redfuji was never played at full speed; at 85 % it has a best of its own
        EXPECT_EQ(shown[redfuji].get<bool>(), std::string(speed) == "85") << speed;
        // kanagawa has no best in the file at any speed, which shows that redfuji's mark does not
        // spread to the other cards.
        EXPECT_FALSE(shown[kanagawa].get<bool>()) << speed;
    }
}

// ---- retry ---------------------------------------------------------------------------------------

TEST(retry, the_seal_plays_the_same_stage_again_through_the_same_fade) {
    sim_plan p;
    p.ticks = 800;
    p.input = ONE_JUMP;
    // Tick 610, 30 ticks after the result. The presses fall on 600, while the seal is still
    // hidden, and on 620, when it can be tapped.
    const int64_t board = 580 + 30;
    // before the board the seal is hidden: a press does nothing
    p.input += press(board - 10, "push_retry");
    p.input += press(board + 10, "push_retry");
    const sim_run retry = simulate(p);
    ASSERT_EQ(status(retry.at(580)), "RESULT");
    // A refused press leaves its message in the log of the very tick it was made on.
    EXPECT_TRUE(has_log(retry.at(board - 10), "push_retry: its button cannot be tapped now"));
    EXPECT_EQ(status(retry.at(board + 10)), "FADEOUT");

    // The comparison run: the same plan with OK pressed on tick 620 in place of the seal, so that
    // a difference after that tick comes from the button.
    sim_plan ok = p;
    ok.input = ONE_JUMP + press(board + 10, "push_ok");
    const sim_run back = simulate(ok);
    // the same fade to white, frame for frame, as OK's
    const int64_t title = back.first([](const json& l) { return l["mode_now"] == "TITLE"; }, board);
    ASSERT_GT(title, board);
    // From the press up to the last tick before the title, every step of the two fades has to be
    // equal, not just their ends.
    for (int64_t t = board + 10; t < title; ++t)
        ASSERT_EQ(retry.at(t)["pdata"]["fade_alpha"], back.at(t)["pdata"]["fade_alpha"]) << "tick " << t;
    // then the run starts again on the same stage, where OK goes to the title
    EXPECT_EQ(retry.at(title)["mode_now"], "PLAY1");
    // The search starts at the press, because the first run had a START of its own that would
    // otherwise be found.
    const int64_t again = retry.first([](const json& l) { return status(l) == "START"; }, board + 10);
    ASSERT_GT(again, 0);
    EXPECT_EQ(retry.at(again)["pdata"]["stage"], "redfuji");
    EXPECT_EQ(retry.at(again)["pdata"]["score"][SCORE_TOTAL], 0);
    // The first run counts one and the retry another, so a retry is a full play in the save.
    EXPECT_EQ(retry.at(again)["save1"]["play_count"][redfuji], 2);
    // the fade lifts as the surfer is placed, as at any start
    const int64_t placed = retry.first([](const json& l) { return status(l) == "ONWAVE"; }, again);
    ASSERT_GT(placed, 0);
    EXPECT_FALSE(retry.at(placed)["pdata"]["flg_fade"].get<bool>());
    // Each tick has to be lower than the one before, so a fade that stalls or jumps back up fails,
    // even if it ends at 0.
    for (int64_t t = placed + 1; t < placed + 90; ++t)
        ASSERT_LT(retry.at(t)["pdata"]["fade_alpha"].get<float>(), retry.at(t - 1)["pdata"]["fade_alpha"].get<float>()) << t;
    EXPECT_EQ(retry.at(placed + general::FADE_IN_FRM + 2)["pdata"]["fade_alpha"].get<float>(), 0.f);
}

// ---- skipping a lesson ---------------------------------------------------------------------------

TEST(skip_lesson, the_mark_shows_only_once_the_lesson_was_finished_and_a_tap_skips) {
    // All the runs below share this folder; the mark saved by the first is what offers the skip in
    // the second.
    test::temp_folder dir;
    sim_plan p;
    p.stage = kanagawa;
    p.data_dir = dir.path;
    p.ticks = 900;
    // the first run: no mark to tap; the lesson is played to its end
    p.input = press(200, "push_skip_lesson") + KANAGAWA_LESSON;
    const sim_run first = simulate(p);
    EXPECT_TRUE(has_log(first.at(200), "push_skip_lesson: its button cannot be tapped now"));
    EXPECT_TRUE(first.at(200)["pdata"]["during_tutorial"].get<bool>());
    // Read from the file after the simulation has ended, so it proves that the mark was written
    // and not merely held in memory.
    EXPECT_TRUE(marks_in(dir.path).lesson_done[kanagawa]) << "the lesson's end is kept";
    EXPECT_FALSE(marks_in(dir.path).lesson_done[moonlight]);

    // the next run: the mark is there, and a tap ends the lesson at once with its music
    p.input = press(200, "push_skip_lesson");
    const sim_run next = simulate(p);
    EXPECT_FALSE(has_log(next.at(200), "push_skip_lesson: its button cannot be tapped now"));
    // Ticks 199 and 200 together show that the lesson ends on the tick of the tap itself.
    EXPECT_TRUE(next.at(199)["pdata"]["during_tutorial"].get<bool>());
    EXPECT_FALSE(next.at(200)["pdata"]["during_tutorial"].get<bool>());
    bool music = false;
    // Only an entry that is an object can hold the music_start key, hence the check of its kind
    // first. Which music it is does not matter here.
    for (const auto& s : next.at(200)["sounds"]) music = music || (s.is_object() && s.contains("music_start"));
    EXPECT_TRUE(music) << "the stage's music starts as at the lesson's end";
    EXPECT_FALSE(next.at(200)["pdata"]["enable_short_jump"].get<bool>()) << "kanagawa's rule for the run stays";

    // untouched, the lesson plays as before
    p.input = KANAGAWA_LESSON;
    const sim_run played = simulate(p);
    // Tick 400 falls inside the second swipe, 300 to 420, so the lesson must still be running
    // although the skip is on offer.
    EXPECT_TRUE(played.at(400)["pdata"]["during_tutorial"].get<bool>());
}

TEST(skip_lesson, the_mark_stands_on_the_lesson_window_only_when_offered) {
    test::run_field f(moonlight);
    ASSERT_TRUE(f.ok());
    for (int i = 0; i < 3; ++i) f.pc->framework();
    ASSERT_TRUE(f.pc->lesson_skip.alive());
    EXPECT_FALSE(f.pc->lesson_skip->active) << "no lesson finished yet";
    player_marks m;
    m.lesson_done[moonlight] = true;
    // Saved before the load that follows, since the new run has to find the finished lesson when
    // it is set up.
    ASSERT_TRUE(marks_save(*f.t.rt, m));
    f.load(moonlight);
    for (int i = 0; i < 3; ++i) f.pc->framework();
    EXPECT_TRUE(f.pc->lesson_skip->active);
    // on a stage without a lesson there is nothing to skip
    m.lesson_done = {true, true, true, true};
    // Every stage is marked as finished, night included, so the hidden mark below can only come
    // from night having no lesson.
    ASSERT_TRUE(marks_save(*f.t.rt, m));
    f.load(night);
    for (int i = 0; i < 3; ++i) f.pc->framework();
    EXPECT_FALSE(f.pc->lesson_skip->active);
}

// ---- marks.json ----------------------------------------------------------------------------------

TEST(marks_file, reads_what_it_writes_and_names_what_it_cannot_use) {
    player_marks m;
    *m.best_at(85, night) = 1234;
    *m.best_at(70, kanagawa) = 9;
    m.lesson_done[moonlight] = true;
    player_marks back;
    std::vector<std::string> notes;
    ASSERT_TRUE(marks_from_json(marks_to_json(m), back, notes));
    EXPECT_EQ(back, m);
    EXPECT_TRUE(notes.empty());
    // For a speed without a place in the marks best_at gives null, so callers dereference it only
    // for 85 and 70.
    EXPECT_EQ(m.best_at(100, night), nullptr) << "full speed's best is the save's";

    // object is the expected return value, which tells whether the text was a JSON object at all
    // and not whether its contents were good. note is the first message expected.
    struct bad_case {
        const char* text;
        bool object;
        const char* note;
    };
    const bad_case cases[] = {
        {"[1, 2]", false, "marks.json: not a JSON object: using the defaults"},
        {"{\"gentle_best\": {\"85\": [1, 2, 3]}}", true,
         "marks.json: \"gentle_best.85\" must be a list of four, one a stage: using the default"},
        {"{\"gentle_best\": {\"85\": [1, 2, 3, 10000]}}", true,
         "marks.json: \"gentle_best.85\"[3] must be 0 to 9999: using 0"},
        {"{\"gentle_best\": {\"50\": [1, 2, 3, 4]}}", true, "marks.json: unknown speed \"50\" left alone"},
        {"{\"lesson_done\": [true, 1, false, false]}", true,
         "marks.json: \"lesson_done\"[1] must be true or false: using false"},
        {"{\"hiscore\": 3}", true, "marks.json: unknown key \"hiscore\" left alone"},
    };
    // A wrong value inside an object still returns true and only adds a note: 10000 in the last
    // place is over 9999, becomes 0 and is named by its index, 3.
    for (const bad_case& c : cases) {
        player_marks r;
        std::vector<std::string> n;
        EXPECT_EQ(marks_from_json(c.text, r, n), c.object) << c.text;
        // Has to be an ASSERT, as front() on an empty vector is undefined.
        ASSERT_FALSE(n.empty()) << c.text;
        EXPECT_EQ(n.front(), c.note) << c.text;
    }
    // what can be used of a half-good file is kept
    player_marks r;
    std::vector<std::string> n;
    marks_from_json("{\"gentle_best\": {\"85\": [1, \"x\", 3, 4]}, \"lesson_done\": [true, false, false, false]}", r, n);
    // The list was 1, "x", 3, 4: the text in second place falls back to 0 while its neighbours 1
    // and 4 are kept, and the lesson list is read as well.
    EXPECT_EQ(*r.best_at(85, kanagawa), 1);
    EXPECT_EQ(*r.best_at(85, moonlight), 0);
    EXPECT_EQ(*r.best_at(85, night), 4);
    EXPECT_TRUE(r.lesson_done[kanagawa]);
}

TEST(marks_file, a_damaged_file_gives_the_defaults_and_a_log_line) {
    test::test_app t;
    ASSERT_TRUE(t.ok);
    // The text breaks off inside the object, so it cannot be parsed at all, unlike a file with one
    // bad value.
    std::ofstream(std::filesystem::path(t.data.path) / "marks.json") << "{\"gentle_best\": ";
    const player_marks m = marks_load(*t.rt);
    EXPECT_EQ(m, player_marks{});
    bool logged = false;
    for (const std::string& l : t.rt->log.recent()) logged = logged || l == "marks.json: not a JSON object: using the defaults";
    EXPECT_TRUE(logged);
    // Loading must not write the defaults over a file it could not read; its text has to be
    // unchanged to the last character.
    EXPECT_EQ(read_file(std::filesystem::path(t.data.path) / "marks.json"), "{\"gentle_best\": ") << "left for its owner";
}

// ---- captions ------------------------------------------------------------------------------------

std::vector<std::string> captions_at(const json& l) {
    std::vector<std::string> c;
    // The key is absent while captions are off, and reading a missing key from a const json is
    // undefined, so it is looked for first.
    if (l.contains("captions"))
        for (const auto& x : l["captions"]) c.push_back(x);
    return c;
}

TEST(captions, the_calls_and_the_combo_show_for_a_second_and_a_half_in_the_players_language) {
    sim_plan p;
    // The bot's play brings about the calls and the combo, so no touches have to be written for
    // them.
    p.bot = true;
    p.ticks = 700;
    p.prefs = {{"captions", "1"}};
    struct lang_case {
        const char* lang;
        const char* call;
        const char* combo;
    };
    const lang_case langs[] = {{"en", "\"Hah!\"", "Combo paid"}, {"ja", "「はっ！」", "コンボ成功"},
                               {"fr", "« Hop ! »", "Combo réussi"}, {"ko", "\"하!\"", "콤보 성공"},
                               {"zh-Hant", "「哈！」", "連擊得分"}, {"zh-Hans", "「哈！」", "连击得分"}};
    for (const lang_case& c : langs) {
        p.lang = c.lang;
        const sim_run r = simulate(p);
        // Makes a test for first() out of a caption's text. The inner lambda copies the text, as
        // the parameter is gone by the time the test runs.
        auto shows = [](const std::string& text) {
            return [text](const json& l) {
                for (const std::string& s : captions_at(l))
                    if (s == text) return true;
                return false;
            };
        };
        const int64_t call = r.first(shows(c.call));
        ASSERT_GT(call, 0) << c.lang << ": the surfer's call";
        // The voice may be traced on the caption's tick or on the one before, so both are looked
        // at.
        EXPECT_TRUE(r.at(call - 1)["sounds"].dump().find("VOICE") != std::string::npos ||
                    r.at(call)["sounds"].dump().find("VOICE") != std::string::npos)
            << c.lang << ": shown with the voice";
        // about 1.5 s: 90 ticks, then gone unless called again
        const int64_t gone = r.first([&](const json& l) { return !shows(c.call)(l); }, call);
        ASSERT_GT(gone, 0) << c.lang;
        // A second and a half at 60 ticks a second is 90; one tick either way is allowed for where
        // the time starts and ends.
        EXPECT_NEAR(static_cast<double>(gone - call), 90, 1) << c.lang;
        EXPECT_GT(r.first(shows(c.combo)), 0) << c.lang << ": the combo paid";
    }
}

TEST(captions, off_there_is_no_caption_and_the_trace_reads_as_before) {
    sim_plan p;
    p.bot = true;
    p.ticks = 700;
    const sim_run off = simulate(p);
    for (const json& l : off.lines) ASSERT_FALSE(l.contains("captions")) << l["tick"];
    // on, every line only gains the key at its end
    p.prefs = {{"captions", "1"}};
    const sim_run on = simulate(p);
    // Checked first, because the loop indexes both runs with one counter.
    ASSERT_EQ(on.raw.size(), off.raw.size());
    for (size_t i = 0; i < on.raw.size(); ++i) {
        const std::string& a = off.raw[i];
        const std::string& b = on.raw[i];
        const size_t cut = b.rfind(", \"captions\": ");
        ASSERT_NE(cut, std::string::npos) << i;
        // the prefs object differs in "captions": compare everything before it
        const size_t pa = a.rfind("\"prefs\""), pb = b.rfind("\"prefs\"");
        // Compared as text, so key order and number format must match too. What stands from the
        // last "prefs" on is left out, as the setting itself differs there.
        ASSERT_EQ(a.substr(0, pa), b.substr(0, pb)) << "tick " << i + 1;
    }
}

TEST(captions, the_thunderbolt_the_bonus_and_the_sea_monster) {
    test::run_field f(night);
    ASSERT_TRUE(f.ok());
    player_prefs pr = f.t.a.prefs->get();
    pr.captions = true;
    f.t.a.prefs->set(pr);
    f.load(night);
    f.pd().fire_stock = 20;
    f.pc->scoring.firecombo_set_fan();
    caption_board* b = captions(*f.t.rt);
    ASSERT_NE(b, nullptr);
    // The single call above raises two cues, and they stand in the order they came: the bonus,
    // then the thunder.
    EXPECT_EQ(b->lines()[0].text, "Bonus!");
    EXPECT_EQ(b->lines()[1].text, "Thunder roars");
    // a monster on a wave, struck
    f.surface(0, -200);
    f.wc->waved[0].active = true;
    f.wc->creatures.npc_form(npcset::UMIBOUZU, 0, f.wc->waved[0].num);
    int monster = -1;
    // The creature's place in the table is found by its type, so the test does not depend on which
    // entry npc_form picks.
    for (int i = 0; i < creature_table::NPCMAX; ++i)
        if (f.wc->creatures.npc[static_cast<size_t>(i)].type == npctype::UMIBOUZU) monster = i;
    ASSERT_GE(monster, 0);
    f.wc->creatures.umibouzu_damage(monster);
    // The board was full with two lines, so the third cue pushes out the first: bonus and thunder
    // become thunder and monster.
    EXPECT_EQ(b->lines()[0].text, "Thunder roars") << "the oldest line has gone";
    EXPECT_EQ(b->lines()[1].text, "The sea monster is struck");
    // a cue already shown starts its time again rather than taking a second line
    for (int i = 0; i < 30; ++i) f.t.frame();
    f.wc->creatures.umibouzu_damage(monster);
    EXPECT_EQ(b->lines()[0].text, "Thunder roars");
    // After 30 frames the caption's time had run down in part; the second strike sets it back to
    // the full length and leaves both lines in their places.
    EXPECT_FLOAT_EQ(b->lines()[1].left, caption_board::SECONDS);
}

// ---- reduced motion ------------------------------------------------------------------------------

TEST(reduced_motion, the_play_is_the_same_run) {
    for (stagename st : {kanagawa, night}) {
        sim_plan p;
        p.stage = st;
        p.ticks = 1200;
        p.bot = true;
        // The pause and the quit are part of the input so that the menu and the way out are
        // compared too, not only the riding.
        p.input = press(900, "push_pause_on") + press(910, "push_quit");
        const sim_run plain = simulate(p);
        p.prefs = {{"reduced_motion", "1"}};
        const sim_run gentle = simulate(p);
        ASSERT_EQ(plain.raw.size(), gentle.raw.size());
        for (size_t i = 0; i < plain.raw.size(); ++i) {
            const std::string& a = plain.raw[i];
            const std::string& b = gentle.raw[i];
            // The whole line up to the preferences has to agree, so reduced motion may not change
            // a single traced value of the play on any tick.
            ASSERT_EQ(a.substr(0, a.rfind("\"prefs\"")), b.substr(0, b.rfind("\"prefs\"")))
                << name_of(st) << " tick " << i + 1;
        }
    }
}

TEST(reduced_motion, the_title_fades_into_the_run_without_its_zoom) {
    sim_plan p;
    p.from_title = true;
    p.ticks = 130;
    p.input = press(60, "push_play_start", 0);
    const sim_run zoom = simulate(p);
    p.prefs = {{"reduced_motion", "1"}};
    const sim_run fade = simulate(p);
    // Found in the zooming run alone and used for both, since the two are expected to leave the
    // title on the same tick. Lines without a title are passed over.
    const int64_t go = zoom.first([](const json& l) { return l.contains("title") && l["title"]["mode"] == "GO_TO_PLAY"; });
    ASSERT_GT(go, 0);
    // The view one tick before the start, so the zoom is measured against a camera still at rest.
    const float h0 = zoom.at(go - 1)["title"]["camera_half_height"].get<float>();
    EXPECT_LT(zoom.at(go + 20)["title"]["camera_half_height"].get<float>(), h0 - 100) << "the zoom";
    EXPECT_EQ(fade.at(go + 20)["title"]["camera_half_height"].get<float>(), h0) << "no zoom";
    // the same white fade and the same tick into the run
    EXPECT_EQ(fade.at(go + 20)["pdata"]["fade_alpha"], zoom.at(go + 20)["pdata"]["fade_alpha"]);
    // Makes sure the equality above was checked in the middle of a fade and not between two
    // pictures without one.
    EXPECT_GT(fade.at(go + 20)["pdata"]["fade_alpha"].get<float>(), 0.3f);
    const auto in_run = [](const json& l) { return l["mode_now"] == "PLAY1"; };
    EXPECT_EQ(fade.first(in_run), zoom.first(in_run));
}

TEST(reduced_motion, the_thunderbolt_plays_its_gentle_track) {
    for (bool reduced : {false, true}) {
        test::run_field f(night);
        ASSERT_TRUE(f.ok());
        player_prefs pr = f.t.a.prefs->get();
        pr.reduced_motion = reduced;
        // No load follows the change, unlike with the speed: the setting has to count for the next
        // bolt within the run already going.
        f.t.a.prefs->set(pr);
        f.pd().fire_stock = 20;
        f.pc->scoring.firecombo_set_fan();
        const effect* bolt = nullptr;
        for (const effect& e : f.t.anim().effdata)
            if (e.type == efftype::KAMINARI) bolt = &e;
        ASSERT_NE(bolt, nullptr);
        const game_object* g = bolt->obj.get();
        // The effect holds only a reference to its object, so both the object and its skeleton are
        // checked before the track's name is read.
        ASSERT_TRUE(g && g->skeleton);
        EXPECT_EQ(g->skeleton->current_animation(), reduced ? "anim_gentle" : "anim1");
    }
}

}  // namespace
}  // namespace kw
