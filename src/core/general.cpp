// The global game object: tables, layout, sprite sheets and the start-up of the save record.
#include "core/general.h"

#include "platform/runtime.h"

namespace kw {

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
    init_save_data();
    data_load();
}

void general::build_tables() {
    static constexpr int first[56] = {0,   1,   3,   5,   8,   12,  16,  20,  25,  30,  35,  40,  46,  52,
                                      58,  64,  70,  77,  84,  91,  98,  105, 112, 120, 128, 136, 144, 153,
                                      162, 171, 180, 190, 200, 215, 230, 250, 270, 295, 320, 350, 380, 415,
                                      450, 490, 530, 575, 620, 670, 725, 785, 850, 920, 1000, 1090, 1190, 1300};
    for (int i = 0; i <= 200; ++i) {
        if (i <= 55) combo_score[i] = first[i];
        else if (i <= 141) combo_score[i] = 1300 + 100 * (i - 55);
        else combo_score[i] = 9999;
    }
    for (int n = 0; n < 100; ++n) firecombo_score[n] = n <= 2 ? n : n * (n + 1) / 2 - 3;
}

void general::set_layout(int screen_width, int screen_height) {
    float aspect = static_cast<float>(screen_height) / static_cast<float>(screen_width);
    if (aspect < 1.78f) {
        pdata.layout1 = layout_type::NORMAL;
        CAMERA_HEIGHT = 568;
        panel_quit_pos = {0, 464, 0};
    } else {
        pdata.layout1 = layout_type::VERTICAL;
        CAMERA_HEIGHT = aspect * 568 / 1.775f;
        panel_quit_pos = {0, CAMERA_HEIGHT - 208, 0};
    }
    if (aspect < 1.334f) {
        PLAYER_LIMITX = 384;
        ENEMY_LIMIT_X = 0.12f;
        AZARASHI_MOVE_LIMIT = 0.2f;
        SC_WIDTH = 852;
    } else {
        PLAYER_LIMITX = 320;
        ENEMY_LIMIT_X = 0.22f;
        AZARASHI_MOVE_LIMIT = 0.3f;
        SC_WIDTH = 640;
    }
    score_disp_pos = {0, panel_quit_pos.y, 0};
    combo_disp_pos = {SC_WIDTH * 0.5f - 96, panel_quit_pos.y, 0};
    WAVE_DX = WAVE_WIDTH / static_cast<float>(DIVISON);
}

void general::input_enable(bool on) { rt.ui.input_enabled = on; }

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
        default: return std::string(english);
    }
}

const sprite* general::sprite_menu(int sheet, std::string_view name) const {
    const sprite_sheet* sh = sheet == 1 ? spdata_menu1 : sheet == 2 ? spdata_menu2 : nullptr;
    if (!sh) return nullptr;
    for (const sprite& s : sh->sprites)
        if (s.name == name) return &s;
    return nullptr;
}

// ---- number figures -----------------------------------------------------------------

template <class SetImage>
void general::layout_number(int num, bool sign, obj_ref pfnum, Color col, bool centering, SetImage&& set_image) {
    static const char* const child_names[4] = {"num0", "num1", "num2", "num3"};
    static const char* const digit_names[10] = {"num0", "num1", "num2", "num3", "num4",
                                                "num5", "num6", "num7", "num8", "num9"};
    if (!pfnum.alive()) return;
    if (num < 0) num = 0;
    obj_ref child[4];
    for (int i = 0; i < 4; ++i) child[i] = rt.objects.find_child(pfnum, child_names[i]);
    int digits[4] = {num % 10, (num / 10) % 10, (num / 100) % 10, (num / 1000) % 10};
    int shown = num < 10 ? 1 : num < 100 ? 2 : num < 1000 ? 3 : 4;
    float c = 0;
    if (!centering) c = shown == 2 ? -36.f : shown == 3 ? -72.f : shown == 4 ? -108.f : 0.f;
    float x[4] = {0, 0, 0, 0};
    float plus_x = 0;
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
        g->active = on;
        if (!on) continue;
        set_image(*g, sprite_menu(1, digit_names[digits[i]]), col);
        g->local_position = {x[i], 0, 0};
    }
    if (sign && shown < 4) {
        if (game_object* g = child[3].get()) {
            g->active = true;
            set_image(*g, sprite_menu(1, "num_plus"), col);
            g->local_position = {plus_x, 0, 0};
        }
    }
}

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
