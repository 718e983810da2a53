// The global game object: tables, layout, sprite sheets and the start-up of the save record.
#include "core/general.h"

#include <nlohmann/json.hpp>

#include "core/json_record.h"
#include "platform/asset_audit.h"
#include "platform/opener.h"
#include "platform/runtime.h"

namespace kw {

// The bodies run in this order because set_layout divides WAVE_WIDTH by DIVISON, both set in the
// initialiser list, and sprite_menu finds nothing until the two sheet pointers are filled.
// settings_load comes before the save record, so a language override is already in force when that
// is read.
general::general(runtime& r, float wave_width, int divison)
    : rt(r),
      WAVE_WIDTH(wave_width),
      DIVISON(divison),
      ch_param{{
          {"pf_man", 68, 11, 0.24f, 1.35f, 1, true, true, 0, 90, 0.8f, se_name::VOICE_MAN1, se_name::VOICE_MAN2},
          {"pf_woman", 78, 10, 0.18f, 1.2f, 1, false, false, -24, 90, 0.6f, se_name::VOICE_WOM1, se_name::VOICE_WOM2},
          {"pf_frog", 56, 11, 0.22f, 1.7f, 1, true, true, 16, 80, 0.9f, se_name::VOICE_FROG1, se_name::VOICE_FROG2},
          {"pf_gorika", 108, 11, 0.24f, 1.2f, 1, false, false, -20, 120, 0.5f, se_name::VOICE_GOR1, se_name::VOICE_GOR2},
          {"pf_cat", 64, 12, 0.24f, 1.4f, 1, false, true, 0, 90, 0.8f, se_name::CAT2, se_name::CAT1},
      }},
      medal_score{{30, 100, 300, 500}, {80, 160, 400, 700}, {100, 200, 400, 1000}, {100, 300, 600, 1200}} {
    build_tables();
    set_layout(rt.device.screen_width, rt.device.screen_height);
    pdata.mode_now = playmode::NONE;
    pdata.mode_next = playmode::NONE;
    spdata_menu1 = rt.sprites.sheet("image/kelpora_image1");
    spdata_menu2 = rt.sprites.sheet("image/kelpora_image2");
    settings_load();
    init_save_data();
    data_load();
}

void general::build_tables() {
    static constexpr int first[56] = {0,   1,   3,   5,   8,   12,  16,  20,  25,  30,  35,  40,  46,  52,
                                      58,  64,  70,  77,  84,  91,  98,  105, 112, 120, 128, 136, 144, 153,
                                      162, 171, 180, 190, 200, 215, 230, 250, 270, 295, 320, 350, 380, 415,
                                      450, 490, 530, 575, 620, 670, 725, 785, 850, 920, 1000, 1090, 1190, 1300};
    // Three ranges: the hand-set values up to 55, then 100 more per step, then a flat cap. Index
    // 56 gives 1400 and 141 gives 9900; one step further would be 10000, past SCOREMAX, so from
    // 142 on the table holds 9999.
    for (int i = 0; i <= 200; ++i) {
        if (i <= 55) combo_score[i] = first[i];
        else if (i <= 141) combo_score[i] = 1300 + 100 * (i - 55);
        else combo_score[i] = 9999;
    }
    // Triangular numbers less 3, which would be negative or zero below 3, hence the separate
    // start. The values run 0, 1, 2, 3, 7, 12, and the last one, for 99, is 4947.
    for (int n = 0; n < 100; ++n) firecombo_score[n] = n <= 2 ? n : n * (n + 1) / 2 - 3;
}

namespace {

// The layout by the screen's shape, its height over its width in pixels. The design screen is
// 640 x 1136 world units (16:9); a taller screen shows more sea above, a wider one more at the sides.
constexpr float TALL_FROM_ASPECT = 1.78f;
constexpr float DESIGN_HALF_HEIGHT = 568;      // world units
// The divisor is the design's own aspect, 1136 / 640, so the formula amounts to aspect * 320: a
// tall screen keeps 640 units across and gains only height.
constexpr float TALL_ASPECT_DIVISOR = 1.775f;  // a tall screen's half height: aspect * 568 / 1.775
constexpr float PANEL_Y = 464;                 // the pause panel's rest, and the score's line
constexpr float PANEL_BELOW_TOP = 208;         // the same on a tall screen, from the top
// Slightly above 4/3, so that an exact 4:3 screen (1.3333) still passes the "less than" test.
constexpr float WIDE_BELOW_ASPECT = 1.334f;    // 4:3 and wider
struct width_layout {
    float player_limit_x, enemy_limit_x, azarashi_move_limit, sc_width;
};
// 852 is the width that a 4:3 screen shows at the design's full height of 1136.
constexpr width_layout WIDE_LAYOUT{384, 0.12f, 0.2f, 852};
constexpr width_layout NARROW_LAYOUT{320, 0.22f, 0.3f, 640};
constexpr float COMBO_FROM_RIGHT = 96;         // the combo gauge, from the right edge of the screen

}  // namespace

// Can be called again for another screen: every value is worked out from the arguments and the
// constants, not from the previous layout. screen_width must not be 0, since the aspect divides by
// it.
void general::set_layout(int screen_width, int screen_height) {
    layout_screen_w = screen_width;
    layout_screen_h = screen_height;
    // Both sides are cast first; in whole numbers 1136 / 640 would give 1.
    float aspect = static_cast<float>(screen_height) / static_cast<float>(screen_width);
    // 1920 x 1080 gives 1.7778 and stays NORMAL; the limit lies just above 16:9 so that rounding
    // cannot tip such a screen into VERTICAL.
    if (aspect < TALL_FROM_ASPECT) {
        pdata.layout1 = layout_type::NORMAL;
        CAMERA_HEIGHT = DESIGN_HALF_HEIGHT;
        panel_quit_pos = {0, PANEL_Y, 0};
    } else {
        pdata.layout1 = layout_type::VERTICAL;
        // An aspect of 2 gives a half height of 640, which puts the panel below at 640 - 208 =
        // 432.
        CAMERA_HEIGHT = aspect * DESIGN_HALF_HEIGHT / TALL_ASPECT_DIVISOR;
        panel_quit_pos = {0, CAMERA_HEIGHT - PANEL_BELOW_TOP, 0};
    }
    // The width is chosen apart from the height, but the wide limit lies below the tall one, so a
    // wide screen is always NORMAL as well.
    const width_layout& w = aspect < WIDE_BELOW_ASPECT ? WIDE_LAYOUT : NARROW_LAYOUT;
    PLAYER_LIMITX = w.player_limit_x;
    ENEMY_LIMIT_X = w.enemy_limit_x;
    AZARASHI_MOVE_LIMIT = w.azarashi_move_limit;
    SC_WIDTH = w.sc_width;
    // Score and combo take their height from the panel, so panel_quit_pos has to be set before
    // them.
    score_disp_pos = {0, panel_quit_pos.y, 0};
    // Half the width less 96: x is 224 on the narrow layout and 330 on the wide one.
    combo_disp_pos = {SC_WIDTH * 0.5f - COMBO_FROM_RIGHT, panel_quit_pos.y, 0};
    WAVE_DX = WAVE_WIDTH / static_cast<float>(DIVISON);
}

void general::input_enable(bool on) { rt.ui.input_enabled = on; }

// The result comes from sprite_menu and is null when sheet 1 lacks the sprite, so callers have to
// allow for that.
const sprite* general::your_medal(stagename st1, int score) const {
    const int st = static_cast<int>(st1);
    // A stage outside the table counts as "no medal". medal_score has four rows, so STAGE_COUNT
    // must not grow past them without new thresholds.
    if (st < 0 || st >= STAGE_COUNT) return sprite_menu(1, "dummy_clear");
    const int* t = medal_score[st];
    // Tested from the highest threshold down, which relies on each row rising. On the first row
    // (30, 100, 300, 500) a score of 99 earns medal1 and 100 earns medal2.
    const char* name = score >= t[3]   ? "medal4"
                       : score >= t[2] ? "medal3"
                       : score >= t[1] ? "medal2"
                       : score >= t[0] ? "medal1"
                                       : "dummy_clear";
    return sprite_menu(1, name);
}

// ---- settings.json ----------------------------------------------------------------------------

namespace {

// A link the system may be asked to open later: what the opener would open (platform/opener.h),
// and of the web. Store links of the phone stores (market://, itms-apps://) are refused like any
// other scheme, so that no button is shown that would do nothing.
bool valid_web_link(const std::string& s) {
    if (s.size() > 2048) return false;
    // Only the scheme is used here. The cleaned link and the reason are dropped, and the setting
    // keeps the text as its owner wrote it.
    std::string clean, why;
    const link_scheme k = check_link(s, clean, why);
    return k == link_scheme::http || k == link_scheme::https;
}

// Written out as ranges because the standard isalnum depends on the locale and is undefined for
// negative char values, which UTF-8 bytes can be.
bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A plain address: it becomes the target of a mailto link, so nothing that could start a query
// (?, &, #) or a second address is accepted.
bool valid_mail(const std::string& s) {
    if (s.size() > 254) return false;
    const size_t at = s.find('@');
    // Exactly one @, with something before it; an empty domain is caught further down.
    if (at == 0 || at == std::string::npos || s.find('@', at + 1) != std::string::npos) return false;
    const std::string local = s.substr(0, at), domain = s.substr(at + 1);
    for (char c : local)
        if (!(ascii_alnum(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-')) return false;
    // The domain needs a dot inside it: "example.com" passes, while "localhost" and "example." do
    // not.
    if (domain.empty() || domain.front() == '.' || domain.back() == '.' || domain.find('.') == std::string::npos)
        return false;
    for (char c : domain)
        if (!(ascii_alnum(c) || c == '.' || c == '-')) return false;
    return true;
}

bool valid_name(const std::string& s) {
    if (s.empty() || s.size() > 64) return false;
    // Read as unsigned, or the bytes of UTF-8 text could be negative, fall below 0x20 and be
    // refused as control characters. The length limit also counts bytes, not characters.
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

bool valid_template_name(const std::string& s) {
    // At least 4 bytes, so that something follows the "pf_" prefix.
    if (s.size() < 4 || s.size() > 64 || s.compare(0, 3, "pf_") != 0) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// Checks the form only; a well-formed code for a language the game lacks passes and is handed to
// set_language.
bool valid_language(const std::string& s) {
    if (s.size() > 35) return false;
    for (char c : s)
        if (!(ascii_alnum(c) || c == '-' || c == '_')) return false;
    return true;
}

std::string settings_text(const game_settings& s) {
    // The ordered kind keeps the keys as inserted here; plain nlohmann::json would sort them by
    // name.
    nlohmann::ordered_json j;
    j["support_mail"] = s.support_mail;
    j["developer_page"] = s.developer_page;
    j["apps"] = nlohmann::ordered_json::array();
    for (const app_entry& a : s.apps)
        j["apps"].push_back({{"name", a.name}, {"preview", a.preview}, {"store_link", a.store_link}});
    j["language"] = s.language;
    return j.dump(2) + "\n";
}

}  // namespace

// The file is written only when it does not exist. One that exists but cannot be read or parsed is
// left alone, and the game runs on the defaults.
void general::settings_load() {
    const game_settings defaults{};
    settings1 = defaults;
    const std::string file = SETTINGS_FILE;
    std::string err;
    if (!rt.data.exists(SETTINGS_FILE)) {
        if (rt.data.write_atomic(SETTINGS_FILE, settings_text(defaults), err))
            rt.log.write(file + ": none found, written with the defaults");
        else
            rt.log.write(file + ": none found and it cannot be written (" + err + "): using the defaults");
        return;
    }
    std::optional<std::string> text = rt.data.read(SETTINGS_FILE, err);
    if (!text) {
        rt.log.write(file + ": cannot be read (" + err + "): using the defaults");
        return;
    }
    std::vector<std::string> notes;
    // The answer can be ignored: on failure settings1 already holds the defaults and the notes say
    // why.
    settings_from_json(*text, settings1, notes);
    for (const std::string& n : notes) rt.log.write(n);
    // An empty code means no override, so the device's own language stays.
    if (!settings1.language.empty()) rt.device.set_language(settings1.language);
}

// Works value by value: one bad entry costs only itself, and the rest of the file still counts.
// The caller's settings1 is reset first, so nothing from an earlier reading survives.
bool settings_from_json(const std::string& text, game_settings& settings1, std::vector<std::string>& notes) {
    const game_settings defaults{};
    settings1 = defaults;
    const std::string file = general::SETTINGS_FILE;
    // a broken file is left as it is for its owner to mend
    nlohmann::json j;
    if (!read_json_object(text, file, j, notes)) return false;
    auto refuse = [&](const std::string& key, const char* why, const std::string& def) {
        notes.push_back(file + ": \"" + key + "\" " + why + ": using the default \"" + def + "\"");
    };
    // one string value, checked; a missing key keeps its default without a word
    auto read_string = [&](const nlohmann::json& obj, const char* key, const std::string& label, std::string& out,
                           bool (*valid)(const std::string&), const char* why) {
        // Leaves out untouched unless the new value is accepted. As out still holds the default at
        // that point, it also serves as the default named in the note.
        if (!obj.contains(key)) return;
        const nlohmann::json& v = obj[key];
        if (!v.is_string()) {
            refuse(label, "must be a string", out);
            return;
        }
        std::string s = v.get<std::string>();
        // An empty string skips the check, because for the mail, the links and the language it
        // means "none". The app name, where empty is not allowed, is checked again after its
        // reading.
        if (!s.empty() && !valid(s)) {
            refuse(label, why, out);
            return;
        }
        out = std::move(s);
    };
    // Only the top level is searched for unknown keys; extra keys inside an app entry pass without
    // a note.
    for (const auto& item : j.items())
        if (item.key() != "support_mail" && item.key() != "developer_page" && item.key() != "apps" &&
            item.key() != "language")
            notes.push_back(file + ": unknown key \"" + item.key() + "\" left alone");
    read_string(j, "support_mail", "support_mail", settings1.support_mail, valid_mail, "is not a mail address");
    read_string(j, "developer_page", "developer_page", settings1.developer_page, valid_web_link,
                "is not a web link (https:// or http://)");
    read_string(j, "language", "language", settings1.language, valid_language, "is not a language code");
    if (j.contains("apps")) {
        const nlohmann::json& apps = j["apps"];
        // The list is taken only at its exact length. With one or three entries it is refused
        // whole and both defaults stay.
        if (!apps.is_array() || apps.size() != settings1.apps.size()) {
            // The names in this note are typed by hand and have to follow the defaults of
            // game_settings::apps.
            refuse("apps", "must be a list of two entries", "plumo, verto");
        } else {
            for (size_t i = 0; i < settings1.apps.size(); ++i) {
                const std::string at = "apps[" + std::to_string(i) + "]";
                const nlohmann::json& e = apps[i];
                app_entry& a = settings1.apps[i];
                // Skips this entry alone; the other one is still read.
                if (!e.is_object()) {
                    refuse(at, "must be an object", a.name);
                    continue;
                }
                read_string(e, "name", at + ".name", a.name, valid_name, "is not a name of 1 to 64 bytes");
                // an empty name would leave the entry unnamed on the panel
                if (a.name.empty()) {
                    refuse(at + ".name", "is empty", defaults.apps[i].name);
                    a.name = defaults.apps[i].name;
                }
                read_string(e, "preview", at + ".preview", a.preview, valid_template_name,
                            "is not a template name (pf_ and lower-case letters, digits, _)");
                read_string(e, "store_link", at + ".store_link", a.store_link, valid_web_link,
                            "is not a web link (https:// or http://)");
            }
        }
    }
    // True means the text was a JSON object, not that every value was accepted; refusals show only
    // in the notes.
    return true;
}

// ---- text and sprites ---------------------------------------------------------------

std::string general::string_localize(std::string_view japanese, std::string_view english, std::string_view ch_trad,
                                     std::string_view ch_simple, std::string_view korean,
                                     std::string_view french) const {
    // asked anew on every call: the device language may change while the game runs
    switch (rt.device.lang) {
        case language::japanese: return std::string(japanese);
        case language::chinese_traditional: return std::string(ch_trad);
        case language::chinese_simplified: return std::string(ch_simple);
        case language::korean: return std::string(korean);
        case language::french: return std::string(french);
        // English also serves any language without a case of its own.
        default: return std::string(english);
    }
}

// Exact, case-sensitive search in sheet order. The pointer leads into the sheet and is not the
// caller's to free. A named sprite that is not found is reported through asset_miss; an empty name
// gives null without a report.
const sprite* general::sprite_menu(int sheet, std::string_view name) const {
    const sprite_sheet* sh = sheet == 1 ? spdata_menu1 : sheet == 2 ? spdata_menu2 : nullptr;
    const char* sheet_name = sheet == 1 ? "image/kelpora_image1" : sheet == 2 ? "image/kelpora_image2" : "";
    if (!sh) {
        if (!name.empty()) asset_miss(asset_kind::sprite, sheet_name, name);
        return nullptr;
    }
    for (const sprite& s : sh->sprites)
        if (s.name == name) return &s;
    if (!name.empty()) asset_miss(asset_kind::sprite, sheet_name, name);
    return nullptr;
}

// ---- number figures -----------------------------------------------------------------

template <class SetImage>
void general::layout_number(int num, bool sign, obj_ref pfnum, Color col, bool centering, SetImage&& set_image) {
    // The same words name two things: in child_names "num0" is the object for the units place, in
    // digit_names it is the picture of the figure 0.
    static const char* const child_names[4] = {"num0", "num1", "num2", "num3"};
    static const char* const digit_names[10] = {"num0", "num1", "num2", "num3", "num4",
                                                "num5", "num6", "num7", "num8", "num9"};
    if (!pfnum.alive()) return;
    if (num < 0) num = 0;
    obj_ref child[4];
    for (int i = 0; i < 4; ++i) child[i] = rt.objects.find_child(pfnum, child_names[i]);
    // Units first, so index 0 is the rightmost figure. There are four places, so only values up to
    // 9999 appear whole.
    int digits[4] = {num % 10, (num / 10) % 10, (num / 100) % 10, (num / 1000) % 10};
    int shown = num < 10 ? 1 : num < 100 ? 2 : num < 1000 ? 3 : 4;
    float c = 0;
    // Figures stand 72 apart. Without centring, the row moves left by 36 for each figure after the
    // first, which keeps the units at x = 0: for two figures c is -36, and they land at 0 and -72.
    if (!centering) c = shown == 2 ? -36.f : shown == 3 ? -72.f : shown == 4 ? -108.f : 0.f;
    float x[4] = {0, 0, 0, 0};
    float plus_x = 0;
    // The plus stands one step of 72 left of the leading figure: a centred two-figure number has
    // figures at 36 and -36 and its plus at -108.
    switch (shown) {
        case 1: x[0] = 0; plus_x = -72; break;
        case 2: x[0] = c + 36; x[1] = c - 36; plus_x = c - 108; break;
        case 3: x[0] = c + 72; x[1] = c; x[2] = c - 72; plus_x = c - 144; break;
        default: x[0] = c + 108; x[1] = c + 36; x[2] = c - 36; x[3] = c - 108; break;
    }
    for (int i = 0; i < 4; ++i) {
        game_object* g = child[i].get();
        if (!g) continue;
        bool on = i < shown;
        // Places beyond the number are switched off, or a 7 shown after 120 would keep the old
        // figures beside it.
        g->active = on;
        if (!on) continue;
        set_image(*g, sprite_menu(1, digit_names[digits[i]]), col);
        g->local_position = {x[i], 0, 0};
    }
    // The plus borrows the thousands object, which the loop has just switched off, so this must
    // come after it. A four-figure number needs that object itself and gets no plus.
    if (sign && shown < 4) {
        if (game_object* g = child[3].get()) {
            g->active = true;
            set_image(*g, sprite_menu(1, "num_plus"), col);
            g->local_position = {plus_x, 0, 0};
        }
    }
}

// For figures built from sprite renderers; the interface version below fills the image component
// instead and has no plus sign. Both share layout_number, so a change of spacing reaches both.
void general::set_pf_number(int num, bool sign, obj_ref pfnum, Color col, bool centering) {
    layout_number(num, sign, pfnum, col, centering, [](game_object& g, const sprite* s, Color c) {
        g.renderer.enabled = true;
        g.renderer.image = s;
        g.renderer.color = c;
    });
}

void general::set_pf_number_ui(int num, obj_ref pfnum, Color col, bool centering) {
    layout_number(num, false, pfnum, col, centering, [](game_object& g, const sprite* s, Color c) {
        g.image.enabled = true;
        g.image.image = s;
        g.image.color = c;
    });
}

}  // namespace kw
