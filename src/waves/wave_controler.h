// The wave field controller on "play_controler": the 12 wave slots, the start of each wave from
// the stage's sequence with its group of creatures, the scroll speed, every wave's life from
// progress 0 to 1, and the geometric queries the surfer asks about waves. It owns the creature
// table and runs its tick after the waves'; the creatures see the slots through wave_slots.
#pragma once

#include <array>
#include <cstdint>

#include "core/root_controllers.h"
#include "creatures/creature_table.h"
#include "creatures/wave_slots.h"
#include "platform/object.h"
#include "platform/types.h"
#include "waves/stage_data.h"

namespace kw {

struct runtime;
class general;
class sound;
class anim_cont;
class wave_draw1;
class run_scoring;

// One wave slot.
struct wave_info {
    int32_t num = 0;      // serial number of the wave in this run; -1 once it has ended
    int32_t type = 0;     // its pattern's wave_kind
    bool active = false;  // the slot holds a live wave
    float flip = 0;       // +1 or -1: mirroring of the wave object
    float wpos = 0;       // progress: 0 at the start, 1 at the end of its life
    float base_y = 0;     // base line height in the play field root's space
    obj_ref waveobj;      // made once from "pf_wave", reused by every wave of the slot
};

class wave_controler : public component, public wave_slots {
public:
    explicit wave_controler(runtime& rt);

    // Scene start: the root's controllers, the stage tables and the run's scoring (where the
    // creatures' catches count), the key points of a wave's life, the 12 slots and their objects
    // under root, the opening waves. root is set before the call.
    void created(const root_controllers& c, stage_data& stages, run_scoring& scoring);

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

    // The creatures that ride the waves.
    creature_table creatures;

    obj_ref root;
    general* general1 = nullptr;
    sound* sound1 = nullptr;
    anim_cont* anim_cont1 = nullptr;
    stage_data* stage_data1 = nullptr;

    std::array<wave_info, W_ALOT> waved{};
    // y: base line height, z: drawing depth at progress 0, 0.25, 0.5, 0.75 and 1
    std::array<Vector3, 5> linepos{};
    float nextwave_cnt = 0;
    float wave_flip = 1;
    float speed_now = 0;
    // The player's game speed as a share of the stage's scroll speed (1, 0.85 or 0.7).
    float speed_scale = 1;
    int32_t wave_count = 0;
    int32_t wave_table_count = 0;

    // The mesh component of each slot's wave object, found once when the slot is made.
    std::array<wave_draw1*, W_ALOT> wave_draw{};

    // Ridden-wave progress after which the tutorial brings the field to rest.
    static constexpr float TUTORIAL_STOP_WPOS = 0.45f;
    // Scroll speed the field relaxes to once the surfer is lost, progress units per tick.
    static constexpr float SPEED_AFTER_LOST = 5e-4f;

    runtime& rt;

    // ---- the slots as the creatures see them ----
    bool slot_active(int s) const override { return waved[s].active; }
    int32_t slot_num(int s) const override { return waved[s].num; }
    float slot_wpos(int s) const override { return waved[s].wpos; }
    float slot_base_y(int s) const override { return waved[s].base_y; }
    float slot_flip(int s) const override { return waved[s].flip; }
    const game_object* slot_object(int s) const override { return waved[s].waveobj.get(); }
    const std::vector<Vector2>* slot_surface(int s) const override;
    obj_ref slot_rider_parent(int s, obj_ref otherwise) const override;

private:
    float base_line(float w) const;
};

}  // namespace kw
