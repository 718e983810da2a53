// The title's settings panel on the whole headless app: opening it over the carousel and what it
// locks, each value button stepping its preference and writing the file, the language switched
// live with the title's texts and glyph forms, the volume steps, and the save left byte for byte.
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/sim.h"
#include "core/prefs.h"
#include "core/ruby_text.h"
#include "core/scene_file.h"
#include "tests/test_app.h"
#include "title/title.h"

namespace kw {
namespace {

namespace fs = std::filesystem;

using kw::test::read_file;

// The app on the title, built and taking taps.
struct title_with_panel {
    test::test_app t;
    // Stays null when the app did not start or the title was not found within ten frames; the
    // helpers below dereference it unchecked, so a test asserts ready() before it calls them.
    title* tc = nullptr;

    // Runs at most ten frames and looks the title component up after each, stopping once its
    // general1 is set. With unlock the title alone is then ticked through framework() until cnt
    // has passed TITLE_INPUT_TICK, so a test starts with a menu that takes taps; passing false
    // leaves out that wait, for a test of the time before it.
    explicit title_with_panel(const std::string& lang = "en", int w = 1080, int h = 1920, bool unlock = true)
        : t(w, h, lang) {
        if (!t.ok) return;
        for (int i = 0; i < 10 && !(tc && tc->general1); ++i) {
            t.frame();
            obj_ref c = t.rt->objects.find_child(t.rt->scenes.root_of("title"), "title_controler");
            tc = c ? c->get_component<title>() : nullptr;
        }
        if (!tc) return;
        while (unlock && t.pd().cnt <= title::TITLE_INPUT_TICK) tc->framework();
        // Start-up messages go, so logged() finds only what the test itself caused.
        t.rt->log.clear_recent();
    }
    bool ready() const { return tc && tc->general1; }
    // The tests of a refused press ignore this result and look at the log and the title's state,
    // which also tell which rule refused it.
    bool press(const char* handler) { return t.rt->ui.press(handler, 0); }
    prefs_store& prefs() { return *t.a.prefs; }
    // Searches only below the title's canvas, so an object of the same name in another scene is
    // not found.
    obj_ref find(const char* name) const { return find_below(*t.rt, tc->canvas1, name); }
    // A missing object or one without a label gives a marker text instead of a null dereference,
    // so a misspelt name shows up as a failed comparison that can be read.
    std::string label(const char* name) const {
        const game_object* g = find(name).get();
        return g && g->label ? g->label->text : std::string("<no label>");
    }
    // Reads the picture of the interface image; the logo keeps its picture in renderer.image
    // instead, and this would return an empty string for such an object.
    std::string image(obj_ref o) const {
        const game_object* g = o.get();
        return g && g->image.image ? g->image.image->name : std::string();
    }
    // Asks for the whole chain of parents, so a panel that is itself active under a hidden parent
    // does not count as shown.
    bool panel_shown() const { return t.rt->objects.active_in_hierarchy(tc->settings.panel); }
    // Matches any part of a recent line. Lines stay until clear_recent(), so a message from an
    // earlier press in the same test matches too unless the log is cleared in between.
    bool logged(const std::string& part) const {
        for (const auto& l : t.rt->log.recent())
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
};

TEST(settings_panel, the_seal_opens_it_over_a_still_carousel_and_close_gives_the_title_back) {
    // One shape taller and one squatter than 16:9: the heights are about 2.22 and 1.5 times the
    // width. Each gets a new app, so nothing carries over from the first round.
    for (auto [w, h] : {std::pair{1080, 2400}, std::pair{1080, 1620}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        title_with_panel s("en", w, h);
        ASSERT_TRUE(s.ready()) << s.t.err;
        // right of the logo, below the top edge of either shape
        const Vector3 at = s.tc->settings.seal->local_position;
        EXPECT_EQ(at.x, settings_panel::SEAL_X);
        // CAMERA_HEIGHT is half the visible height, measured from the centre, and 48 is half of
        // the seal's 96 unit picture, so this compares the seal's top edge with the screen's.
        EXPECT_LT(at.y + 48, s.t.gen().CAMERA_HEIGHT);
        EXPECT_FALSE(s.panel_shown());

        ASSERT_TRUE(s.press("push_settings_open"));
        EXPECT_TRUE(s.panel_shown());
        EXPECT_EQ(s.tc->mode, titlemode::SETTINGS);
        EXPECT_EQ(s.label("settings_heading"), "Settings");

        // the title's own buttons cannot be reached through the panel, nor the carousel swiped
        const int page = s.t.gen().save1.menu_pic;
        s.press("push_play_start");
        s.press("push_howto");
        s.press("push_settings_open");
        EXPECT_TRUE(s.logged("push_play_start: its button cannot be tapped now"));
        EXPECT_TRUE(s.logged("push_settings_open: its button cannot be tapped now"));
        // The sideways input is held for twenty ticks, then released, so a carousel that still
        // listened would have time to turn its page; the page number in the save must stay as it
        // was.
        s.t.pd().cont_lr = 1;
        for (int i = 0; i < 20; ++i) s.tc->framework();
        s.t.pd().cont_lr = 0;
        EXPECT_EQ(s.t.gen().save1.menu_pic, page);
        EXPECT_EQ(s.tc->mode, titlemode::SETTINGS);

        ASSERT_TRUE(s.press("push_settings_close"));
        EXPECT_FALSE(s.panel_shown());
        EXPECT_EQ(s.tc->mode, titlemode::TITLE);
        // and a value button of the closed panel does nothing
        s.t.rt->log.clear_recent();
        // This refusal has another wording than the one for a covered button: here the handler
        // reports the closed panel. The log was cleared just before, so the line comes from this
        // press, and the speed stays at its default of 100.
        s.press("push_settings_speed");
        EXPECT_EQ(s.prefs().get().speed, 100);
        EXPECT_TRUE(s.logged("push_settings_speed: the settings panel is not open"));
        // This press leaves the TITLE mode, so it has to be the last step of the round.
        s.press("push_play_start");
        EXPECT_EQ(s.tc->mode, titlemode::GO_TO_PLAY) << "the title's buttons are back";
    }
}

TEST(settings_panel, leaving_the_settings_state_another_way_puts_the_panel_away) {
    title_with_panel s;
    ASSERT_TRUE(s.ready());
    ASSERT_TRUE(s.press("push_settings_open"));
    // Sets the mode directly and so goes past the close handler; the panel is still up at this
    // point, and it is the next framework() tick that has to notice the change and put it away.
    s.tc->mode = titlemode::TITLE;  // as a key that closes whatever the title shows would
    s.tc->framework();
    EXPECT_FALSE(s.panel_shown());
    // Hiding the panel is not enough: the buttons it locked must answer again, which only a press
    // that goes through can show.
    s.press("push_play_start");
    EXPECT_EQ(s.tc->mode, titlemode::GO_TO_PLAY) << "the title's buttons are back";
}

TEST(settings_panel, its_pictures_are_baked_and_its_buttons_lie_apart_on_either_screen) {
    struct picture {
        const char* name;
        float w, h;
    };
    const picture pictures[] = {{"image/settings_seal", 96, 96},    {"image/settings_panel", 600, 1080},
                                {"image/settings_close", 80, 80},   {"image/settings_plate", 230, 64},
                                {"image/settings_controls", 540, 230}};
    for (auto [w, h] : {std::pair{1080, 2400}, std::pair{1080, 1620}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        title_with_panel s("en", w, h);
        ASSERT_TRUE(s.ready());
        for (const picture& p : pictures) {
            SCOPED_TRACE(p.name);
            const sprite* sp = s.t.rt->sprites.resource(p.name);
            ASSERT_NE(sp, nullptr) << "not in the sprite manifest";
            EXPECT_GE(sp->texture, 0) << "registered but not baked";
            EXPECT_FLOAT_EQ(sp->size.x, p.w);
            EXPECT_FLOAT_EQ(sp->size.y, p.h);
        }
        ASSERT_TRUE(s.press("push_settings_open"));
        // what the screen shows, in world units about its centre
        const float half_h = s.t.gen().CAMERA_HEIGHT;
        // The aspect ratio turns the half height into the half width: 1080 by 2400 gives 0.45 of
        // it, 1080 by 1620 about 0.667. The casts matter, since dividing the integers would give
        // 0.
        const float half_w = half_h * static_cast<float>(w) / static_cast<float>(h);
        // x0 and y0 are the left and lower edge, x1 and y1 the right and upper one, with y growing
        // upwards.
        struct box {
            std::string name;
            float x0, y0, x1, y1;
        };
        // Spreads the scaled picture evenly about the object's position, so a 96 unit picture at
        // scale 1 reaches 48 to each side. An object without a picture gets an empty box, which
        // the check of each button's size catches. Only local positions are used, so two boxes
        // compare correctly only while the parents of both add the same offset and no scale.
        auto box_of = [&](obj_ref o) {
            const game_object* g = o.get();
            const Vector2 size = g->image.image ? g->image.image->size : Vector2{};
            const Vector3 at = g->local_position;
            return box{g->name, at.x - size.x * 0.5f * g->local_scale.x, at.y - size.y * 0.5f * g->local_scale.y,
                       at.x + size.x * 0.5f * g->local_scale.x, at.y + size.y * 0.5f * g->local_scale.y};
        };
        std::vector<box> buttons;
        for (const char* name : {"btn_settings_close", "btn_settings_language", "btn_settings_se", "btn_settings_bgm",
                                 "btn_settings_motion", "btn_settings_speed", "btn_settings_captions",
                                 "btn_settings_vibration"}) {
            obj_ref b = s.find(name);
            ASSERT_TRUE(b) << name;
            // Needs the panel opened above, since a button under a hidden parent is not active in
            // the hierarchy.
            ASSERT_TRUE(s.t.rt->objects.active_in_hierarchy(b)) << name;
            buttons.push_back(box_of(b));
        }
        const box panel = box_of(s.find("settings_art"));
        EXPECT_GE(panel.x0, -half_w);
        EXPECT_LE(panel.x1, half_w);
        EXPECT_GE(panel.y0, -half_h) << "the whole panel on the screen";
        EXPECT_LE(panel.y1, half_h);
        for (size_t i = 0; i < buttons.size(); ++i) {
            const box& a = buttons[i];
            EXPECT_TRUE(a.x1 > a.x0 && a.y1 > a.y0) << a.name << " has a picture";
            EXPECT_TRUE(a.x0 >= panel.x0 && a.x1 <= panel.x1 && a.y0 >= panel.y0 && a.y1 <= panel.y1)
                << a.name << " on the panel";
            // Starting after i compares each pair once, 28 pairs for the eight buttons, and never
            // a button with itself.
            for (size_t j = i + 1; j < buttons.size(); ++j) {
                const box& b = buttons[j];
                // Two boxes are apart as soon as one lies wholly to the left, right, below or
                // above the other; edges that just touch count as apart.
                EXPECT_TRUE(a.x1 <= b.x0 || b.x1 <= a.x0 || a.y1 <= b.y0 || b.y1 <= a.y0)
                    << a.name << " overlaps " << b.name;
            }
        }
        // the seal on the screen, clear of the logo
        const box seal = box_of(s.tc->settings.seal);
        EXPECT_TRUE(seal.x0 >= -half_w && seal.x1 <= half_w && seal.y0 >= -half_h && seal.y1 <= half_h);
        const game_object* logo = s.tc->logo.get();
        ASSERT_NE(logo->renderer.image, nullptr);
        // Worked out by hand because box_of reads the interface image and the logo's picture sits
        // in its renderer. The right and top edges are enough, as the seal may lie to the right of
        // the logo or above it.
        const float logo_x1 = logo->local_position.x + logo->renderer.image->size.x * 0.5f * logo->local_scale.x;
        const float logo_y1 = logo->local_position.y + logo->renderer.image->size.y * 0.5f * logo->local_scale.y;
        EXPECT_TRUE(seal.x0 >= logo_x1 || seal.y0 >= logo_y1) << "beside the logo, not over it";
    }
}

TEST(settings_panel, it_opens_only_on_the_carousel) {
    title_with_panel s;
    ASSERT_TRUE(s.ready());
    // on a how-to page
    ASSERT_TRUE(s.press("push_howto"));
    // One tick on the how-to page before the seal is tried. The refusal expected is that the title
    // is busy, not that the button cannot be tapped, so the two cases of this test cannot pass for
    // each other.
    s.tc->framework();
    s.press("push_settings_open");
    EXPECT_FALSE(s.panel_shown());
    EXPECT_TRUE(s.logged("push_settings_open: the title is busy"));
    // before the menu takes taps
    title_with_panel early("en", 1080, 1920, false);
    // ready() tells only that the title is built, not that it takes taps, so it holds here
    // although the wait for input was left out.
    ASSERT_TRUE(early.ready());
    early.press("push_settings_open");
    EXPECT_FALSE(early.panel_shown());
    EXPECT_TRUE(early.logged("push_settings_open: its button cannot be tapped now"));
}

TEST(settings_panel, each_value_button_steps_its_preference_and_writes_the_file) {
    struct step_case {
        const char* handler;
        const char* value_label;
        // Turns the preference into text, so one loop can compare strings, numbers and switches
        // alike.
        std::function<std::string(const player_prefs&)> value;
        std::vector<std::string> shown;  // the value after each press, round to the start
    };
    // Each list begins with the value after the first press and ends with the default: speed goes
    // from 100 to 85, 70 and back to 100. An empty language stands for the device's own. Vibration
    // is the one switch that starts on, so its list begins with off. A new value in a cycle has to
    // be added here in its place.
    const step_case cases[] = {
        {"push_settings_language", "settings_value_language", [](const player_prefs& p) { return p.language; },
         {"ja", "en", "zh-Hant", "zh-Hans", "ko", "fr", ""}},
        {"push_settings_speed", "settings_value_speed",
         [](const player_prefs& p) { return std::to_string(p.speed); }, {"85", "70", "100"}},
        {"push_settings_motion", "settings_value_motion",
         [](const player_prefs& p) { return std::string(p.reduced_motion ? "on" : "off"); }, {"on", "off"}},
        {"push_settings_captions", "settings_value_captions",
         [](const player_prefs& p) { return std::string(p.captions ? "on" : "off"); }, {"on", "off"}},
        {"push_settings_vibration", "settings_value_vibration",
         [](const player_prefs& p) { return std::string(p.vibration ? "on" : "off"); }, {"off", "on"}},
    };
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.handler);
        // A new app for each case, so every cycle starts from the default preferences and the
        // comparison after the loop holds.
        title_with_panel s;
        ASSERT_TRUE(s.ready());
        ASSERT_TRUE(s.press("push_settings_open"));
        // Keeps the plate's text from before the press; each step must differ from the one before
        // it, whatever the wording in the current language.
        std::string shown = s.label(c.value_label);
        for (const std::string& want : c.shown) {
            ASSERT_TRUE(s.press(c.handler));
            EXPECT_EQ(c.value(s.prefs().get()), want);
            // No frame runs between the press and this reading, so the file has to be written
            // inside the press itself.
            EXPECT_EQ(read_file(s.t.data.sub("prefs.json")), prefs_to_json(s.prefs().get())) << "written at once";
            EXPECT_NE(s.label(c.value_label), shown) << "the plate follows";
            shown = s.label(c.value_label);
        }
        // Compares the whole record, so it also catches a button that changed some other
        // preference on the way.
        EXPECT_EQ(s.prefs().get(), player_prefs{}) << "round to where it started";
    }
    // what the plates say, in English
    title_with_panel s;
    ASSERT_TRUE(s.ready());
    ASSERT_TRUE(s.press("push_settings_open"));
    EXPECT_EQ(s.label("settings_value_language"), "Device's language");
    EXPECT_EQ(s.label("settings_value_speed"), "100%");
    EXPECT_EQ(s.label("settings_value_vibration"), "On");
    s.press("push_settings_speed");
    s.press("push_settings_captions");
    EXPECT_EQ(s.label("settings_value_speed"), "85%");
    EXPECT_EQ(s.label("settings_value_captions"), "On");
    // One press from the device's setting leads to Japanese, the first language of the cycle. The
    // captions plate was not pressed again, so its new wording comes from the language change
    // alone.
    s.press("push_settings_language");
    EXPECT_EQ(s.label("settings_value_captions"), "オン") << "in the new language at once";
    EXPECT_EQ(s.label("settings_value_language"), "日本語") << "each language by its own name";
}

TEST(settings_panel, a_new_language_rewrites_the_title_at_once_with_its_glyph_forms_and_readings) {
    title_with_panel s("en");
    ASSERT_TRUE(s.ready());
    // Page 4 is the Kanagawa card, whose caption has a translation in each language checked here
    // and a reading in Japanese. Setting the page and calling pic_change() brings the caption up
    // without a swipe.
    s.t.gen().save1.menu_pic = 4;
    s.tc->pic_change();
    ASSERT_EQ(s.tc->pic_text->label->text, "Kanagawa Stage");
    ASSERT_TRUE(s.press("push_settings_open"));
    // the device's, ja, en, zh-Hant, zh-Hans, ko, fr
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(s.press("push_settings_language"));
    ASSERT_EQ(s.prefs().get().language, "fr");
    s.t.frame();
    EXPECT_EQ(s.t.rt->device.lang, language::french);
    EXPECT_EQ(s.t.rt->text.current_language(), language::french);
    EXPECT_EQ(s.tc->pic_text->label->text, "Niveau Kanagawa");
    EXPECT_EQ(s.label("settings_heading"), "Réglages");
    EXPECT_EQ(s.label("settings_name_speed"), "Vitesse du jeu");
    EXPECT_EQ(s.label("settings_value_speed"), "100 %");
    EXPECT_EQ(s.tc->howto_txt[0]->label->text, "Modes de déplacement");
    ASSERT_NE(s.tc->logo->renderer.image, nullptr);
    EXPECT_EQ(s.tc->logo->renderer.image->name, "logo_en");

    // on to the device's (English) and round to Japanese: its logo, the Japanese glyph forms and
    // the caption's readings
    s.press("push_settings_language");
    s.t.frame();
    EXPECT_EQ(s.tc->pic_text->label->text, "Kanagawa Stage");
    EXPECT_EQ(s.label("settings_value_language"), "Device's language");
    s.press("push_settings_language");
    s.t.frame();
    EXPECT_EQ(s.t.rt->text.current_language(), language::japanese);
    EXPECT_EQ(s.tc->logo->renderer.image->name, "logo_jp");
    EXPECT_EQ(s.label("settings_heading"), "設定");
    EXPECT_EQ(s.tc->pic_text->label->text, "神奈川沖浪裏ステージ") << "the markup is cut";
    ASSERT_NE(s.tc->pic_text_ruby, nullptr);
    EXPECT_TRUE(s.tc->pic_text_ruby->is_enabled());
    // Has to stop the test on failure, because the next line reads the first reading and there may
    // be none.
    ASSERT_EQ(s.tc->pic_text_ruby->ruby_alot, 1) << "with its reading over the place name";
    EXPECT_EQ(s.tc->pic_text_ruby->ruby_d[0].txt, "かながわおきなみうら");
}

TEST(settings_panel, the_volume_steps_are_the_titles_and_stay_in_the_save_record) {
    title_with_panel s;
    ASSERT_TRUE(s.ready());
    ASSERT_TRUE(s.press("push_settings_open"));
    // A copy, not a reference, so the later presses do not change the values compared against.
    const save_data before = s.t.gen().save1;
    ASSERT_EQ(before.volume_se, 3);
    // The volume goes down a step for each press and wraps from 0 to 3, so four presses bring it
    // back to where it began.
    for (int want : {2, 1, 0, 3}) {
        ASSERT_TRUE(s.press("push_settings_se"));
        EXPECT_EQ(s.t.gen().save1.volume_se, want);
        const std::string step = "volume" + std::to_string(want);
        EXPECT_EQ(s.image(s.find("btn_settings_se")), step);
        EXPECT_EQ(s.image(s.tc->img_se), step) << "the title's card shows the same step";
    }
    ASSERT_TRUE(s.press("push_settings_bgm"));
    // One less than before holds only while the record starts above 0; from 0 a step would wrap
    // round to the top as the effects volume does.
    EXPECT_EQ(s.t.gen().save1.volume_bgm, before.volume_bgm - 1);
    EXPECT_EQ(s.image(s.tc->img_bgm), "volume" + std::to_string(before.volume_bgm - 1));
    // Only volume buttons were pressed in this app, so a preferences file here would have to come
    // from them.
    EXPECT_FALSE(fs::exists(s.t.data.sub("prefs.json"))) << "the volumes are not preferences";
}

// Through the simulator, as a player would: open the panel, step the language to French, close it.
// The trace shows the panel and the preference; the record on disk is the same byte for byte.
TEST(settings_panel, a_visit_of_the_panel_leaves_the_save_byte_for_byte) {
    test::temp_folder data;
    {
        save_data rec;
        // Values away from the defaults, so a save written afresh from an empty record could not
        // match the file by chance.
        rec.hiscore[1] = 640;
        rec.play_count[1] = 3;
        rec.volume_bgm = 1;
        rec.menu_pic = 5;
        // The stream is a temporary and closes at the end of this statement, so the record is
        // fully on disk before it is read back below.
        std::ofstream(data.sub("save01"), std::ios::binary) << save_to_xml(rec);
    }
    const std::string save_before = read_file(data.sub("save01"));
    std::string input = "{\"tick\": 60, \"press\": \"push_settings_open\"}\n";
    // The presses fall on ticks 62, 64 and so on to 72, two ticks apart; the sixth, at tick 72,
    // reaches French. The speed press and the close come after it.
    for (int i = 0; i < 6; ++i) input += "{\"tick\": " + std::to_string(62 + 2 * i) + ", \"press\": \"push_settings_language\"}\n";
    input += "{\"tick\": 76, \"press\": \"push_settings_speed\"}\n";
    input += "{\"tick\": 80, \"press\": \"push_settings_close\"}\n";
    game_options o;
    o.ticks = 90;
    o.data_dir = data.path;
    o.asset_dir = KELPORA_ASSET_DIR;
    std::string err;
    ASSERT_TRUE(parse_sim_input(input, o.events, err)) << err;
    std::ostringstream out;
    sim_summary summary;
    ASSERT_TRUE(run_sim(o, &out, summary, err)) << err;
    std::vector<nlohmann::json> lines;
    std::istringstream in(out.str());
    for (std::string l; std::getline(in, l);) lines.push_back(nlohmann::json::parse(l));
    // The indices below reach up to 80, so a shorter trace has to stop the test here. More than 90
    // lines are allowed, since not every line need belong to a tick.
    ASSERT_GE(lines.size(), 90u);
    // Ticks count from 1 and lines from 0, so lines[58] is tick 59, just before the panel opens.
    // The other indices equal the tick of a press and so read the tick after it: lines[72] is tick
    // 73, after the last language press at 72.
    EXPECT_EQ(lines[58]["title"]["mode"], "TITLE");
    EXPECT_EQ(lines[60]["title"]["mode"], "SETTINGS");
    EXPECT_EQ(lines[72]["prefs"]["language"], "fr");
    EXPECT_EQ(lines[76]["prefs"]["speed"], 85);
    EXPECT_EQ(lines[80]["title"]["mode"], "TITLE");
    for (const auto& l : lines)
        if (l.contains("tick")) {
            EXPECT_TRUE(l.contains("prefs")) << l["tick"];
        }
    EXPECT_EQ(read_file(data.sub("save01")), save_before);
    EXPECT_FALSE(fs::exists(data.sub("save01.bak"))) << "no save was made";
    // Starts from the defaults and changes just the two values that were pressed, so the file must
    // hold these and leave the others at their defaults.
    player_prefs want;
    want.language = "fr";
    want.speed = 85;
    EXPECT_EQ(read_file(data.sub("prefs.json")), prefs_to_json(want));
}

// The keys reach the panel as a finger does: the ring walks its buttons, Enter presses one,
// Escape closes it.
TEST(settings_panel, the_keys_walk_its_buttons_and_escape_closes_it) {
    test::temp_folder data;
    // Writes two events, the key going down at the tick and up at the next, so keys sent two ticks
    // apart never overlap.
    auto key = [](int tick, const char* name) {
        return "{\"tick\": " + std::to_string(tick) + ", \"key\": \"" + name + "\", \"down\": true}\n" +
               "{\"tick\": " + std::to_string(tick + 1) + ", \"key\": \"" + name + "\", \"down\": false}\n";
    };
    // The two arrows do different work: the first only brings the ring up on the close button, the
    // second moves it to the language plate. Without the second, Enter would press the close
    // button.
    const std::string input = "{\"tick\": 60, \"press\": \"push_settings_open\"}\n" + key(62, "ArrowDown") +
                              key(64, "ArrowDown") + key(66, "Enter") + key(70, "Escape");
    game_options o;
    o.ticks = 80;
    o.data_dir = data.path;
    o.asset_dir = KELPORA_ASSET_DIR;
    std::string err;
    ASSERT_TRUE(parse_sim_input(input, o.events, err)) << err;
    std::ostringstream out;
    sim_summary summary;
    ASSERT_TRUE(run_sim(o, &out, summary, err)) << err;
    std::vector<nlohmann::json> lines;
    std::istringstream in(out.str());
    for (std::string l; std::getline(in, l);) lines.push_back(nlohmann::json::parse(l));
    ASSERT_GE(lines.size(), 80u);
    // Turns a tick, counted from 1, into its line, so at(66) reads lines[65]. This holds as long
    // as the trace begins with tick 1 and has one line for each tick.
    auto at = [&](int tick) { return lines[static_cast<size_t>(tick - 1)]; };
    EXPECT_EQ(at(62)["focus"], "push_settings_close") << "the first key shows the ring on the panel";
    EXPECT_EQ(at(64)["focus"], "push_settings_language") << "the next row";
    // Ticks 65 and 66 stand on either side of the Enter key going down, so the pair shows that the
    // press acts in that very tick and not on the key's release at 67.
    EXPECT_EQ(at(65)["prefs"]["language"], "");
    EXPECT_EQ(at(66)["prefs"]["language"], "ja") << "Enter pressed the plate";
    // The panel is still open one tick before Escape, so it is that key that closes it and not the
    // earlier Enter.
    EXPECT_EQ(at(69)["title"]["mode"], "SETTINGS");
    EXPECT_EQ(at(70)["title"]["mode"], "TITLE") << "Escape closed the panel";
    EXPECT_NE(read_file(data.sub("prefs.json")).find("\"language\": \"ja\""), std::string::npos);
}

}  // namespace
}  // namespace kw
