// Every screen whole: the title's sky to the edges of every shape, a card without a record that
// says so, a lesson window that always says something, a run shown only once it is built, the
// developer page's buttons only where they lead somewhere, and an answer on the notice board for
// every share and link.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/general.h"
#include "core/notice.h"
#include "core/ruby_text.h"
#include "links/share.h"
#include "loop/main_cont.h"
#include "player/play_cont.h"
#include "run_fixture.h"
#include "test_app.h"
#include "title/title.h"

namespace kw {
namespace {

using test::run_field;
using test::test_app;

// ---- the title -----------------------------------------------------------------------------------

title* title_of(test_app& t) {
    for (int i = 0; i < 10; ++i) {
        t.frame();
        obj_ref c = t.rt->objects.find_child(t.rt->scenes.root_of("title"), "title_controler");
        if (title* tc = c ? c->get_component<title>() : nullptr; tc && tc->general1) return tc;
    }
    return nullptr;
}

// Every cloud of the sky, effects and the rows beyond them alike: the objects of the cloud
// template under the clouds' parent.
std::vector<float> cloud_heights(const test_app& t, const title& tc) {
    std::vector<float> ys;
    t.rt->objects.for_each_child(tc.root, [&](obj_ref c) {
        const game_object* g = c.get();
        if (g && g->active && g->skeleton && g->skeleton->data() && g->skeleton->data()->name == "eff_cloud_title")
            ys.push_back(g->local_position.y);
    });
    return ys;
}

TEST(title_sky, the_clouds_reach_both_edges_of_every_shape) {
    struct shape {
        int w, h;
    };
    // rows stand 232 units apart: a row's centre within half of that from an edge leaves that
    // edge no wider a strip of flat sky than lies between two rows
    constexpr float REACH = 232 / 2;
    for (shape s : {shape{1080, 1920}, shape{1080, 2400}, shape{1440, 1920}, shape{1536, 2048}, shape{1000, 1334},
                    shape{720, 1800}}) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        test_app t(s.w, s.h);
        ASSERT_TRUE(t.ok) << t.err;
        title* tc = title_of(t);
        ASSERT_NE(tc, nullptr);
        const float half = t.gen().CAMERA_HEIGHT;
        const std::vector<float> ys = cloud_heights(t, *tc);
        ASSERT_FALSE(ys.empty());
        float low = 1e9f, high = -1e9f;
        for (float y : ys) low = std::min(low, y), high = std::max(high, y);
        EXPECT_LE(low, -half + REACH) << "flat sky under the lowest row";
        EXPECT_GE(high, half - REACH) << "flat sky over the highest row";
        // and no row wholly outside the picture
        for (float y : ys) EXPECT_LT(std::fabs(y) - REACH, half) << y;
    }
}

// The rows a tall screen adds draw nothing from the random source and take no effect slot: the
// title, and every run after it, goes on as on a 16:9 screen.
TEST(title_sky, a_tall_screen_draws_the_same_random_numbers) {
    test_app normal(1080, 1920), tall(1080, 2400);
    ASSERT_TRUE(normal.ok && tall.ok);
    title* a = title_of(normal);
    title* b = title_of(tall);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->extra_clouds, 0);
    EXPECT_EQ(b->extra_clouds, 6);
    EXPECT_EQ(normal.rt->rng.range_int(0, 1 << 30), tall.rt->rng.range_int(0, 1 << 30));
    auto clouds_in_pool = [](anim_cont& p) {
        int n = 0;
        for (const effect& e : p.effdata) n += e.type == efftype::MENU_CLOUD;
        return n;
    };
    EXPECT_EQ(clouds_in_pool(normal.anim()), 15);
    EXPECT_EQ(clouds_in_pool(tall.anim()), 15);
}

// ---- a card without a record ----------------------------------------------------------------------

const game_object* not_played_line(const title& tc, int stage) { return tc.not_played[static_cast<size_t>(stage)].get(); }

TEST(title_cards, a_stage_never_played_says_so_in_the_players_language) {
    struct lang_case {
        const char* code;
        const char* line;
    };
    for (lang_case c : {lang_case{"ja", "未プレイ"}, lang_case{"en", "Not played yet"}, lang_case{"zh-Hant", "尚未遊玩"},
                        lang_case{"zh-Hans", "尚未游玩"}, lang_case{"ko", "아직 플레이 전"},
                        lang_case{"fr", "Pas encore joué"}}) {
        SCOPED_TRACE(c.code);
        test_app t(1080, 1920, c.code);
        ASSERT_TRUE(t.ok) << t.err;
        // kanagawa played once (with a score of 0), the other three never
        t.gen().save1.play_count[kanagawa] = 1;
        title* tc = title_of(t);
        ASSERT_NE(tc, nullptr);
        EXPECT_EQ(not_played_line(*tc, kanagawa), nullptr) << "a played stage shows its best, even 0";
        ASSERT_TRUE(tc->hiscore[kanagawa].get());
        EXPECT_TRUE(tc->hiscore[kanagawa]->active);
        for (int st : {moonlight, redfuji, night}) {
            const game_object* l = not_played_line(*tc, st);
            ASSERT_NE(l, nullptr) << st;
            ASSERT_TRUE(l->label);
            EXPECT_TRUE(t.rt->objects.active_in_hierarchy(tc->not_played[static_cast<size_t>(st)]));
            EXPECT_EQ(l->label->text, c.line);
            EXPECT_FALSE(tc->hiscore[static_cast<size_t>(st)]->active) << "no figure beside the line";
            // on its own card
            EXPECT_EQ(t.rt->objects.parent_of(tc->not_played[static_cast<size_t>(st)]),
                      tc->pic_of(4 + st));
        }
    }
}

// ---- the lesson window ----------------------------------------------------------------------------

// Whether a label object says something: shown, with a character that is not a blank.
bool says_something(const test_app& t, obj_ref o) {
    const game_object* g = o.get();
    return g && t.rt->objects.active_in_hierarchy(o) && g->label &&
           g->label->text.find_first_not_of(' ') != std::string::npos;
}

// From the window's first tick to its close, through both lessons with the surfer reaching each
// wave late, early and at once: the step's text or the window's standing line says something
// every tick, never both at once.
TEST(lesson_window, says_something_from_its_first_tick_to_its_close) {
    struct lesson_case {
        stagename stage;
        // the lesson tick at which the surfer reaches wave 1, 2, 3; empty: each wave in the tick
        // its hint asks for it
        std::vector<int> ride_at;
    };
    const lesson_case cases[] = {
        {kanagawa, {150, 330, 500}},  // each wave long after its hint
        {kanagawa, {}},
        {moonlight, {200, 400}},
        {moonlight, {}},
    };
    for (const lesson_case& c : cases) {
        SCOPED_TRACE(std::string(name_of(c.stage)) + (c.ride_at.empty() ? " at once" : " late"));
        run_field f(c.stage);
        ASSERT_TRUE(f.ok()) << f.t.err;
        f.pd().ride_num = 0;
        int closing_at = -1;
        for (int k = 1; k <= 2000 && closing_at < 0; ++k) {
            for (size_t w = 0; w < c.ride_at.size(); ++w)
                if (k == c.ride_at[w]) f.pd().ride_num = static_cast<int>(w) + 1;
            if (c.ride_at.empty()) {
                const int m = f.pc->tutorial_mode;
                if (m == play_cont::KANAGAWA_TO_WAVE1 || m == play_cont::MOONLIGHT_TO_WAVE1) f.pd().ride_num = 1;
                if (m == play_cont::KANAGAWA_TO_WAVE2 || m == play_cont::MOONLIGHT_TO_WAVE2) f.pd().ride_num = 2;
                if (m == play_cont::KANAGAWA_TO_WAVE3) f.pd().ride_num = 3;
            }
            f.pc->tutorial_disp();
            const bool window_open = f.t.rt->objects.active_in_hierarchy(f.pc->tutorial_mask);
            ASSERT_TRUE(window_open) << "tick " << k;
            if (f.pc->tutorial_mode == play_cont::KANAGAWA_CLOSING || f.pc->tutorial_mode == play_cont::MOONLIGHT_CLOSING) {
                closing_at = k;
                break;
            }
            const bool text = says_something(f.t, f.pc->tutorial_text);
            const bool note = says_something(f.t, f.pc->lesson_note);
            ASSERT_TRUE(text || note) << "an empty window at lesson tick " << k << ", step " << f.pc->tutorial_mode;
            ASSERT_FALSE(text && note) << "two lines over each other at tick " << k;
        }
        EXPECT_GT(closing_at, 0) << "the lesson reached its close";
        EXPECT_FALSE(says_something(f.t, f.pc->lesson_note)) << "the window closes without words";
    }
}

TEST(lesson_window, the_standing_line_carries_its_readings_in_japanese) {
    run_field f(kanagawa, 0, 1080, 1920, "ja");
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.pc->tutorial_disp();
    ASSERT_TRUE(says_something(f.t, f.pc->lesson_note));
    EXPECT_EQ(f.pc->lesson_note->label->text, "ジャンプで上の波に乗ろう");
    ASSERT_NE(f.pc->lesson_note_ruby, nullptr);
    EXPECT_EQ(f.pc->lesson_note_ruby->ruby_alot, 3);
    // the hint takes over at its tick: the line goes, and its readings with it
    for (int k = 1; k <= 90; ++k) f.pc->tutorial_disp();
    ASSERT_EQ(f.pc->tutorial_mode, play_cont::KANAGAWA_TO_WAVE1);
    EXPECT_FALSE(says_something(f.t, f.pc->lesson_note));
    EXPECT_EQ(f.pc->lesson_note_ruby->ruby_alot, 0);
}

// ---- the first frames of a run --------------------------------------------------------------------

float mask_shown(const test_app& t) {
    const game_object* m = t.a.main->mask_fade.get();
    return m && m->active ? m->renderer.color.a : 0.f;
}

// A stage chosen at start: the curtain is opaque over every frame before the surfer stands on its
// wave, from the very first (which runs no tick), then lifts as the fade does; the play record's
// fade, which the rules and the trace read, stays at 0 throughout.
TEST(run_curtain, a_run_is_shown_only_once_it_is_built) {
    for (stagename st : {kanagawa, moonlight, redfuji, night}) {
        SCOPED_TRACE(name_of(st));
        test_app t;
        ASSERT_TRUE(t.ok) << t.err;
        t.pd().stage = st;
        t.pd().mode_next = playmode::PLAY1;
        int frame = 0, placed = -1;
        while (frame < 200 && placed < 0) {
            t.frame();
            ++frame;
            EXPECT_EQ(t.pd().fade_alpha, 0.f) << "frame " << frame;
            if (t.pd().pstatus == player_status::ONWAVE) placed = frame;
            else {
                ASSERT_EQ(mask_shown(t), 1.f) << "a half-built run shown at frame " << frame;
            }
        }
        ASSERT_GT(placed, 5) << "the surfer is placed some ticks into the run";
        // the run's tick that places the surfer comes after the root's fade step of that frame
        t.frame();
        float last = mask_shown(t);
        EXPECT_LT(last, 1.f) << "it lifts in the frame after the run is whole";
        for (int k = 0; k < general::FADE_IN_FRM + 2; ++k) {
            t.frame();
            EXPECT_LE(mask_shown(t), last);
            last = mask_shown(t);
        }
        EXPECT_EQ(mask_shown(t), 0.f);
        EXPECT_FALSE(t.a.main->mask_fade->active);
    }
}

// The way in from the title: its fade to white and the curtain meet, so no frame between the
// card's press and the run's first whole frame shows less than white once the fade is full.
TEST(run_curtain, from_the_title_the_white_holds_until_the_run_is_whole) {
    test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    title* tc = title_of(t);
    ASSERT_NE(tc, nullptr);
    while (t.pd().cnt <= title::TITLE_INPUT_TICK) t.frame();
    ASSERT_TRUE(t.rt->ui.press("push_play_start", static_cast<int>(kanagawa)));
    bool full = false;
    for (int frame = 0; frame < 400 && t.pd().pstatus != player_status::ONWAVE; ++frame) {
        t.frame();
        if (mask_shown(t) >= 1.f) full = true;
        if (full) {
            ASSERT_EQ(mask_shown(t), 1.f) << "frame " << frame;
        }
    }
    EXPECT_TRUE(full);
    EXPECT_EQ(t.pd().pstatus, player_status::ONWAVE);
}

// ---- the developer page and the answers -----------------------------------------------------------

std::string notice_now(test_app& t) {
    notice_board* b = notices(*t.rt);
    return b && b->showing() ? b->text_shown() : std::string();
}

TEST(developer_page, a_button_shows_only_with_its_setting) {
    struct settings_case {
        const char* mail;
        const char* page;
    };
    for (settings_case c : {settings_case{"", ""}, settings_case{"support@example.com", ""},
                            settings_case{"", "https://example.com/dev"},
                            settings_case{"support@example.com", "https://example.com/dev"}}) {
        SCOPED_TRACE(std::string("mail \"") + c.mail + "\", page \"" + c.page + "\"");
        test_app t;
        ASSERT_TRUE(t.ok) << t.err;
        t.gen().settings1.support_mail = c.mail;
        t.gen().settings1.developer_page = c.page;
        t.gen().save1.menu_pic = 0;
        title* tc = title_of(t);
        ASSERT_NE(tc, nullptr);
        for (int k = 0; k < 50; ++k) t.frame();
        EXPECT_EQ(t.rt->objects.active_in_hierarchy(tc->btn_mail), *c.mail != 0);
        EXPECT_EQ(t.rt->objects.active_in_hierarchy(tc->btn_link), *c.page != 0);
    }
}

// Whatever the opener makes of it, 30 ticks after the press the notice board says what happened.
TEST(developer_page, every_link_gets_an_answer_30_ticks_later) {
    struct link_case {
        const char* name;
        const char* lang;
        const char* mail;
        const char* page;
        bool launcher_ok;
        const char* handler;
        const char* told;
    };
    const link_case cases[] = {
        {"the mail opens", "en", "support@example.com", "", true, "OpenMailer", "Opening your mail…"},
        {"the page opens", "fr", "", "https://example.com/dev", true, "open_twitter", "Ouverture de la page…"},
        {"the system cannot open it", "en", "", "https://example.com/dev", false, "open_twitter",
         "This link cannot be opened"},
        {"a link the game refuses", "ja", "", "ftp://example.com/dev", true, "open_twitter", "このリンクは開けません"},
    };
    for (const link_case& c : cases) {
        SCOPED_TRACE(c.name);
        test_app t(1080, 1920, c.lang);
        ASSERT_TRUE(t.ok) << t.err;
        t.gen().settings1.support_mail = c.mail;
        t.gen().settings1.developer_page = c.page;
        t.gen().save1.menu_pic = 0;
        t.rt->outside.opener.launch = [&c](const std::string&, std::string& err) {
            if (!c.launcher_ok) err = "no browser";
            return c.launcher_ok;
        };
        ASSERT_NE(title_of(t), nullptr);
        while (t.pd().cnt <= title::TITLE_INPUT_TICK) t.frame();
        EXPECT_EQ(notice_now(t), "");
        ASSERT_TRUE(t.rt->ui.press(c.handler));
        for (int k = 0; k < 30; ++k) t.frame();
        EXPECT_EQ(notice_now(t), c.told);
    }
}

// Asked for without a setting (the keys reach a handler whose button is hidden only through a
// script): the answer says there is nowhere to go.
TEST(developer_page, no_setting_is_told_too) {
    test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    EXPECT_FALSE(open_support_mail(*t.rt, t.gen().settings1));
    t.frame();
    EXPECT_EQ(notice_now(t), "No mail address is set");
    EXPECT_FALSE(open_developer_page(*t.rt, t.gen().settings1));
    t.frame();
    EXPECT_EQ(notice_now(t), "No page is set");
}

struct share_case {
    const char* name;
    int capture;  // -1: nobody answers the capture (headless), 0: not written, 1: written
    bool has_sheet;
    share_outcome outcome;
    const char* told_at_the_end;
};

TEST(share_answers, taking_at_30_ticks_then_what_the_system_did) {
    const share_case cases[] = {
        {"the sheet opens", 1, true, share_outcome::sheet_opened, "Share sheet opened"},
        {"the sheet cannot open", 1, true, share_outcome::failed, "The picture could not be shared"},
        {"no picture was written", 0, true, share_outcome::sheet_opened, "The screen could not be captured"},
        {"no frontend: the request is left for a tool", -1, false, share_outcome::recorded, "Share sheet opened"},
    };
    for (const share_case& c : cases) {
        SCOPED_TRACE(c.name);
        test_app t;
        ASSERT_TRUE(t.ok) << t.err;
        outside_links* links = share_setup(*t.rt);
        ASSERT_NE(links, nullptr);
        if (c.has_sheet)
            t.rt->outside.sheet.open = [&c](const std::string&, const std::string&, const std::string&) {
                return c.outcome;
            };
        for (int k = 0; k < 60; ++k) t.frame();
        screen_shot_share(*t.rt);
        t.frame();
        ASSERT_TRUE(t.rt->outside.capture.pending());
        EXPECT_EQ(notice_now(t), "") << "nothing of the board in the captured frame";
        if (c.capture >= 0) t.rt->outside.capture.answer(c.capture == 1);
        for (int k = 1; k < 30; ++k) t.frame();
        // 30 ticks after the press: the sheet waits a second, the player is told meanwhile
        EXPECT_EQ(notice_now(t), c.capture == 0 ? c.told_at_the_end : "Taking the picture…");
        for (int k = 0; k < 60; ++k) t.frame();
        EXPECT_EQ(notice_now(t), c.told_at_the_end);
    }
}

TEST(share_answers, a_fifth_share_at_once_is_told_it_waits) {
    test_app t(1080, 1920, "ko");
    ASSERT_TRUE(t.ok) << t.err;
    ASSERT_NE(share_setup(*t.rt), nullptr);
    t.frame();
    for (int k = 0; k < 5; ++k) screen_shot_share(*t.rt);
    t.frame();
    t.rt->outside.capture.answer(true);
    t.frame();
    EXPECT_EQ(notice_now(t), "이미 공유 중입니다");
}

}  // namespace
}  // namespace kw
