// The creature table: the 80 creature slots of a run with their tick, their building, their hits
// on the surfer and each family's turn. The wave field owns it, starts each wave's group in it
// and runs its tick; the creatures read their waves through wave_slots.
#pragma once

#include <array>
#include <cstdint>

#include "creatures/npc.h"
#include "creatures/wave_slots.h"
#include "platform/object.h"
#include "platform/types.h"

namespace kw {

struct runtime;
class general;
class sound;
class anim_cont;
class run_scoring;
struct sprite;

class creature_table {
public:
    explicit creature_table(runtime& rt);

    static constexpr int NPCMAX = 80;
    static constexpr int NO_PARENT = -1;
    static constexpr int W_ALOT = wave_slots::W_ALOT;
    static constexpr float UMIBOUZU_DISP_SCALE = 0.8f;
    static constexpr int UMIBOUZU_FIRE_MAX = 5;
    static constexpr int SQUIRTING_TIME = 90;
    static constexpr int SQUIRTING_INTERVAL = 150;

    // Scene start: the shared controllers, the run's scoring where the catches count, the waves
    // the creatures ride and the play field's root they are drawn under; the fixed spots and frame
    // tables; every slot empty.
    void setup(general& g, sound* s, anim_cont& a, run_scoring* sc, const wave_slots& w, obj_ref field_root);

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

    obj_ref root;  // the play field's root: every creature object hangs under it
    general* general1 = nullptr;
    sound* sound1 = nullptr;
    anim_cont* anim_cont1 = nullptr;
    run_scoring* scoring = nullptr;  // where the catches count
    const wave_slots* waves = nullptr;

    runtime& rt;

private:
    // ---- building: each family's builder (in its file) and what they share ----
    void form_fish(int n, int32_t point);
    void form_fan(int n, int32_t point);
    void form_whale(int n, int32_t point);
    void form_boat(int n, int32_t point);
    void form_heike(int n, int32_t point);
    void form_umibouzu(int n, int32_t point);
    void form_archo(int n, int32_t point);
    // A fish or a ghost: hidden at the origin, RISER_START_DY under its point, until a delay of
    // 1..59 ticks has run once its wave is deep enough.
    void form_riser(int n, int32_t point, const char* template_name);
    // The generic one-sprite template showing image under root; null when it cannot be made.
    game_object* sprite_object(const sprite* image);
    game_object* template_object(const char* name);
    const sprite* sheet1(const char* name) const;
    // g, when there is one, becomes creature n's main object.
    game_object* keep(int n, game_object* g);

    static constexpr float RISER_START_DY = -88;
    static constexpr Vector3 OFF_SCREEN{-200, -200, 100};
    static constexpr Vector3 HIDDEN_BELOW{0, -2000, 100};
    // The skeletons of fans, rocks, feathers and the archer are laid out in 1/100 world units,
    // the fires' in 1/80.
    static constexpr float FAN_TEMPLATE_SCALE = 100;
    static constexpr float FIRE_TEMPLATE_SCALE = 80;
};

}  // namespace kw
