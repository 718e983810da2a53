// The title screen on the whole headless app: what it shows when it opens, its buttons and their
// swipe guard, the carousel's pages, easing and lock-out, the captions and their furigana, the
// how-to pages and their ring, the zoom into a stage and the unloading.
#include <algorithm>
#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/ruby_text.h"
#include "player/play_cont.h"
#include "tests/test_app.h"
#include "title/title.h"

namespace kw {
namespace {

// The app with the title loaded by the mode machine and built on its first frame. The tests
// then drive the title's tick directly, setting the touch controls as the touch reader would.
struct title_screen {
    // Declared before tc because tc points into objects this app owns. The pointer stops being
    // usable once the title scene is unloaded.
    test::test_app t;
    // Stays null until the constructor's loop finds the component, so built() has to be asserted
    // before a test reads through it.
    title* tc = nullptr;

    // prep edits the save after the app exists but before its first frame, so the title is built
    // from the edited values. Anything that reads the save while the app itself is being
    // constructed has already run by then.
    explicit title_screen(const std::string& lang = "en", std::function<void(save_data&)> prep = {}, int w = 1080,
                          int h = 1920, uint64_t seed = 1)
        : t(w, h, lang, seed) {
        // With a failed app no frame is run and tc stays null. The tests then stop at their
        // built() assertion, which prints t.err.
        if (!t.ok) return;
        if (prep) prep(t.gen().save1);
        // The title is loaded by the mode machine in the course of normal frames, so the loop
        // polls for it. The bound of 10 frames turns a title that does not come up into a failed
        // assertion instead of a hang.
        for (int i = 0; i < 10 && !built(); ++i) {
            t.frame();
            tc = find();
        }
        // Sounds traced while opening are dropped, so that the exact comparisons in the tests see
        // just what their own actions played.
        t.snd().clear_trace();
    }
    // The component can be found before its screen has been put together; general1 being set is
    // taken as the sign that the build has run.
    bool built() const { return tc && tc->general1; }
    // Looks below the title scene's own root. The result is null when no such child is found,
    // which the polling loop in the constructor relies on.
    title* find() const {
        obj_ref c = t.rt->objects.find_child(t.rt->scenes.root_of("title"), "title_controler");
        return c ? c->get_component<title>() : nullptr;
    }
    playdata& pd() { return t.pd(); }
    save_data& sv() { return t.gen().save1; }
    // Calls the title's tick directly and runs no app frame. Work that advances with frames, such
    // as the scale and alpha animations, stands still here, so the tests of those call t.frame()
    // instead.
    void ticks(int n) {
        for (int i = 0; i < n; ++i) tc->framework();
    }
    // Ticks until the menu canvas takes taps (the 41st tick of the state).
    void unlock() {
        while (pd().cnt <= title::TITLE_INPUT_TICK) tc->framework();
    }
    // A canvas reference that no longer resolves counts as locked, so the tests get false rather
    // than a null access.
    bool interactable() const {
        game_object* c = tc->canvas1.get();
        return c && c->get_component<ui_canvas>()->interactable;
    }
    // A true result means that the press reached its handler, not that the handler did anything:
    // the swipe guard test asserts true for presses that the title then ignores.
    bool press(const char* handler, int arg = 0) { return t.rt->ui.press(handler, arg); }
    // Returns the effect names in the order they were played since the last clear_trace(). The
    // loop is bounded by the count and by TRACE_MAX, so a count larger than the array does not
    // lead to reads past its end.
    std::vector<std::string> effects_played() {
        std::vector<std::string> out;
        const sound& s = t.snd();
        for (int i = 0; i < s.trace_count && i < sound::TRACE_MAX; ++i)
            if (s.trace[i].kind == sound::trace_event::effect) out.push_back(name_of(s.trace[i].se));
        return out;
    }
    bool played(const std::string& name) {
        for (const auto& n : effects_played())
            if (n == name) return true;
        return false;
    }
    // Music events are identified by their clip string, while effects carry an id that name_of()
    // turns into text.
    std::vector<std::string> music_started() {
        std::vector<std::string> out;
        const sound& s = t.snd();
        for (int i = 0; i < s.trace_count && i < sound::TRACE_MAX; ++i)
            if (s.trace[i].kind == sound::trace_event::music_start) out.push_back(s.trace[i].clip);
        return out;
    }
    // Reads the object's UI image. The result is empty for a dead reference or an object without a
    // picture, so a comparison fails cleanly. Sprites such as the logo keep their picture in
    // renderer and are checked there.
    std::string image_name(obj_ref o) const {
        const game_object* g = o.get();
        return g && g->image.image ? g->image.image->name : std::string();
    }
    // Asks for the state in the hierarchy: an object whose own flag is on still counts as hidden
    // when a parent is switched off.
    bool shown(obj_ref o) const { return o && t.rt->objects.active_in_hierarchy(o); }
    float strip_x() const { return tc->scroll_root->local_position.x; }
    // Walks the whole shared effect table, whichever scene spawned the entry. This is what lets
    // the unloading tests count the title's and the run's clouds side by side.
    int count_effects(efftype type) const {
        int n = 0;
        for (const effect& e : t.a.anim->effdata) n += e.type == type;
        return n;
    }
    std::string caption() const { return tc->pic_text->label->text; }
};

// Makes a prep function for the constructor. The page is captured by value, since the function is
// called after on_page() has returned.
std::function<void(save_data&)> on_page(int page) {
    return [page](save_data& s) { s.menu_pic = page; };
}

// ---- opening ------------------------------------------------------------------------------------

TEST(title_start, opens_on_the_saved_page_with_its_caption_and_picture_grown) {
    // stored is what the save holds before the title opens, page is where the title is expected to
    // open. They differ for values that are not a page.
    struct open_case {
        int stored;
        int page;
        float strip_x;
        const char* caption;
        bool howto_button;
    };
    // The strip stands at (4 - page) * 440: page 0 gives 1760, page 4 gives 0 and page 7 gives
    // -1320. The missing page 2 keeps its slot, so pages 1 and 3 are 880 apart.
    const open_case cases[] = {
        {0, 0, 1760, "Developer", false},        {1, 1, 1320, "Settings", false},
        {3, 3, 440, "Player Change", false},     {4, 4, 0, "Kanagawa Stage", true},
        {5, 5, -440, "Moonlight Stage", true},   {6, 6, -880, "RedFuji Stage", true},
        {7, 7, -1320, "Dan-no-ura Stage", true},
        // not a page: the first stage
        {2, 4, 0, "Kanagawa Stage", true},       {99, 4, 0, "Kanagawa Stage", true},
        {-1, 4, 0, "Kanagawa Stage", true},
    };
    for (const open_case& c : cases) {
        SCOPED_TRACE("stored menu_pic " + std::to_string(c.stored));
        title_screen s("en", on_page(c.stored));
        ASSERT_TRUE(s.built()) << s.t.err;
        // The save itself is corrected, not just the view: a stored 99 reads 4 once the title is
        // open.
        EXPECT_EQ(s.sv().menu_pic, c.page);
        EXPECT_FLOAT_EQ(s.strip_x(), c.strip_x);
        EXPECT_EQ(s.caption(), c.caption);
        EXPECT_EQ(s.shown(s.tc->btn_howto), c.howto_button);
        for (int p : title::PAGE_ORDER) {
            // The selected picture has its full 1.3 scale at the opening, without the gradual
            // growth that a page change shows.
            const float want = p == c.page ? 1.3f : 1.f;
            EXPECT_FLOAT_EQ(s.tc->pic_of(p)->local_scale.x, want) << "page " << p;
            EXPECT_FLOAT_EQ(s.tc->pic_of(p)->local_scale.y, want) << "page " << p;
        }
        // each picture is centred when the strip stands at its page's position
        for (int p : title::PAGE_ORDER)
            EXPECT_FLOAT_EQ(s.tc->pic_of(p)->local_position.x, -s.tc->picpos_x[p]) << "page " << p;
    }
}

// The sky colour and the clouds' depths depend on the seed, so the checks are repeated over twelve
// seeds. The set of colours found is judged after the loop.
TEST(title_start, sky_colour_clouds_camera_and_a_locked_canvas) {
    const std::vector<Color> sky = {{0.35f, 0.5f, 0.5f, 1},
                                    {0.45703125f, 0.59765625f, 0.26953125f, 1},
                                    {0, 0.4609375f, 0.62890625f, 1},
                                    {0.609375f, 0.453125f, 0.69921875f, 1},
                                    {0.6484375f, 0.3046875f, 0.12890625f, 1}};
    std::set<int> colours_seen;
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        title_screen s("en", {}, 1080, 1920, seed);
        ASSERT_TRUE(s.built()) << s.t.err;
        const Color c = s.pd().menu_back_color;
        int found = -1;
        // Exact comparison of floats works here because the title is expected to use these very
        // constants, with no arithmetic in between.
        for (size_t i = 0; i < sky.size(); ++i)
            if (c == sky[i]) found = static_cast<int>(i);
        ASSERT_GE(found, 0) << "the sky is one of the five colours";
        colours_seen.insert(found);
        // The chosen colour is kept in the play data and also given to the camera; both have to
        // agree.
        EXPECT_TRUE(s.t.rt->main_camera.background == c);
        EXPECT_FLOAT_EQ(s.t.rt->main_camera.half_height, s.t.gen().CAMERA_HEIGHT);
        EXPECT_EQ(s.tc->mode, titlemode::TITLE);
        EXPECT_FALSE(s.pd().flg_fade);
        EXPECT_FALSE(s.interactable());

        // fifteen clouds on the title's sky, on the grid, each at its own depth in [0, 4]
        std::set<std::pair<int, int>> grid = {{0, 464},   {-268, 464}, {268, 464},  {-300, 232},  {0, 232},
                                              {300, 232}, {0, 0},      {-268, 0},   {268, 0},     {-300, -232},
                                              {0, -232},  {300, -232}, {0, -464},   {-268, -464}, {268, -464}};
        // A set drops duplicates, so two clouds on one cell would leave another cell missing.
        // Together with the count of 15 below, equality with the grid proves one cloud per cell.
        std::set<std::pair<int, int>> at;
        for (const effect& e : s.t.a.anim->effdata) {
            if (e.type != efftype::MENU_CLOUD) continue;
            ASSERT_TRUE(e.obj.alive());
            // The clouds hang below the title's root, so their positions are relative to it.
            EXPECT_EQ(s.t.rt->objects.parent_of(e.obj), s.tc->root);
            const Vector3 p = e.obj->local_position;
            EXPECT_GE(p.z, 0.f);
            EXPECT_LE(p.z, 4.f);
            // Rounded to whole units so that float positions can serve as set keys and be matched
            // with the integer grid.
            at.insert({static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))});
        }
        EXPECT_EQ(s.count_effects(efftype::MENU_CLOUD), 15);
        EXPECT_EQ(at, grid);
    }
    // Twelve seeds have to give at least two different colours. A full set of five is not
    // demanded, as a fair draw could miss one.
    EXPECT_GT(colours_seen.size(), 1u) << "the colour is drawn, not fixed";
}

TEST(title_start, the_logo_follows_the_device_language) {
    const std::pair<const char*, const char*> cases[] = {
        {"ja", "logo_jp"}, {"en", "logo_en"}, {"de", "logo_en"}, {"fr", "logo_en"}, {"zh-Hant", "logo_en"}};
    // Just "ja" has a logo of its own. The other entries, among them "de" and "zh-Hant", share the
    // English one.
    for (const auto& [lang, logo] : cases) {
        title_screen s(lang);
        ASSERT_TRUE(s.built()) << s.t.err;
        // A fatal assertion, because the next line reads the name through this pointer.
        ASSERT_NE(s.tc->logo->renderer.image, nullptr) << lang;
        EXPECT_EQ(s.tc->logo->renderer.image->name, logo) << lang;
        // below the top edge of the screen on every shape
        EXPECT_LT(s.tc->logo->local_position.y, s.t.gen().CAMERA_HEIGHT);
    }
}

// Visibility follows play_count and not the score: stage 0 has a score of 77 but no plays and
// stays hidden, while stage 1 has one play and a score of 0 and is shown.
TEST(title_start, high_scores_show_only_for_played_stages_even_when_zero) {
    title_screen s("en", [](save_data& v) {
        v.play_count = {0, 1, 3, 2};
        v.hiscore = {77, 0, 1234, 42};
    });
    ASSERT_TRUE(s.built()) << s.t.err;
    // In stage order, so that index k means the same stage here, in hiscore and in the save's
    // arrays.
    const obj_ref cards[4] = {s.tc->pic5, s.tc->pic6, s.tc->pic7, s.tc->pic8};
    const bool visible[4] = {false, true, true, true};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE("stage " + std::to_string(k));
        obj_ref fig = s.tc->hiscore[k];
        ASSERT_TRUE(fig.alive());
        EXPECT_EQ(s.t.rt->objects.parent_of(fig), cards[k]);
        EXPECT_EQ(fig->active, visible[k]);
        EXPECT_FLOAT_EQ(fig->local_position.y, 148);
        EXPECT_FLOAT_EQ(fig->local_position.z, -1);
        EXPECT_FLOAT_EQ(fig->local_scale.x, 0.5f);
    }
    // The child's number is a decimal place counted from the ones, the picture's number is the
    // digit drawn there. For 1234 the child num3 holds the thousands and shows picture num1, and
    // num0 shows num4.
    auto digit = [&](int k, const char* child) {
        return s.image_name(s.t.rt->objects.find_child(s.tc->hiscore[k], child));
    };
    EXPECT_EQ(digit(1, "num0"), "num0") << "a played stage's score of 0 shows a 0";
    EXPECT_EQ(digit(2, "num3"), "num1");
    EXPECT_EQ(digit(2, "num0"), "num4");
    EXPECT_EQ(digit(3, "num1"), "num4");
}

TEST(title_start, each_stage_shows_the_medal_of_its_high_score) {
    // 29 and 30 straddle the lowest medal's limit, so an off-by-one in the comparison shows up. A
    // missing medal is drawn with the picture dummy_clear, not with an empty image.
    const std::pair<int, const char*> cases[] = {{0, "dummy_clear"}, {29, "dummy_clear"}, {30, "medal1"},
                                                 {500, "medal4"}};
    for (const auto& [score, medal] : cases) {
        // The init capture makes a real variable of the structured binding, which C++17 does not
        // let a lambda capture directly. The same form is used in the character test.
        title_screen s("en", [score = score](save_data& v) { v.hiscore[kanagawa] = score; });
        ASSERT_TRUE(s.built()) << s.t.err;
        EXPECT_EQ(s.image_name(s.tc->meadal_kanagawa), medal) << score;
        EXPECT_EQ(s.image_name(s.tc->meadal_moon), "dummy_clear") << "an unplayed stage has none";
    }
}

// ---- buttons ------------------------------------------------------------------------------------

TEST(title_buttons, the_canvas_takes_taps_from_the_41st_tick) {
    title_screen s;
    ASSERT_TRUE(s.built()) << s.t.err;
    while (s.pd().cnt < 40) s.ticks(1);
    // The counter is at 40 here, the last value with the canvas still locked. One more tick makes
    // the difference.
    EXPECT_FALSE(s.interactable());
    // The result is left unchecked because the canvas is locked; what counts is that the character
    // in the save has not changed.
    s.press("push_character_change");
    EXPECT_EQ(s.sv().character, 0) << "a press on a locked canvas does nothing";
    s.ticks(1);
    EXPECT_TRUE(s.interactable());
    s.press("push_character_change");
    EXPECT_EQ(s.sv().character, 1);
}

// Each case is a chain of presses on one screen, so the expected levels build on each other: from
// 3 the presses give 2, 1, 0 and then 3 again.
TEST(title_buttons, volume_levels_step_down_and_wrap_from_0_to_3) {
    struct volume_case {
        const char* handler;
        int start;
        std::vector<int> after;  // the level after each press
    };
    const volume_case cases[] = {
        {"push_change_se", 0, {3, 2}},
        {"push_change_se", 3, {2, 1, 0, 3}},
        {"push_change_bgm", 0, {3, 2}},
        {"push_change_bgm", 2, {1, 0, 3}},
    };
    for (const volume_case& c : cases) {
        SCOPED_TRACE(std::string(c.handler) + " from " + std::to_string(c.start));
        const bool se = std::string(c.handler) == "push_change_se";
        // Capturing by reference is fine here: the constructor runs this function before it
        // returns, while se and c are still alive.
        title_screen s("en", [&](save_data& v) { (se ? v.volume_se : v.volume_bgm) = c.start; });
        ASSERT_TRUE(s.built()) << s.t.err;
        EXPECT_EQ(s.image_name(se ? s.tc->img_se : s.tc->img_bgm), "volume" + std::to_string(c.start));
        s.unlock();
        s.t.snd().volume_init();  // the stored level was set after the sound controller read it
        for (int want : c.after) {
            // Cleared before each press, so that the music check below can demand exactly one
            // start for that press.
            s.t.snd().clear_trace();
            // The gain is compared with its value just before the press, which makes the test
            // independent of the curve from level to gain. It depends on the volume_init() above:
            // with a gain from another level the first comparison would mean nothing.
            const float gain_before = se ? s.t.snd().volume_se : s.t.snd().volume_bgm_fix;
            ASSERT_TRUE(s.press(c.handler));
            const int level = se ? s.sv().volume_se : s.sv().volume_bgm;
            EXPECT_EQ(level, want);
            EXPECT_EQ(s.image_name(se ? s.tc->img_se : s.tc->img_bgm), "volume" + std::to_string(want));
            // the sound controller has taken the new level: quieter when it went down
            const float gain = se ? s.t.snd().volume_se : s.t.snd().volume_bgm_fix;
            // Level 3 is reached by wrapping from 0, so it is the one step where the gain must
            // rise. Steps to 2, 1 or 0 must lower it.
            if (want == 3) EXPECT_GT(gain, gain_before);
            else EXPECT_LT(gain, gain_before);
            // The new level is made audible in two ways: an effect for the effect volume, a music
            // start for the music volume.
            if (se) {
                EXPECT_TRUE(s.played("CHIDORI"));
            } else {
                EXPECT_EQ(s.music_started(), std::vector<std::string>{"sound/se37music"});
            }
        }
        // the other indicator is left as it was
        EXPECT_EQ(s.image_name(se ? s.tc->img_bgm : s.tc->img_se), "volume3");
    }
}

TEST(title_buttons, the_character_button_cycles_through_the_five) {
    // The characters are stored from 0 and their pictures are numbered from 1: character 3 shows
    // cha4, a press gives 4 with cha5, and the next one wraps to 0 with cha1.
    const std::pair<int, int> cases[] = {{0, 1}, {3, 4}, {4, 0}};
    for (const auto& [from, to] : cases) {
        title_screen s("en", [from = from](save_data& v) {
            v.character = from;
            v.menu_pic = 3;
        });
        ASSERT_TRUE(s.built()) << s.t.err;
        EXPECT_EQ(s.image_name(s.tc->cha_img), "cha" + std::to_string(from + 1));
        s.unlock();
        ASSERT_TRUE(s.press("push_character_change"));
        EXPECT_EQ(s.sv().character, to);
        EXPECT_EQ(s.image_name(s.tc->cha_img), "cha" + std::to_string(to + 1));
        // Comparing the whole list also proves that the press made no second sound.
        EXPECT_EQ(s.effects_played(), std::vector<std::string>{"BTN4"});
    }
}

// The end of a swipe that lands on a button is no press: above 0.1 of analog steering either way
// the stage, character and how-to buttons ignore it.
TEST(title_buttons, a_press_while_a_swipe_ends_is_ignored) {
    // analog is the steering value present at the moment of the press, and acts tells whether the
    // button should still respond to it.
    struct guard_case {
        const char* handler;
        int arg;
        float analog;
        bool acts;
    };
    // The limit itself still acts: 0.1 and -0.1 pass, 0.2 and -0.11 do not. Both signs are listed
    // so that a check lacking the absolute value would fail.
    const guard_case cases[] = {
        {"push_play_start", 1, 0.2f, false},  {"push_play_start", 1, 0.1f, true},
        {"push_play_start", 1, -0.2f, false}, {"push_play_start", 1, -0.1f, true},
        {"push_play_start", 1, 0.f, true},    {"push_character_change", 0, 0.2f, false},
        {"push_character_change", 0, 0.1f, true}, {"push_character_change", 0, -0.11f, false},
        {"push_howto", 0, 0.2f, false},       {"push_howto", 0, -0.1f, true},
    };
    for (const guard_case& c : cases) {
        SCOPED_TRACE(std::string(c.handler) + " at " + std::to_string(c.analog));
        // Page 5 belongs to the second stage, so a how-to press that gets through leads to HOWTO2.
        // A new screen per case keeps an accepted press from affecting the next one.
        title_screen s("en", on_page(5));
        ASSERT_TRUE(s.built()) << s.t.err;
        s.unlock();
        s.pd().cont_lr_analog = c.analog;
        // The guard sits in the button's handler: the press is delivered in each case, also where
        // acts is false.
        ASSERT_TRUE(s.press(c.handler, c.arg));
        const std::string h = c.handler;
        if (h == "push_play_start") {
            // Comparing the outcome with acts covers both directions in one line: the stage is
            // entered when it should be, and left alone when not.
            EXPECT_EQ(s.tc->mode == titlemode::GO_TO_PLAY, c.acts);
            EXPECT_EQ(s.pd().stage == moonlight, c.acts);
            EXPECT_EQ(s.played("BONUS"), c.acts);
        } else if (h == "push_character_change") {
            EXPECT_EQ(s.sv().character, c.acts ? 1 : 0);
        } else {
            EXPECT_EQ(s.tc->mode == titlemode::HOWTO2, c.acts);
        }
    }
}

// Stages run from 0 to 3, so -1 and 4 are the nearest values outside. One screen serves all three
// presses, since a refused one leaves the state as it was.
TEST(title_buttons, a_stage_outside_the_four_is_refused) {
    title_screen s;
    ASSERT_TRUE(s.built()) << s.t.err;
    s.unlock();
    for (int st : {-1, 4, 15}) {
        s.press("push_play_start", st);
        EXPECT_EQ(s.tc->mode, titlemode::TITLE) << st;
    }
}

TEST(title_buttons, the_developer_page_opens_the_mail_and_the_page) {
    title_screen s("en", on_page(0));
    ASSERT_TRUE(s.built()) << s.t.err;
    // Both settings are filled in after the title was built, so the test also shows that the
    // buttons read them when pressed and not at the build.
    s.t.gen().settings1.support_mail = "support@example.com";
    s.t.gen().settings1.developer_page = "https://example.com/developer";
    // A reference and not a copy, so it shows what is opened later in the test.
    const auto& opened = s.t.rt->outside.opener.opened;
    s.press("OpenMailer");
    s.press("open_twitter");
    EXPECT_TRUE(opened.empty()) << "the canvas takes no taps yet";
    s.unlock();
    ASSERT_TRUE(s.press("OpenMailer"));
    ASSERT_EQ(opened.size(), 1u);
    // rfind with position 0 matches at the start of the string alone, which makes it a prefix
    // test. The mail's body comes after the prefix and is left open.
    EXPECT_EQ(opened[0].rfind("mailto:support@example.com?subject=KelporaWave&body=", 0), 0u) << opened[0];
    ASSERT_TRUE(s.press("open_twitter"));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], "https://example.com/developer");
}

// ---- the zoom into a stage ------------------------------------------------------------------------

TEST(title_play_start, the_camera_zooms_for_50_ticks_then_the_run_is_requested) {
    // Two screen shapes, because the zoom is relative: it starts from the camera height read
    // before the press and ends 300 below it.
    for (int h : {1920, 2400}) {
        SCOPED_TRACE("screen height " + std::to_string(h));
        title_screen s("en", {}, 1080, h);
        ASSERT_TRUE(s.built()) << s.t.err;
        const float full = s.t.gen().CAMERA_HEIGHT;
        s.unlock();
        ASSERT_TRUE(s.press("push_play_start", night));
        EXPECT_EQ(s.tc->mode, titlemode::GO_TO_PLAY);
        // Entering the zoom restarts the tick counter, which from here on is the zoom's own clock.
        EXPECT_EQ(s.pd().cnt, 0);
        EXPECT_EQ(s.pd().stage, night);
        EXPECT_EQ(s.effects_played(), std::vector<std::string>{"BONUS"});
        for (int k = 1; k <= 50; ++k) {
            s.ticks(1);
            ASSERT_EQ(s.pd().cnt, k);
            // Six units per tick from the full height: after tick 10 the camera is 60 lower, after
            // tick 50 it is 300 lower.
            EXPECT_FLOAT_EQ(s.t.rt->main_camera.half_height, full - 6.f * static_cast<float>(k)) << k;
            EXPECT_TRUE(s.pd().flg_fade) << k;
            EXPECT_FALSE(s.interactable()) << k;
            // The request for the run has to appear on tick 50 and not before, because the title
            // keeps ticking until then.
            if (k < 50) {
                EXPECT_EQ(s.pd().mode_next, playmode::NONE) << k;
                EXPECT_TRUE(s.tc->owner->active) << k;
            }
        }
        EXPECT_FLOAT_EQ(s.t.rt->main_camera.half_height, full - 300);
        EXPECT_EQ(s.pd().mode_next, playmode::PLAY1);
        EXPECT_FALSE(s.tc->owner->active) << "the title's tick stops";
        // Called by hand on a title whose object is switched off. The counter must stay put, so
        // update() itself has to hold back the tick and not rely on being skipped.
        s.tc->update(1.0f / 30);
        EXPECT_EQ(s.pd().cnt, 50) << "no tick after the hand-over";
    }
}

// The browser fetches a stage's art while the title runs: a stage tapped before it is in waits on
// its card with the arrived percentage, then zooms in as a tap would; a swipe away gives it up.
TEST(title_play_start, a_stage_whose_art_is_coming_waits_on_its_card_then_starts) {
    // A stage's page is its number plus 4, the same relation that pic_of(4 + moonlight) uses
    // below.
    title_screen s("en", on_page(4 + moonlight));
    ASSERT_TRUE(s.built()) << s.t.err;
    file_groups& files = s.t.rt->files;
    // Announces the group as still on its way with a total of 1000. The percentages follow from
    // that: 420 arrived is 42 %, 990 is 99 %.
    ASSERT_TRUE(files.expect("moonlight", 1000));
    files.progress("moonlight", 420);
    EXPECT_EQ(files.take_wish(), "moonlight") << "the shown stage's art is asked for first";
    s.unlock();
    ASSERT_TRUE(s.press("push_play_start", moonlight));
    EXPECT_EQ(s.effects_played(), std::vector<std::string>{"BONUS"}) << "the tap is heard at once";
    // The wait belongs to the TITLE state: the mode and the requested play mode stay as they are,
    // and waiting_stage alone remembers the tap.
    EXPECT_EQ(s.tc->mode, titlemode::TITLE);
    EXPECT_EQ(s.tc->waiting_stage, moonlight);
    ASSERT_TRUE(s.shown(s.tc->wait_figure));
    EXPECT_EQ(s.t.rt->objects.parent_of(s.tc->wait_figure), s.tc->pic_of(4 + moonlight)) << "on the tapped card";
    // Joins the picture names of the visible digits in child order, which begins with the ones.
    // For 42 that gives num2 for the ones and then num4 for the tens. Switched-off digits are left
    // out.
    auto digits = [&] {
        std::string out;
        s.t.rt->objects.for_each_child(s.tc->wait_figure, [&](obj_ref c) {
            const game_object* g = c.get();
            if (g && g->active && g->image.enabled) out += s.image_name(c);
        });
        return out;
    };
    EXPECT_EQ(digits(), "num2num4") << "42 %, the ones first";
    files.progress("moonlight", 990);
    // The figure follows the progress in the title's tick, so one is needed before the new digits
    // can be read.
    s.ticks(1);
    EXPECT_EQ(digits(), "num9num9");
    EXPECT_EQ(s.tc->mode, titlemode::TITLE);
    EXPECT_EQ(s.pd().mode_next, playmode::NONE);
    files.arrived("moonlight");
    // The first tick after the arrival starts the zoom by itself; no second press is made.
    s.ticks(1);
    EXPECT_EQ(s.tc->mode, titlemode::GO_TO_PLAY);
    EXPECT_EQ(s.pd().stage, moonlight);
    EXPECT_EQ(s.tc->waiting_stage, -1);
    EXPECT_FALSE(s.tc->wait_figure.alive()) << "the figure goes with the wait";

    // The second half uses a fresh app: the same wait is begun and then given up by a page change.
    title_screen away("en", on_page(4 + night));
    ASSERT_TRUE(away.built()) << away.t.err;
    ASSERT_TRUE(away.t.rt->files.expect("night", 1000));
    away.unlock();
    ASSERT_TRUE(away.press("push_play_start", night));
    ASSERT_EQ(away.tc->waiting_stage, night);
    away.pd().cont_lr = 1;  // a swipe to the right: the page on the left
    away.ticks(1);
    // Released at once, otherwise a held swipe would change the page again during the 60 ticks
    // below.
    away.pd().cont_lr = 0;
    EXPECT_NE(away.sv().menu_pic, 4 + night);
    EXPECT_EQ(away.tc->waiting_stage, -1);
    away.t.rt->files.arrived("night");
    // Sixty ticks are longer than the whole zoom of 50, so a start that was merely late would be
    // caught as well.
    away.ticks(60);
    EXPECT_EQ(away.tc->mode, titlemode::TITLE) << "a wait given up never starts the run";
}

TEST(title_play_start, the_mode_machine_unloads_the_title_and_starts_the_run) {
    title_screen s;
    ASSERT_TRUE(s.built()) << s.t.err;
    // the title's own frames from here on
    for (int i = 0; i < 60; ++i) s.t.frame();
    // No unlock() is needed: the 60 frames above ran the title's ticks past the point where the
    // canvas opens.
    ASSERT_TRUE(s.press("push_play_start", redfuji));
    // Copied now because tc must not be used once the scene is gone. The references can still be
    // asked whether their objects live.
    const std::array<obj_ref, 4> figures = s.tc->hiscore;
    // The bound of 120 frames keeps a run that does not load from hanging the test; the assertion
    // after the loop reports it.
    for (int i = 0; i < 120 && !s.t.rt->scenes.loaded("play"); ++i) s.t.frame();
    ASSERT_TRUE(s.t.rt->scenes.loaded("play"));
    s.t.frame();
    EXPECT_FALSE(s.t.rt->scenes.loaded("title"));
    EXPECT_EQ(s.pd().mode_now, playmode::PLAY1);
    EXPECT_EQ(s.pd().stage, redfuji);
    EXPECT_EQ(s.count_effects(efftype::MENU_CLOUD), 0);
    for (obj_ref f : figures) EXPECT_FALSE(f.alive());
    EXPECT_FLOAT_EQ(s.t.rt->main_camera.half_height, s.t.gen().CAMERA_HEIGHT) << "the run's camera is whole again";
    // The play is counted once, by the start of the run.
    EXPECT_EQ(s.sv().play_count[redfuji], 1);
}

// When a frame runs two root ticks, the title can be unloaded in the same frame that builds the
// run; the title's unloading must not take the run's own clouds with it.
TEST(title_unload, clears_its_effects_but_not_those_of_a_run_built_in_the_same_frame) {
    {
        title_screen s;
        ASSERT_TRUE(s.built()) << s.t.err;
        ASSERT_EQ(s.count_effects(efftype::MENU_CLOUD), 15);
        s.t.rt->scenes.unload(*s.t.rt, "title");
        // Destroyed objects are removed in a later step, which a frame would otherwise do.
        // Flushing by hand lets the result be checked without running a frame.
        s.t.rt->objects.flush_destroyed();
        // Counts every occupied slot and not just the clouds, so that an effect of another type
        // left behind would be found too.
        int used = 0;
        for (const effect& e : s.t.a.anim->effdata) used += e.type != efftype::NONE;
        EXPECT_EQ(used, 0);
    }
    {
        title_screen s;
        ASSERT_TRUE(s.built()) << s.t.err;
        s.t.rt->scenes.unload(*s.t.rt, "title");
        // The stage and the player status are set before loading, as the run's set-up chooses its
        // effects from them.
        s.pd().stage = redfuji;
        s.pd().pstatus = player_status::START;
        s.t.rt->scenes.load(*s.t.rt, "play");
        // Taken before the flush, while the title's objects are unloaded but not yet removed. The
        // flush is the moment when the run's clouds could be lost, so the same sum is compared
        // after it.
        const int run_clouds = s.count_effects(efftype::CLOUD1) + s.count_effects(efftype::CLOUD2);
        ASSERT_GT(run_clouds, 0) << "redfuji's set-up spawns its cloud bands";
        s.t.rt->objects.flush_destroyed();
        EXPECT_EQ(s.count_effects(efftype::MENU_CLOUD), 0);
        EXPECT_EQ(s.count_effects(efftype::CLOUD1) + s.count_effects(efftype::CLOUD2), run_clouds);
    }
}

// ---- the carousel --------------------------------------------------------------------------------

TEST(title_carousel, one_swipe_moves_one_page_and_stops_at_the_ends) {
    struct swipe_case {
        int from;
        int cont_lr;
        int to;
    };
    // A cont_lr of 1 is a swipe to the right and brings the page on the left, so 4 goes to 3; -1
    // goes the other way.
    const swipe_case cases[] = {
        {0, 1, 0},  {7, -1, 7},  // the ends: nothing, not even a sound
        {3, 1, 1},  {1, -1, 3},  // page 2 does not exist
        {4, 1, 3},  {4, -1, 5},  {5, -1, 6}, {6, -1, 7}, {1, 1, 0}, {0, -1, 1}, {7, 1, 6},
    };
    for (const swipe_case& c : cases) {
        SCOPED_TRACE("page " + std::to_string(c.from) + " cont_lr " + std::to_string(c.cont_lr));
        title_screen s("en", on_page(c.from));
        ASSERT_TRUE(s.built()) << s.t.err;
        s.pd().cont_lr = c.cont_lr;
        s.ticks(1);
        EXPECT_EQ(s.sv().menu_pic, c.to);
        const bool moved = c.to != c.from;
        EXPECT_EQ(s.played("BTN2"), moved);
        // The lock-out counter reads 16 at the end of the tick that changed the page. At an end of
        // the strip nothing moves, so no lock-out is started either.
        EXPECT_EQ(s.tc->pic_scr_cnt, moved ? 16 : 0);
        // The hint marks stay on when a swipe had no effect.
        EXPECT_EQ(s.tc->sc_mark_disp_on, !moved);
    }
}

TEST(title_carousel, a_held_swipe_walks_every_page_in_order_one_per_17_ticks) {
    title_screen s("en", on_page(0));
    ASSERT_TRUE(s.built()) << s.t.err;
    // Holds one direction for 200 ticks and records the pages reached and the ticks between
    // changes. Six changes need about 1 + 5 * 17 = 86 ticks, so the rest of the time tests that
    // the strip stays at its end.
    auto walk = [&](int cont_lr) {
        std::vector<int> pages;
        std::vector<int> gaps;
        s.pd().cont_lr = cont_lr;
        // Zero means no change so far. It cannot be mistaken for a tick, as those are counted from
        // 1.
        int last_change = 0;
        for (int tick = 1; tick <= 200; ++tick) {
            const int before = s.sv().menu_pic;
            s.ticks(1);
            if (s.sv().menu_pic != before) {
                pages.push_back(s.sv().menu_pic);
                if (last_change) gaps.push_back(tick - last_change);
                last_change = tick;
            }
        }
        return std::make_pair(pages, gaps);
    };
    const auto [left, left_gaps] = walk(-1);
    EXPECT_EQ(left, (std::vector<int>{1, 3, 4, 5, 6, 7}));
    // Six changes have five gaps between them, each of 17 ticks.
    EXPECT_EQ(left_gaps, std::vector<int>(5, 17));
    s.ticks(20);  // the lock-out of the last change has run out
    const auto [right, right_gaps] = walk(1);
    EXPECT_EQ(right, (std::vector<int>{6, 5, 4, 3, 1, 0}));
    EXPECT_EQ(right_gaps, std::vector<int>(5, 17));
}

TEST(title_carousel, the_strip_covers_15_percent_of_the_way_each_tick) {
    struct glide_case {
        int from, cont_lr, to;
        float start_x, target_x;
        float after_1, after_30;  // distance left
    };
    // What is left shrinks by a factor of 0.85 per tick. From 440 one step leaves 374 and thirty
    // leave about 3.4; for the 880 between pages 3 and 1 the figures are 748 and 6.7.
    const glide_case cases[] = {
        {4, 1, 3, 0, 440, 374, 3.37f},
        {3, 1, 1, 440, 1320, 748, 6.74f},  // over the missing page 2 in one step
        {7, 1, 6, -1320, -880, 374, 3.37f},
    };
    for (const glide_case& c : cases) {
        SCOPED_TRACE("page " + std::to_string(c.from) + " to " + std::to_string(c.to));
        title_screen s("en", on_page(c.from));
        ASSERT_TRUE(s.built()) << s.t.err;
        ASSERT_FLOAT_EQ(s.strip_x(), c.start_x);
        s.pd().cont_lr = c.cont_lr;
        s.ticks(1);
        ASSERT_EQ(s.sv().menu_pic, c.to);
        // Without the release the strip would set off for the next page when the lock-out ends,
        // and the target would move.
        s.pd().cont_lr = 0;
        EXPECT_FLOAT_EQ(s.strip_x(), c.start_x) << "the page changes after the strip's step";
        s.ticks(1);
        EXPECT_NEAR(std::fabs(c.target_x - s.strip_x()), c.after_1, 1e-3);
        // With the single tick above this makes 30 steps of the glide.
        s.ticks(29);
        EXPECT_NEAR(std::fabs(c.target_x - s.strip_x()), c.after_30, 0.05);
        // the selected picture grows by a tenth of the way each tick, the old one shrinks back
        EXPECT_GT(s.tc->pic_of(c.to)->local_scale.x, 1.28f);
        // After 30 steps 0.9^30, about 0.04, of the 0.3 difference in scale is left. The new
        // picture is then near 1.287 and the old one near 1.013, just inside the two limits.
        EXPECT_LT(s.tc->pic_of(c.from)->local_scale.x, 1.02f);
    }
}

TEST(title_carousel, the_strip_stands_still_on_the_how_to_pages) {
    title_screen s("en", on_page(5));
    ASSERT_TRUE(s.built()) << s.t.err;
    s.unlock();
    // Page 5 belongs at -440, so from 0 the strip would visibly move if its step still ran on the
    // how-to page.
    s.tc->scroll_root->local_position.x = 0;  // as if still gliding in
    ASSERT_TRUE(s.press("push_howto"));
    s.pd().cont_lr = -1;
    // Forty ticks outlast two lock-outs of 17, so a swipe that got through would change the page.
    s.ticks(40);
    EXPECT_EQ(s.sv().menu_pic, 5);
    EXPECT_FLOAT_EQ(s.strip_x(), 0);
}

TEST(title_carousel, the_swipe_hint_marks_fade_at_the_first_change_only) {
    title_screen s("en", on_page(4));
    ASSERT_TRUE(s.built()) << s.t.err;
    auto alpha = [&](obj_ref o) { return o->renderer.color.a; };
    // Whole app frames, because the marks' movement and fading do not advance with the title's
    // tick alone.
    for (int i = 0; i < 30; ++i) s.t.frame();
    EXPECT_FLOAT_EQ(alpha(s.tc->img_sc1), 1);
    // they move, mirrored on the left
    EXPECT_LT(s.tc->img_sc1->local_scale.x, 0);
    EXPECT_GT(s.tc->img_sc2->local_scale.x, 0);
    s.pd().cont_lr = -1;
    s.ticks(1);
    s.pd().cont_lr = 0;
    EXPECT_FALSE(s.tc->sc_mark_disp_on);
    for (int i = 0; i < 150; ++i) s.t.frame();
    EXPECT_NEAR(alpha(s.tc->img_sc1), 0, 1e-4);
    EXPECT_NEAR(alpha(s.tc->img_sc2), 0, 1e-4);
    // show them again by hand: a later change leaves them alone
    s.tc->img_sc1->renderer.color.a = 1;
    // Cleared by hand so that the next tick is sure to accept the swipe.
    s.tc->pic_scr_cnt = 0;
    s.pd().cont_lr = -1;
    s.ticks(1);
    s.pd().cont_lr = 0;
    ASSERT_EQ(s.sv().menu_pic, 6);
    for (int i = 0; i < 150; ++i) s.t.frame();
    // The fade is tied to the marks' first dismissal. If the second change started it again, the
    // alpha set to 1 above would have dropped by now.
    EXPECT_FLOAT_EQ(alpha(s.tc->img_sc1), 1);
}

TEST(title_carousel, the_touch_hint_blinks_once_per_visit) {
    // Sets the alpha to full and watches for 20 frames: a running blink pulls it below 0.9, while
    // without one it stays at 1.
    auto blinking = [](title_screen& s) {
        s.tc->img_touch->image.color.a = 1;
        for (int i = 0; i < 20; ++i) s.t.frame();
        return s.tc->img_touch->image.color.a < 0.9f;
    };
    {
        title_screen s("en", on_page(3));
        ASSERT_TRUE(s.built()) << s.t.err;
        EXPECT_TRUE(s.tc->flg_img_touch) << "at the opening on the character page";
    }
    title_screen s("en", on_page(4));
    ASSERT_TRUE(s.built()) << s.t.err;
    EXPECT_FALSE(s.tc->flg_img_touch);
    s.pd().cont_lr = 1;
    s.ticks(1);
    ASSERT_EQ(s.sv().menu_pic, 3);
    s.pd().cont_lr = 0;
    s.ticks(1);  // the pictures' step comes before the swipe in a tick: the hint starts on the next
    EXPECT_TRUE(s.tc->flg_img_touch);
    // five blinks of a second: over after five seconds
    for (int i = 0; i < 310; ++i) s.t.frame();
    // The blinking ends with the hint invisible, not at full strength.
    EXPECT_NEAR(s.tc->img_touch->image.color.a, 0, 1e-4);
    // away and back: no second round
    s.pd().cont_lr = 1;
    s.ticks(1);
    ASSERT_EQ(s.sv().menu_pic, 1);
    s.pd().cont_lr = 0;
    // Sixteen ticks use up the lock-out of the change to page 1, so the swipe back on the 17th is
    // accepted.
    s.ticks(16);
    s.pd().cont_lr = -1;
    s.ticks(1);
    s.pd().cont_lr = 0;
    s.ticks(1);
    ASSERT_EQ(s.sv().menu_pic, 3);
    // The flag was already set by the first visit and cannot tell a second round from the first,
    // so the picture's alpha is watched instead.
    EXPECT_FALSE(blinking(s));
}

// readings lists the furigana expected above the caption, in order; an empty list demands that
// there are none.
struct caption_case {
    const char* lang;
    int page;
    const char* shown;
    std::vector<std::string> readings;
};

TEST(title_carousel, captions_in_six_languages_with_furigana_in_japanese) {
    // Just the Japanese stage names carry readings; katakana captions and the plain page names
    // have none. German is not among the six languages and gets the English text.
    const caption_case cases[] = {
        {"ja", 4, "神奈川沖浪裏ステージ", {"かながわおきなみうら"}},
        {"ja", 5, "月夜ステージ", {"つきよ"}},
        {"ja", 6, "赤富士ステージ", {"あかふじ"}},
        {"ja", 7, "壇ノ浦ステージ", {"だんのうら"}},
        {"ja", 0, "デベロッパー", {}},
        {"ja", 3, "プレイヤー変更", {}},
        {"en", 6, "RedFuji Stage", {}},
        {"zh-Hant", 7, "壇之浦關卡", {}},
        {"zh-Hans", 1, "设定", {}},
        {"ko", 3, "플레이어 변경", {}},
        {"fr", 1, "Réglages et options", {}},
        {"de", 0, "Developer", {}},
    };
    for (const caption_case& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + " page " + std::to_string(c.page));
        title_screen s(c.lang, on_page(c.page));
        ASSERT_TRUE(s.built()) << s.t.err;
        EXPECT_EQ(s.caption(), c.shown);
        // The furigana component exists in every language tested; without readings its count is
        // simply 0.
        ASSERT_NE(s.tc->pic_text_ruby, nullptr);
        std::vector<std::string> readings;
        // Entries below ruby_alot are the ones in use, so the array is read no further than that.
        for (int i = 0; i < s.tc->pic_text_ruby->ruby_alot; ++i) {
            obj_ref r = s.tc->pic_text_ruby->ruby_txt[i];
            ASSERT_TRUE(r.alive());
            readings.push_back(r->label->text);
        }
        EXPECT_EQ(readings, c.readings);
    }
}

TEST(title_carousel, a_page_change_gives_the_caption_its_new_reading_only) {
    title_screen s("ja", on_page(5));
    ASSERT_TRUE(s.built()) << s.t.err;
    // Kept as a reference to the object itself, since the slot in ruby_txt is filled anew when the
    // page changes.
    const obj_ref old_reading = s.tc->pic_text_ruby->ruby_txt[0];
    ASSERT_TRUE(old_reading.alive());
    s.pd().cont_lr = -1;
    s.ticks(1);
    EXPECT_EQ(s.caption(), "赤富士ステージ");
    // The old reading is gone within the tick that changed the page, so two readings are not seen
    // over one caption.
    EXPECT_FALSE(old_reading.alive());
    ASSERT_EQ(s.tc->pic_text_ruby->ruby_alot, 1);
    EXPECT_EQ(s.tc->pic_text_ruby->ruby_txt[0]->label->text, "あかふじ");
    // off the stages: no reading, no how-to button
    s.pd().cont_lr = 1;
    // From page 6 with the lock-out just begun, the changes come on ticks 17, 34 and 51: pages 5,
    // 4 and 3. Stopping at 51 lands exactly on the character page.
    s.ticks(17 * 3);
    ASSERT_EQ(s.sv().menu_pic, 3);
    EXPECT_EQ(s.tc->pic_text_ruby->ruby_alot, 0);
    EXPECT_FALSE(s.shown(s.tc->btn_howto));
}

// ---- the how-to pages ------------------------------------------------------------------------------

TEST(title_howto, each_stage_opens_its_two_pages_and_returns) {
    struct howto_case {
        int page;
        titlemode first, second;
        const char* first_obj;
        const char* second_obj;
    };
    // The first stage has a second page of its own, while the other three share howto_cont2. Both
    // the mode and the object have to match.
    const howto_case cases[] = {
        {4, titlemode::HOWTO1, titlemode::HOWTO_CONT1, "howto1", "howto_cont1"},
        {5, titlemode::HOWTO2, titlemode::HOWTO_CONT2, "howto2", "howto_cont2"},
        {6, titlemode::HOWTO3, titlemode::HOWTO_CONT2, "howto3", "howto_cont2"},
        {7, titlemode::HOWTO4, titlemode::HOWTO_CONT2, "howto4", "howto_cont2"},
    };
    for (const howto_case& c : cases) {
        SCOPED_TRACE("page " + std::to_string(c.page));
        title_screen s("en", on_page(c.page));
        ASSERT_TRUE(s.built()) << s.t.err;
        const std::pair<const char*, obj_ref> pages[] = {
            {"howto1", s.tc->howto1}, {"howto2", s.tc->howto2},           {"howto3", s.tc->howto3},
            {"howto4", s.tc->howto4}, {"howto_cont1", s.tc->howto_cont1}, {"howto_cont2", s.tc->howto_cont2}};
        // True when the named page is visible and the five others are not. With a null name it
        // demands that all six are hidden.
        auto only_shown = [&](const char* name) {
            for (const auto& [n, o] : pages)
                if (s.shown(o) != (name && std::string(n) == name)) return false;
            return true;
        };
        s.unlock();
        ASSERT_TRUE(s.press("push_howto"));
        EXPECT_EQ(s.tc->mode, c.first);
        EXPECT_EQ(s.pd().cnt, 0);
        // Drops what the button press itself played, so that the sound of the page's first tick
        // stands alone in the trace.
        s.t.snd().clear_trace();
        // The press just changes the mode. It is the first tick in the new state that shows the
        // page, plays its sound and marks it as seen.
        s.ticks(1);
        EXPECT_TRUE(only_shown(c.first_obj));
        EXPECT_EQ(s.effects_played(), std::vector<std::string>{"HOWTO"});
        const int k = c.page - 4;
        // Exactly one of the four marks is set: page 6 gives k = 2, so check_howto[2] is on and
        // the others stay off.
        for (int st = 0; st < 4; ++st) EXPECT_EQ(s.sv().check_howto[st], st == k) << st;
        const obj_ref first = s.tc->howto_page(c.first);
        EXPECT_FLOAT_EQ(first->local_scale.x, 0.8f) << "opens small";
        for (int i = 0; i < 12; ++i) s.t.frame();
        EXPECT_FLOAT_EQ(first->local_scale.x, 1) << "and grows to full size in a tenth of a second";

        // The page tap is accepted long before tick 41: the wait at the start of the title does
        // not apply on the how-to pages.
        ASSERT_TRUE(s.press("push_howto_next"));
        EXPECT_EQ(s.tc->mode, c.second);
        s.ticks(1);
        EXPECT_TRUE(only_shown(c.second_obj));
        ASSERT_TRUE(s.press("push_howto_next"));
        EXPECT_EQ(s.tc->mode, titlemode::TITLE);
        s.ticks(1);
        EXPECT_TRUE(only_shown(nullptr));
        EXPECT_EQ(s.sv().check_howto[k], true);
    }
}

TEST(title_howto, presses_outside_their_states_do_nothing) {
    // a page tap on the carousel
    {
        title_screen s;
        ASSERT_TRUE(s.built()) << s.t.err;
        s.unlock();
        s.press("push_howto_next");
        EXPECT_EQ(s.tc->mode, titlemode::TITLE);
        // The counter is at 41 after unlock(). A re-entry of the state would have set it back to 0
        // even though the mode looks the same.
        EXPECT_EQ(s.pd().cnt, 41) << "the state was not re-entered";
    }
    // a page tap during the zoom
    {
        title_screen s;
        ASSERT_TRUE(s.built()) << s.t.err;
        s.unlock();
        ASSERT_TRUE(s.press("push_play_start", kanagawa));
        s.ticks(3);
        s.press("push_howto_next");
        EXPECT_EQ(s.tc->mode, titlemode::GO_TO_PLAY);
        // Three ticks of zoom were run, and the stray tap has neither left the zoom nor restarted
        // it.
        EXPECT_EQ(s.pd().cnt, 3);
    }
    // the how-to button on a page without one, and again while a page is open
    {
        title_screen s("en", on_page(1));
        ASSERT_TRUE(s.built()) << s.t.err;
        s.unlock();
        s.press("push_howto");
        EXPECT_EQ(s.tc->mode, titlemode::TITLE);
        // Refused as a whole: no stage is marked as seen by a press on a page without a how-to.
        EXPECT_FALSE(s.sv().check_howto[0]);
    }
    {
        title_screen s("en", on_page(6));
        ASSERT_TRUE(s.built()) << s.t.err;
        s.unlock();
        ASSERT_TRUE(s.press("push_howto"));
        s.ticks(5);
        s.press("push_howto");
        EXPECT_EQ(s.tc->mode, titlemode::HOWTO3);
        // A second press would show itself as a counter set back to 0, since the mode would be
        // HOWTO3 in either case.
        EXPECT_EQ(s.pd().cnt, 5);
    }
}

TEST(title_howto, the_ring_pulses_every_70_ticks_until_the_first_page_was_seen) {
    title_screen s("en", on_page(5));
    ASSERT_TRUE(s.built()) << s.t.err;
    obj_ref ring = s.tc->eff_howto;
    while (s.pd().cnt < 70) s.ticks(1);
    ring->image.color.a = 0.3f;  // left over from the last pulse
    // Set to the values a finished pulse leaves, to prove that the next one sets scale and alpha
    // itself before it animates them.
    ring->local_scale = {2, 2, 1};
    // The pulse is started in the title's tick, but its growth and fading run with the frames that
    // follow.
    s.ticks(1);  // the 71st tick
    EXPECT_TRUE(s.shown(ring));
    EXPECT_FLOAT_EQ(ring->local_scale.x, 1.5f);
    EXPECT_FLOAT_EQ(ring->image.color.a, 1);
    for (int i = 0; i < 30; ++i) s.t.frame();
    EXPECT_GT(ring->local_scale.x, 1.6f);
    EXPECT_LT(ring->image.color.a, 0.9f);
    // Together with the 30 above this makes 65 frames: enough to finish the one-second pulse, too
    // few for the 70 ticks to the next.
    for (int i = 0; i < 35; ++i) s.t.frame();  // a second is over, the next pulse is not due
    EXPECT_NEAR(ring->local_scale.x, 2, 1e-4);
    EXPECT_NEAR(ring->image.color.a, 0, 1e-4);

    // once the stage's first page was opened the ring stays off, also after coming back
    s.unlock();
    // Seen is noted per stage in the save, so the tour through both pages is done for page 5
    // alone.
    ASSERT_TRUE(s.press("push_howto"));
    s.ticks(1);
    ASSERT_TRUE(s.press("push_howto_next"));
    s.ticks(1);
    ASSERT_TRUE(s.press("push_howto_next"));
    // More than two periods of 70 ticks, so at least two pulses would have been due.
    for (int i = 0; i < 150; ++i) {
        s.ticks(1);
        ASSERT_FALSE(s.shown(ring)) << i;
    }
    // a stage not yet seen still pulses
    s.pd().cont_lr = -1;
    s.ticks(1);
    s.pd().cont_lr = 0;
    ASSERT_EQ(s.sv().menu_pic, 6);
    bool pulsed = false;
    // Any 70 ticks in a row contain one on which a pulse is due, so the loop need not know where
    // the counter stands.
    for (int i = 0; i < 70; ++i) {
        s.ticks(1);
        pulsed = pulsed || s.shown(ring);
    }
    EXPECT_TRUE(pulsed);
}

TEST(title_howto, the_fifteen_texts_are_in_the_device_language) {
    // The numbers are those of howto_txt counted from 1, which is why the array is read at k - 1.
    const std::pair<const char*, std::vector<std::pair<int, const char*>>> cases[] = {
        {"ja", {{1, "操作方法"}, {5, "ショートジャンプ"}, {9, "上の波に乗っていこう。"}, {14, "怨霊たちを取ると魂がストックされます。"}}},
        {"en", {{2, "Move to the left"}, {6, "Go down to the lower wave"}, {12, "Flying the hat above will give you a high score. "}}},
        {"fr", {{3, "Déplacement vers\nla droite"}, {4, "Modes de déplacement"}}},
        {"ko", {{8, "오른쪽으로 이동"}, {11, "학 날개는 잡을 때마다 득점이 올라갑니다."}}},
        {"zh-Hans", {{15, "获得扇子的话积攒的魂会变为奖励分。"}}},
        {"zh-Hant", {{7, "往左移動"}}},
    };
    for (const auto& [lang, texts] : cases) {
        title_screen s(lang);
        ASSERT_TRUE(s.built()) << s.t.err;
        for (int k = 0; k < 15; ++k) ASSERT_TRUE(s.tc->howto_txt[k].alive()) << "howto_txt" << k + 1;
        for (const auto& [k, text] : texts)
            EXPECT_EQ(s.tc->howto_txt[k - 1]->label->text, text) << lang << " howto_txt" << k;
    }
    // which label sits on which page
    title_screen s;
    ASSERT_TRUE(s.built()) << s.t.err;
    // Six pages hold the fifteen labels. Their numbers do not follow the order of the pages:
    // howto_cont1 has 9 and 10, howto_cont2 has 4 to 8.
    const std::pair<obj_ref, std::vector<int>> layout[] = {
        {s.tc->howto1, {1, 2, 3}},        {s.tc->howto_cont1, {9, 10}}, {s.tc->howto2, {11, 12}},
        {s.tc->howto3, {13}},             {s.tc->howto4, {14, 15}},     {s.tc->howto_cont2, {4, 5, 6, 7, 8}}};
    for (const auto& [page, labels] : layout)
        for (int k : labels) EXPECT_EQ(s.t.rt->objects.parent_of(s.tc->howto_txt[k - 1]), page) << k;
}

// A text whose ink is taller or wider than its label's box spills over the page's pictures:
// every how-to text, in every language, has to fit the box the page gives it.
TEST(title_howto, every_text_fits_its_box_in_all_six_languages) {
    for (const char* lang : {"ja", "en", "zh-Hant", "zh-Hans", "ko", "fr"}) {
        title_screen s(lang);
        ASSERT_TRUE(s.built()) << s.t.err;
        for (int k = 0; k < 15; ++k) {
            game_object& g = *s.tc->howto_txt[k].get();
            // Lays out the text again by hand, so the vertices are there also for labels on pages
            // that have not been shown.
            s.t.rt->text.rebuild(g);
            // the ink: blanks and line breaks have quads too, but nothing is drawn in them
            float bottom = 1e9f, top = -1e9f, left = 1e9f, right = -1e9f;
            for (const glyph_vertex& v : g.label->vertices) {
                // A negative page marks a quad without ink. Counting it would stretch the bounds
                // by line breaks and trailing blanks.
                if (v.page < 0) continue;
                bottom = std::min(bottom, v.position.y);
                top = std::max(top, v.position.y);
                left = std::min(left, v.position.x);
                right = std::max(right, v.position.x);
            }
            // The bounds start out crossed, at 1e9 and -1e9. A label without any ink leaves them
            // so and fails here, instead of passing the size checks with a negative extent.
            ASSERT_LT(bottom, top) << lang << " howto_txt" << k + 1 << " draws nothing";
            const Vector2 box = g.label->rect_size;
            // Half a unit of slack allows for rounding in the layout. The extent is compared, not
            // the position, so the check holds for any alignment in the box.
            EXPECT_LE(top - bottom, box.y + 0.5f) << lang << " howto_txt" << k + 1 << ": " << g.label->text;
            EXPECT_LE(right - left, box.x + 0.5f) << lang << " howto_txt" << k + 1 << ": " << g.label->text;
        }
    }
}

}  // namespace
}  // namespace kw
