// The global game object on "main_controler": constants, the layout chosen from the screen's
// shape, the character and scoring tables, the play record and the save record, and the small
// shared services (save store, geometry, number figures, text choice, sprite sheets).
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "platform/object.h"
#include "platform/sprite.h"

namespace kw {

struct runtime;

// What the record's store has to tell the player: the record came back from the backup, could
// not be read at all, or cannot be saved for one of these causes.
enum class record_notice {
    restored,
    kept_aside,
    cannot_save_no_space,
    cannot_save_read_only,
    cannot_save_not_a_file,
    cannot_save_no_folder,
    cannot_save_other,
};
constexpr int RECORD_NOTICE_COUNT = 7;

// One of the maker's other apps that the result board presents: its name, the template of its
// looping preview picture and its store link (empty: the entry is not shown).
// One text in the game's six languages, in the order general::string_localize takes them.
struct translations {
    const char* ja;
    const char* en;
    const char* zh_hant;
    const char* zh_hans;
    const char* ko;
    const char* fr;
};

struct app_entry {
    std::string name;
    std::string preview;
    std::string store_link;
    bool operator==(const app_entry&) const = default;
};

// The developer's own values that come with the game, read from "settings.json" in the persistent
// data folder at start-up (docs/settings.md). Links are kept as text: the game never opens them
// itself, it hands them to the outside-links routines (src/links).
struct game_settings {
    std::string support_mail;    // address of the support mail; empty: no mail
    std::string developer_page;  // web link of the developer's page; empty: none
    std::array<app_entry, 2> apps{{{"plumo", "pf_ad_plumo", ""}, {"verto", "pf_ad_verto", ""}}};
    std::string language;        // a language code that replaces the device's; empty: the device's
    bool operator==(const game_settings&) const = default;
};

class general : public component {
public:
    // Builds the tables, chooses the layout, loads the two sprite sheets and reads the save file.
    // wave_width and divison are the wave-mesh values that come with the root scene.
    general(runtime& rt, float wave_width, int divison);

    runtime& rt;

    static constexpr int FRAMERATE = 60;
    float SC_WIDTH = 640;
    float WAVE_WIDTH;
    int DIVISON;
    float WAVE_DX;
    float CAMERA_HEIGHT = 568;
    float PLAYER_LIMITX = 320;
    float ENEMY_LIMIT_X = 0.22f;
    float AZARASHI_MOVE_LIMIT = 0.3f;
    Vector3 score_disp_pos{};
    Vector3 panel_quit_pos{};
    Vector3 combo_disp_pos{};
    const sprite_sheet* spdata_menu1 = nullptr;
    const sprite_sheet* spdata_menu2 = nullptr;
    std::array<character_parameter, 5> ch_param;
    std::array<int, 201> combo_score{};
    std::array<int, 100> firecombo_score{};
    int medal_score[4][4];
    save_data save1;
    playdata pdata;
    game_settings settings1;

    // wave progress thresholds (0 at a wave's birth, 1 at its end)
    static constexpr float WAVE_ENABLE_WPOS = 0.16f;
    static constexpr float ENABLE_ROCK_HIT = 0.16f;
    static constexpr float OCTOPUS_COIN_APP = 0.15f;
    static constexpr float ENABLE_FISH_HIT = 0.2f;
    static constexpr float AZARASHI_ENABLE_WPOS = 0.2f;
    static constexpr float HEIKE_WOMAN_START = 0.2f;
    static constexpr float ENABLE_HEIKE_HIT = 0.25f;
    static constexpr float ENABLE_UMIBOUZU_FIRE = 0.3f;
    static constexpr float WHALE_ENABLE_SPLASH1 = 0.3f;
    static constexpr float FAN_CLOSE_WPOS = 0.5f;
    static constexpr int COMBO_MAX_FRAME = 180;  // ticks a combo stays open after the last catch
    static constexpr int FADE_OUT_FRM = 50;      // displayed frames of the fade to white
    static constexpr int FADE_IN_FRM = 100;      // displayed frames of the fade back
    static constexpr int EXCLUSION_NUMBER = 99999999;
    static constexpr int SCORE_ARRAY_MAX = kw::SCORE_ARRAY_MAX;
    static constexpr int SCOREMAX = 9999;

    // Layout by the screen's aspect (height / width in pixels).
    void set_layout(int screen_width, int screen_height);
    // The screen the layout was last chosen for (a replay plays in the layout it was recorded in).
    int layout_screen_w = 0, layout_screen_h = 0;

    // Save store: "save01" in the persistent data folder, with the previous good record in
    // "save01.bak"; a record that cannot be read is moved aside as "save01.damaged-N" before
    // anything is written over it (src/core/save.cpp).
    void init_save_data();
    void data_load();
    // Answers whether the record reached the disk.
    bool data_save();

    // Notices for the player that the notice board (core/notice.h) shows and words in the
    // language of the moment; a failure to save is told once per cause in a session.
    std::vector<record_notice> notices_waiting;
    std::array<bool, RECORD_NOTICE_COUNT> notice_told{};
    std::string notice_text(record_notice n) const;

    // Geometry and easing on 32-bit floats; per is not clamped.
    static Vector3 midpos(Vector3 p1, Vector3 p2, float per);
    static float ease_in_cubic(float p1, float p2, float per);  // a square, despite the name
    static float ease_out_cubic(float p1, float p2, float per);
    static float ease_liner(float p1, float p2, float per);
    static float distance_vertex(Vector2 p1, Vector2 p2);
    static float dot_product(Vector2 v1, Vector2 v2);
    static float cross_vector(Vector2 vl, Vector2 vr);
    static float distance_dot_line(Vector2 P, Vector2 A, Vector2 B);
    static float sign_dot_and_line(Vector2 p1, Vector2 pa, Vector2 pb);
    static float posh_dot_and_line(Vector2 pp, Vector2 pa, Vector2 pb);
    static Vector2 point_between(Vector2 pa, Vector2 pb, float per);
    static Vector2 vec_component_vec(Vector2 p1, Vector2 p2);

    // Number figures ("pf_number" with sprite children, "pf_number_ui" with interface images).
    void set_pf_number(int num, bool sign, obj_ref pfnum, Color col, bool centering);
    void set_pf_number_ui(int num, obj_ref pfnum, Color col, bool centering);

    // The text for the device's language, out of the six translations.
    std::string string_localize(const translations& t) const {
        return string_localize(t.ja, t.en, t.zh_hant, t.zh_hans, t.ko, t.fr);
    }
    std::string string_localize(std::string_view japanese, std::string_view english, std::string_view ch_trad,
                                std::string_view ch_simple, std::string_view korean, std::string_view french) const;
    // A sprite of sheet 1 or 2 by exact name, or nullptr.
    const sprite* sprite_menu(int sheet, std::string_view name) const;

    // Switches the event handling of buttons and other controls.
    void input_enable(bool on);

    // The medal a score earns on a stage: "medal1" to "medal4" of sheet 1 by the stage's four
    // thresholds, or "dummy_clear" (no medal) below the first.
    const sprite* your_medal(stagename st1, int score) const;

    // Reads "settings.json" into settings1 and applies the language override; writes the file
    // with the defaults when there is none. Every value that cannot be used gets a log line
    // naming it and keeps its default.
    void settings_load();

    static constexpr const char* SAVE_FILE = "save01";
    static constexpr const char* BACKUP_FILE = "save01.bak";
    static constexpr const char* DAMAGED_PREFIX = "save01.damaged-";
    static constexpr int DAMAGED_KEPT = 3;  // the newest damaged copies kept aside
    static constexpr const char* SETTINGS_FILE = "settings.json";

private:
    void build_tables();
    template <class SetImage>
    void layout_number(int num, bool sign, obj_ref pfnum, Color col, bool centering, SetImage&& set_image);
};

// Serialises a save record in the game's XML form, and parses it back. parse answers false and
// leaves out untouched when the text is not a readable record; err names the problem.
std::string save_to_xml(const save_data& s);
bool save_from_xml(std::string_view text, save_data& out, std::string& err);

// Reads the text of settings.json over the defaults, as settings_load does with the file: every
// value that cannot be used keeps its default and adds a note (settings_load logs them in order).
// Answers false, with the defaults and one note, when the text is not a JSON object.
bool settings_from_json(const std::string& text, game_settings& out, std::vector<std::string>& notes);

}  // namespace kw
