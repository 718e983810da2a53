// The game's shared records and enumerations: modes, stages, surfer states, score counters,
// the character table's record, the save record and the play record.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/object.h"
#include "platform/types.h"

namespace kw {

enum class playmode : int32_t { NONE = 0, TITLE = 1, PLAY1 = 2 };

// Stage order of the title carousel and of every per-stage array.
enum stagename : int32_t { kanagawa = 0, moonlight = 1, redfuji = 2, night = 3 };
inline constexpr int STAGE_COUNT = 4;

enum class layout_type : int32_t { NORMAL = 0, VERTICAL = 1 };

enum class player_status : int32_t {
    NONE = 0,
    START = 1,           // not yet placed; placed on the first wave at the 8th tick
    ONWAVE = 2,          // riding a wave surface
    JUMPUP_EFF_ON = 3,   // thrown off the crest, with spray
    JUMPUP_EFF_OFF = 4,  // thrown off the crest or rising, without spray
    JUMP_SHORT = 5,      // short jump from an upward flick
    AIRDOWN = 6,         // falling towards the wave to be ridden
    RESULT = 7,          // run over, result shown
    FADEOUT = 9,         // leaving the play scene
};

// Index into pdata.score.
enum score_genre : int32_t {
    SCORE_TOTAL = 0,
    COUNT_WAVE = 1,
    COUNT_FISH = 2,
    COUNT_FAN = 3,
    COUNT_CHIDORI = 4,
    COUNT_AZARASHI = 5,
    COUNT_OCT_FISH = 6,
    COUNT_FISHFLYING = 7,
    COUNT_HAT = 8,
    COUNT_ROCK = 9,
    COUNT_WING = 10,
    COUNT_HEIKE = 11,
    COUNT_UMIBOUZUFIRE = 12,
    COUNT_ARROW = 13,
    COUNT_KAMINARI = 14,
    COUNT_OIWA = 15,
    COUNT_ARCHO = 16,
    COUNT_WOMAN = 17,
    COUNT_COMBOMAX = 18,
    COUNT_BONUSMAX = 19,
};

// The sound effects; also the index into the sound table.
enum class se_name : int32_t {
    DUMMY = 0, HOWTO = 1, BTN2 = 2, BTN3 = 3, BTN4 = 4, WING = 5, CHANGE = 6, COIN = 7, WAVE1 = 8, WAVE2 = 9,
    VOICE_MAN1 = 10, BONUS = 11, WAVE3 = 12, FISH1 = 13, WHALE = 14, CHIDORI = 15, BONUS1 = 16, BONUS2 = 17,
    BONUS3 = 18, VOICE_WOM1 = 19, VOICE_FROG1 = 20, TSURU = 21, AZARASHI = 22, VOICE_GOR1 = 23, RAINBOW = 24,
    HEIKE1 = 25, UMIBOUZU = 26, HEIKE2 = 27, ARROW = 28, KAMINARI = 29, OIWA = 30, ROCKHIT = 31, ARCHO = 32,
    WIND = 33, BOMB = 34, WATER_DOBON = 35, UNUSED36 = 36, SETTIG_MUSIC = 37, CAT1 = 38, CAT2 = 39,
    VOICE_MAN2 = 40, VOICE_WOM2 = 41, VOICE_FROG2 = 42, VOICE_GOR2 = 43,
};

// The handling of one playable character.
struct character_parameter {
    const char* pf_name;  // template of the character's skeletal animation
    float radius;         // collision radius around the hit point
    float max_speed;      // bound of the velocity's length, units per tick
    float gravity;        // subtracted from the vertical speed every tick
    float accel;          // steering strength while riding
    float decay_x;        // factor on the horizontal speed every tick
    bool flip_disp;       // one mirrored set of animations (true) or left and right sets (false)
    bool short_turn;      // somersaults in a short jump
    float hit_dy;         // hit point offset along the body's local downward axis
    float eff_scale;      // landing splash scale
    float whale_upy;      // added to the vertical speed when a whale's splash lifts the surfer
    se_name se1, se2;     // the two voice sounds
};

// What survives between launches.
struct save_data {
    int volume_se = 3;
    int volume_bgm = 3;
    int character = 0;
    int menu_pic = 4;
    std::array<int, 16> hiscore{};
    std::array<int, 16> play_count{};
    std::array<bool, 16> check_howto{};
    bool review_dialog = false;
    bool operator==(const save_data&) const = default;
};

inline constexpr int SCORE_ARRAY_MAX = 50;

// The state of the current mode and run. Each scene resets the fields it owns when it starts.
struct playdata {
    layout_type layout1 = layout_type::NORMAL;
    playmode mode_now = playmode::NONE;
    playmode mode_next = playmode::NONE;
    stagename stage = kanagawa;
    int cnt = 0;
    int cnt_sc_start = 0;
    Vector3 ch_pos{};
    Vector3 ch_spd{};
    Vector3 ch_pos_sub{};
    Vector3 ch_spd_sub{};
    float ch_flip = 1;
    float ch_angle = 0;
    int ride_num = 0;
    int ride_num_last = 0;
    Vector3 ch_hit_pos{};
    int wave_sound_wait = 0;
    bool ch_live = false;
    int oneshot_animation_cnt = 0;
    bool whale_water_hit = false;
    int fan_get_count_in_jump = 0;
    int touch_ban_frame = 0;
    int touch_alot = 0;
    std::array<Vector2, 5> touch_pos_now{};
    Vector2 touch_pos_analog_origin{};
    int analog_release_frame = 0;
    int player_flip_diplay_frame = 0;
    int cont_lr = 0;
    float cont_lr_analog = 0;
    bool cont_up = false;
    int cont_up_cnt = 0;
    bool cont_down = false;
    int cont_down_cnt = 0;
    player_status pstatus = player_status::NONE;
    std::array<int, SCORE_ARRAY_MAX> score{};
    bool flg_new_record = false;
    int fan_endless_point = 0;
    int wing_endless_point = 0;
    bool flg_pause = false;
    bool flg_fade = false;
    float fade_alpha = 0;
    Color splash_color = WHITE;
    bool during_tutorial = false;
    bool enable_short_jump = false;
    Color menu_back_color = WHITE;
    bool enable_combo = false;
    int combo_count = 0;
    int combo_frame = 0;
    bool disp_combo_point = false;
    int fire_stock = 0;
    obj_ref wave_dummy_obj;
};

// Enumerator names, as the development log and the simulator trace write them.
const char* name_of(playmode m);
const char* name_of(stagename s);
const char* name_of(layout_type l);
const char* name_of(player_status p);
const char* name_of(se_name s);
// Parses a stage name; answers false for anything else.
bool stage_from_name(const std::string& s, stagename& out);

}  // namespace kw
