// The wave field controller on "play_controler". Its wave half: the 12 wave slots, the start of
// each wave from the stage's sequence, the scroll speed, every wave's life from progress 0 to 1,
// and the geometric queries the surfer and the creatures ask about waves. Its creature half
// (the creature slots and their tick) lives with the creatures.
#pragma once

#include <array>
#include <cstdint>

#include "creatures/npc.h"
#include "platform/object.h"
#include "platform/types.h"
#include "waves/stage_data.h"

namespace kw {

struct runtime;
class general;
class sound;
class anim_cont;
class play_cont;
class wave_draw1;

// One wave slot.
struct wave_info {
    int32_t num = 0;      // serial number of the wave in this run; -1 once it has ended
    int32_t type = 0;     // mesh kind of its pattern
    bool active = false;  // the slot holds a live wave
    float flip = 0;       // +1 or -1: mirroring of the wave object
    float wpos = 0;       // progress: 0 at the start, 1 at the end of its life
    float base_y = 0;     // base line height in the play field root's space
    obj_ref waveobj;      // made once from "pf_wave", reused by every wave of the slot
};

class wave_controler : public component {
public:
    explicit wave_controler(runtime& rt);
    ~wave_controler() override;

    // Scene start: links, the key points of a wave's life, the 12 slots and their objects under
    // root, the opening waves. root is set before the call.
    void created();

    void setup();                           // counters reset, opening waves
    void framework();                       // one tick of the wave field
    float wave_start(float point_start);    // answers the pattern's next_interval
    void set_scroll_speed();
    void wave_end(int n);
    void destroy();                         // the scene's teardown
    void all_wave_stop();

    // ---- queries (wave_queries.cpp) ----
    int32_t wave_array_number(int32_t wave_num) const;
    Vector2 search_near_point(Vector2 p1, int32_t wavenum) const;
    bool judge_point_in_wave(Vector2 p1, int n) const;
    bool judge_point_on_wave(Vector2 p1, int n) const;
    void wave_number_ride();
    bool ride_down_wave();
    float base_y_player_on() const;
    void renew_wave_data_player_on();
    Vector3 set_pos_on_wave() const;
    float wave_z() const;

    // ---- the creature half (src/creatures) ----
    static constexpr int NPCMAX = 80;
    static constexpr int NO_PARENT = -1;
    static constexpr float UMIBOUZU_DISP_SCALE = 0.8f;
    static constexpr int UMIBOUZU_FIRE_MAX = 5;
    static constexpr int SQUIRTING_TIME = 90;
    static constexpr int SQUIRTING_INTERVAL = 150;

    // Spawns the creature group of a wave pattern on wave slot w_array_num, wave number wnum.
    void npc_form(npcset group, int32_t w_array_num, int32_t wnum);
    // Claims the lowest free slot and builds one creature of a kind; dropped silently when the
    // table is full or the run is at its result.
    void npc_form(npctype type, int32_t w_array_num, int32_t wnum, int32_t point, int32_t parent_npc_number);
    void npc_move();  // the creature tick
    void npc_obj_delete(int n);
    // Every creature gone with its objects (the scene's teardown).
    void npc_clear();

    // Placement on a creature's own wave (slot wave_array_num): the anchor surface point, the point
    // at a fraction 0 <= d < 1 along the wave, the slope in degrees of segment k, the base line
    // and the wave object's depth. A wave without a mesh answers the origin, 0 and 0.
    Vector2 npc_anchor(int n) const;
    Vector2 npc_fraction_point(int n, float d) const;
    float npc_slope_angle(int n, int k) const;
    float npc_base_y(int n) const;
    float npc_wave_z(int n) const;
    // The creature's wave slot is no longer active (bound kinds remove themselves on that turn).
    bool npc_wave_gone(int n) const;
    // The turn of a creature bound to its wave starts here: its display object, or null when
    // it has none or its wave has ended (it is removed then, in its own turn).
    game_object* npc_bound_turn(int n);
    float npc_wave_wpos(int n) const;
    // In-place change of kind: the tick counter restarts.
    void npc_change(int n, npctype t);
    // The creature's main object's local position (the origin without one).
    Vector3 npc_pos(int n) const;

    // ---- hit tests and obstacle queries (npc_collision.cpp) ----
    bool circle_collision(Vector3 pos, float hitradius) const;
    bool npc_circle_collision(int n, float dx, float dy, float hitradius) const;
    bool coin_collision(int n, float dx, float dy);
    void fish1_collision(int n);
    bool search_same_onwave(int n) const;
    bool boat_man_collision(int n);
    void whale_splash_hit_check(int i);
    // Serial number of the wave whose obstacle box holds the surfer, or EXCLUSION_NUMBER.
    int32_t octopus_collision();
    int32_t rock_collision(bool effecton);
    int32_t umibouzu_collision();

    // ---- each family's turn, by kind (one file per family) ----
    void npc_turn_fish(int i);      // FISH1, OCTOPUS, OCT_FISH, FISH_FLYING_FORM, FISH_FLYING
    void npc_turn_fan(int i);       // FAN*, FAN_ENDLESS*, OIWA*, WING*
    void npc_turn_whale(int i);     // WHALE_*, ROCK_DOUBLE, ROCK_CHIDORI*
    void npc_turn_boat(int i);      // BOAT_MAN*, AZARASHI*
    void npc_turn_heike(int i);     // HEIKE, HEIKE_WOMAN, FIRE_ENDLESS, FIRE
    void npc_turn_umibouzu(int i);  // UMIBOUZU, UMIBOUZU_DEATH, UMIBOUZU_FIRE
    void npc_turn_archo(int i);     // ARCHO1..3
    void umibouzu_damage(int n);

    std::array<npc_info, NPCMAX> npc{};
    // Wing-beat frames of the plover (sheet 1).
    std::array<const char*, 8> image_chidori{};
    std::array<Vector2, 12> umibouzu_fire_pos{};
    std::array<Vector3, 7> wing_set_pos{};
    std::array<Vector3, 5> fan_first_pos{};

    obj_ref root;
    general* general1 = nullptr;
    sound* sound1 = nullptr;
    anim_cont* anim_cont1 = nullptr;
    stage_data* stage_data1 = nullptr;
    play_cont* play_cont1 = nullptr;

    static constexpr int W_ALOT = 12;
    std::array<wave_info, W_ALOT> waved{};
    // y: base line height, z: drawing depth at progress 0, 0.25, 0.5, 0.75 and 1
    std::array<Vector3, 5> linepos{};
    float nextwave_cnt = 0;
    float wave_flip = 1;
    float speed_now = 0;
    int32_t wave_count = 0;
    int32_t wave_table_count = 0;

    // The mesh component of each slot's wave object, found once when the slot is made.
    std::array<wave_draw1*, W_ALOT> wave_draw{};

    // Ridden-wave progress after which the tutorial brings the field to rest.
    static constexpr float TUTORIAL_STOP_WPOS = 0.45f;
    // Scroll speed the field relaxes to once the surfer is lost, progress units per tick.
    static constexpr float SPEED_AFTER_LOST = 5e-4f;

    runtime& rt;

private:
    float base_line(float w) const;
};

}  // namespace kw
