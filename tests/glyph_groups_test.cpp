// Each language's glyph atlas holds its own language's texts and no other's: how the baker tells
// the languages apart in the sources, what it bakes from a small set of sources, and, on the
// game itself, that every text it shows in a language draws from that language's atlas or from
// latin (the two a phone has downloaded), never from another script's atlas and never as a
// missing box. The last is read off the screens and the game's own text functions in the six
// languages, not off the baker's reading of the sources, so that it catches a text the baker
// missed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/general.h"
#include "controls/key_controls.h"
#include "core/notice.h"
#include "links/share.h"
#include "platform/keypad.h"
#include "player/play_cont.h"
#include "replay/replay_words.h"
#include "scoring/run_scoring.h"
#include "sound/captions.h"
#include "tests/run_fixture.h"
#include "tests/temp_folder.h"
#include "tests/test_app.h"
#include "title/title.h"
#include "tools/fontbake/scan_literals.h"

namespace kw {
namespace {

using fontbake::text_language;

// ---- the baker's reading of the sources -----------------------------------------------------------

TEST(glyph_groups, a_literal_takes_the_language_of_its_place_in_a_list_of_six) {
    using L = text_language;
    const L N = L::none;
    const std::vector<L> SIX = {L::ja, L::en, L::zh_hant, L::zh_hans, L::ko, L::fr};
    struct scan_case {
        const char* name;
        const char* source;
        std::vector<L> languages;  // of every literal, in source order
    };
    const scan_case cases[] = {
        {"the six arguments of string_localize", R"(g.string_localize("a", "b", "c", "d", "e", "f");)", SIX},
        {"a translations record", R"(const words ON = {"a", "b", "c", "d", "e", "f"};)", SIX},
        {"a table row: its name has none, its text the six",
         R"(const row_words ROWS[] = {{"language", {"a", "b", "c", "d", "e", "f"}}, {"se", {"a", "b", "c", "d", "e", "f"}}};)",
         {N, L::ja, L::en, L::zh_hant, L::zh_hans, L::ko, L::fr, N, L::ja, L::en, L::zh_hant, L::zh_hans, L::ko, L::fr}},
        {"names in an array of six", R"(constexpr const char* NAMES[6] = {"a", "b", "c", "d", "e", "f"};)", SIX},
        {"adjacent literals are one element",
         "f(\"a\" \"a2\", \"b\",\n  \"c\", \"d\", \"e\", \"f\" \"f2\");",
         {L::ja, L::ja, L::en, L::zh_hant, L::zh_hans, L::ko, L::fr, L::fr}},
        {"prefixes, raw strings and comments between", R"(f(u8"a", /* "no" */ "b", R"x(c)x", "d", // "no"
            "e", "f");)",
         SIX},
        {"five are no text", R"(f("a", "b", "c", "d", "e");)", {N, N, N, N, N}},
        {"seven are no text", R"(f("a", "b", "c", "d", "e", "f", "g");)", {N, N, N, N, N, N, N}},
        {"an element that is not only literals", R"(f("a", x, "c", "d", "e", "f");)", {N, N, N, N, N}},
        {"a call among the six", R"(f("a", std::string("b"), "c", "d", "e", "f");)", {N, N, N, N, N, N}},
        {"a literal plus a name", R"(f("a" + s, "b", "c", "d", "e", "f");)", {N, N, N, N, N, N}},
        {"six statements in a block", R"(void h() { log("a"); log("b"); log("c"); log("d"); log("e"); log("f"); })",
         {N, N, N, N, N, N}},
        {"an unclosed list ends with the file", R"(f("a", "b", "c", "d", "e", "f")", {N, N, N, N, N, N}},
    };
    for (const scan_case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<L> got;
        for (const auto& lit : fontbake::language_literals(c.source)) got.push_back(lit.language);
        EXPECT_EQ(got, c.languages);
    }
    // the literals themselves are those string_literals reads, with the line each opens on
    const char* src = "x = 1;\nf(\"a\", \"b\",\n  \"c\", \"d\", \"e\", \"f\");\n";
    const auto lits = fontbake::language_literals(src);
    ASSERT_EQ(lits.size(), 6u);
    EXPECT_EQ(lits[0].line, 2);
    EXPECT_EQ(lits[2].line, 3);
    std::vector<std::string> texts;
    for (const auto& l : lits) texts.push_back(l.text);
    EXPECT_EQ(texts, fontbake::string_literals(src));
}

// ---- what the baker bakes -----------------------------------------------------------------------

TEST(glyph_groups, each_group_bakes_its_own_languages_texts) {
    test::temp_folder dir;
    namespace fs = std::filesystem;
    fs::create_directories(dir.path + "/src");
    // 體 is only traditional Chinese's, 体 only simplified's, 語 Japanese's and both Chinese
    // languages'; the log line is in no list and is Japanese by its kana; the loose Han-only
    // literal may be any of the three Han languages'; the English text has a full-width mark.
    std::ofstream(dir.path + "/src/texts.cpp")
        << "auto a = g.string_localize(\"日本語\", \"Japanese\", \"日語\", \"日语\", \"일본어\", \"Japonais\");\n"
           "const translations B = {\"字体\", \"Typeface…\", \"字體\", \"字体\", \"글꼴\", \"Police é\"};\n"
           "const translations C = {\"終了\", \"Quit（now）\", \"結束\", \"退出\", \"종료\", \"Quitter\"};\n"
           "void h() { log(\"記録をセーブしました\"); tag(\"龍\"); }\n";
    std::ofstream(dir.path + "/extra.txt") << "、\n";
    std::string cmd = std::string("'") + KELPORA_FONTBAKE + "' --font '" + KELPORA_TEXT_FONT + "' --src '" + dir.path +
                      "/src' --extra '" + dir.path + "/extra.txt' --out '" + dir.path + "/out' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    text_system ts;
    std::string err;
    ASSERT_TRUE(ts.load(dir.path + "/out", err)) << err;

    using G = font_group;
    struct held_case {
        char32_t cp;
        std::vector<G> in;  // exactly the groups that hold it
    };
    const held_case cases[] = {
        {U'日', {G::ja, G::zh_hant, G::zh_hans}},
        {U'本', {G::ja}},
        {U'體', {G::zh_hant}},
        {U'体', {G::ja, G::zh_hans}},
        {U'結', {G::zh_hant}},
        {U'退', {G::zh_hans}},
        {U'終', {G::ja}},
        {U'일', {G::ko}},
        {U'録', {G::ja}},                            // a Japanese log line stays with Japanese
        {U'龍', {G::ja, G::zh_hant, G::zh_hans}},    // a loose Han literal goes to every Han atlas
        {U'é', {G::latin}},                          // French's own, read from latin everywhere
        {U'（', {G::ja}},                            // what latin lacks of an English text
        {U'…', {G::latin}},
        {U'、', {G::ja, G::zh_hant, G::zh_hans, G::ko}},  // the extra-characters list: every regional atlas
        {U'A', {G::ja, G::zh_hant, G::zh_hans, G::ko, G::latin}},
    };
    for (const held_case& c : cases) {
        for (G g : {G::ja, G::zh_hant, G::zh_hans, G::ko, G::latin}) {
            const bool want = std::find(c.in.begin(), c.in.end(), g) != c.in.end();
            EXPECT_EQ(ts.atlas(g)->find(c.cp) != nullptr, want)
                << "U+" << std::hex << static_cast<uint32_t>(c.cp) << " in " << font_group_name(g);
        }
    }
}

// ---- the game's texts against the game's bake ------------------------------------------------------

const char* const LANGS[] = {"ja", "en", "zh-Hant", "zh-Hans", "ko", "fr"};

// Every character of the texts handed to it, against the atlases a device of the text system's
// language reads first: its own and latin. What neither has would be another script's page (not
// downloaded) or a missing box.
struct glyph_audit {
    const runtime& rt;
    std::set<std::string> checked;
    std::vector<std::string> faults;
    size_t texts = 0;

    void text(const std::string& s, const std::string& where) {
        const font_group group = font_group_for(rt.text.current_language());
        if (s.empty() || !checked.insert(std::string(font_group_name(group)) + ":" + s).second) return;
        ++texts;
        const font_atlas* own = rt.text.atlas(group);
        const font_atlas* latin = rt.text.atlas(font_group::latin);
        for (char32_t cp : decode_utf8(s)) {
            if (cp < 0x20) continue;  // line breaks and tabs draw nothing
            if ((own && own->find(cp)) || (latin && latin->find(cp))) continue;
            char buf[16];
            std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
            faults.push_back(std::string(font_group_name(group)) + ", " + where + ": " + buf + " of \"" + s + "\"");
        }
    }
    // Every label shown now.
    void labels(const std::string& where) {
        std::function<void(obj_ref)> visit = [&](obj_ref o) {
            const game_object* g = o.get();
            if (!g || !rt.objects.active_in_hierarchy(o)) return;
            if (g->label && g->label->enabled) text(g->label->text, where + " " + g->name);
            rt.objects.for_each_child(o, visit);
        };
        rt.objects.for_each_root(visit);
    }
};

title* title_of(test::test_app& t) {
    for (int i = 0; i < 10; ++i) {
        t.frame();
        obj_ref c = t.rt->objects.find_child(t.rt->scenes.root_of("title"), "title_controler");
        if (title* tc = c ? c->get_component<title>() : nullptr; tc && tc->general1) return tc;
    }
    return nullptr;
}

// The title's screens in the six languages: every page of the carousel, each stage's how-to pages,
// the settings panel with every value of every row (the language row through all six languages
// and back), the developer page's answers and the share's.
TEST(glyph_groups, every_text_the_title_shows_has_its_glyphs_in_its_own_atlas_or_latin) {
    const int PAGES[] = {0, 1, 3, 4, 5, 6, 7};
    const char* const ROWS[] = {"push_settings_language", "push_settings_se", "push_settings_bgm",
                                "push_settings_motion", "push_settings_speed", "push_settings_captions",
                                "push_settings_vibration"};
    for (const char* lang : LANGS) {
        for (int page : PAGES) {
            SCOPED_TRACE(std::string(lang) + " page " + std::to_string(page));
            test::test_app t(1080, 1920, lang);
            ASSERT_TRUE(t.ok) << t.err;
            t.gen().save1.menu_pic = page;
            t.gen().settings1.support_mail = "support@example.com";
            t.gen().settings1.developer_page = "https://example.com/dev";
            ASSERT_NE(title_of(t), nullptr);
            glyph_audit audit{*t.rt};
            auto frames = [&](int n, const std::string& where) {
                for (int k = 0; k < n; ++k) {
                    t.frame();
                    audit.labels(where);
                }
            };
            frames(title::TITLE_INPUT_TICK + 30, "title");
            if (page >= 4) {
                // the stage's how-to pages, then back
                for (const char* press : {"push_howto", "push_howto_next", "push_howto_next"}) {
                    ASSERT_TRUE(t.rt->ui.press(press)) << press;
                    frames(30, press);
                }
            }
            if (page == 1) {
                ASSERT_TRUE(t.rt->ui.press("push_settings_open"));
                frames(30, "settings");
                for (const char* row : ROWS)
                    for (int k = 0; k < 8; ++k) {  // the longest row has seven values
                        ASSERT_TRUE(t.rt->ui.press(row)) << row;
                        frames(10, row);
                    }
                ASSERT_TRUE(t.rt->ui.press("push_settings_close"));
                frames(30, "settings closed");
            }
            if (page == 0) {
                // the developer page's links, opened, refused and without a setting, and the share
                t.rt->outside.opener.launch = [](const std::string&, std::string&) { return true; };
                ASSERT_TRUE(t.rt->ui.press("OpenMailer"));
                frames(30, "mail");
                ASSERT_TRUE(t.rt->ui.press("open_twitter"));
                frames(30, "page");
                t.rt->outside.opener.launch = [](const std::string&, std::string& err) {
                    err = "no browser";
                    return false;
                };
                ASSERT_TRUE(t.rt->ui.press("open_twitter"));
                frames(30, "refused");
                EXPECT_FALSE(open_support_mail(*t.rt, game_settings{}));
                frames(2, "no mail");
                EXPECT_FALSE(open_developer_page(*t.rt, game_settings{}));
                frames(2, "no page");
                for (int k = 0; k < 5; ++k) screen_shot_share(*t.rt);
                frames(2, "share busy");
                t.rt->outside.capture.answer(false);
                frames(90, "no picture");
                // Escape on the title asks whether to quit (where the game can quit)
                t.rt->device.can_quit = true;
                t.rt->device.keys.event(key::escape, true);
                t.rt->device.keys.event(key::escape, false);
                frames(5, "quit panel");
                EXPECT_TRUE(t.a.keys->quit_panel_open());
            }
            EXPECT_GT(audit.texts, 0u);
            for (const std::string& f : audit.faults) ADD_FAILURE() << f;
        }
    }
}

TEST(glyph_groups, every_text_of_a_run_has_its_glyphs_in_its_own_atlas_or_latin) {
    const stagename STAGES[] = {kanagawa, moonlight, redfuji, night};
    const record_notice NOTICES[] = {record_notice::restored,
                                     record_notice::kept_aside,
                                     record_notice::cannot_save_no_space,
                                     record_notice::cannot_save_read_only,
                                     record_notice::cannot_save_not_a_file,
                                     record_notice::cannot_save_no_folder,
                                     record_notice::cannot_save_other};
    const caption_cue CUES[] = {caption_cue::VOICE,     caption_cue::COMBO,       caption_cue::BONUS,
                                caption_cue::HIT,       caption_cue::LIGHTNING,   caption_cue::MONSTER_HIT,
                                caption_cue::MONSTER_DOWN};
    const translations* REPLAY[] = {&replay_words::SEAL,          &replay_words::WATCH,     &replay_words::SEND,
                                    &replay_words::WATCH_BEST,    &replay_words::SPEED,     &replay_words::SPEED_SEAL,
                                    &replay_words::OTHER_VERSION, &replay_words::DAMAGED,   &replay_words::SAVED,
                                    &replay_words::NOT_SAVED};
    for (const char* lang : LANGS) {
        for (stagename st : STAGES) {
            SCOPED_TRACE(std::string(lang) + " stage " + std::to_string(static_cast<int>(st)));
            test::run_field f(st, 0, 1080, 1920, lang);
            ASSERT_TRUE(f.ok()) << f.t.err;
            runtime& rt = *f.t.rt;
            glyph_audit audit{rt};
            auto shown = [&](const std::string& where) {
                rt.text.update_labels(rt.objects, rt.device.lang);
                audit.labels(where);
            };
            // the lesson of the first two stages, each wave reached as its hint asks
            f.pd().ride_num = 0;
            for (int k = 1; k <= 2000 && (st == kanagawa || st == moonlight); ++k) {
                const int m = f.pc->tutorial_mode;
                if (m == play_cont::KANAGAWA_TO_WAVE1 || m == play_cont::MOONLIGHT_TO_WAVE1) f.pd().ride_num = 1;
                if (m == play_cont::KANAGAWA_TO_WAVE2 || m == play_cont::MOONLIGHT_TO_WAVE2) f.pd().ride_num = 2;
                if (m == play_cont::KANAGAWA_TO_WAVE3) f.pd().ride_num = 3;
                f.pc->tutorial_disp();
                shown("lesson");
                if (m == play_cont::KANAGAWA_CLOSING || m == play_cont::MOONLIGHT_CLOSING) break;
            }
            // the pause panel, then the result board with a new record
            ASSERT_TRUE(rt.ui.press("push_pause_on"));
            for (int k = 0; k < 30; ++k) f.t.frame();
            EXPECT_TRUE(f.pd().flg_pause);
            shown("pause");
            rt.ui.press("push_pause_off");
            f.pd().flg_new_record = true;
            f.pc->scoring.result_disp();
            shown("result");
            // what the game says in words outside the screens walked here
            const general& g = f.gen();
            for (record_notice n : NOTICES) audit.text(g.notice_text(n), "record notice");
            for (caption_cue c : CUES)
                for (int ch = 0; ch < 5; ++ch) audit.text(caption_text(g, c, ch), "caption");
            for (const translations* w : REPLAY) audit.text(g.string_localize(*w), "replay");
            EXPECT_GT(audit.texts, 10u);
            for (const std::string& fault : audit.faults) ADD_FAILURE() << fault;
        }
    }
}

}  // namespace
}  // namespace kw
