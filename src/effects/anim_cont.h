// The effect pool on "main_controler": 240 slots of short-lived splashes, sparkles, figures and birds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "platform/object.h"
#include "platform/types.h"

namespace kw {

struct runtime;
class general;
class prefs_store;

enum class efftype : int32_t {
    NONE = 0, SPLASH1 = 1, SPLASH_BOARD = 2, SPLASH_JUMP1 = 3, SPLASH_JUMP2 = 4, SPLASH_EXP = 5,
    SPLASH_CHAKUSUI = 6, SPLASH_WHALE1 = 7, SPLASH_WHALE2 = 8, SPLASH_WHALE3 = 9, SPLASH_ROCK1 = 10,
    SPLASH_ROCK2 = 11, SPLASH_FISH = 12, SHINE_S1 = 13, SHINE_S2 = 14, SHINE_S3 = 15, SHINE_COIN = 16,
    WING = 17, FISH1_GET = 18, COIN_GET = 19, FIRE_GET = 20, FIRE_MINI = 21, FIRE_UMIBOUZU_DEATH = 22,
    POINT_PLAY = 23, POINT_COMBO = 24, POINT_RESULT = 25, COMBO_NUMBER = 26, CHIDORI = 27, TSURU = 28,
    ARROW = 29, KAMINARI = 30, BOAT_HAT0 = 31, BOAT_HAT1 = 32, BOAT_HAT2 = 33, ROCK_HIT = 34, FAN_DARK = 35,
    OIWA_BREAK = 36, OIWA_DEBRIS = 37, TUTORIAL_LOWER_LIMIT = 38, CLOUD1 = 39, CLOUD2 = 40, SMOKE = 41,
    MENU_CLOUD = 42, COMPLETE = 43, DEBUG_DOT = 44,
};
inline constexpr int EFFTYPE_COUNT = 45;
const char* name_of(efftype t);

// One pool slot.
struct effect {
    efftype type = efftype::NONE;
    int32_t cnt = 0;        // ticks since spawn; the first update sees 1
    float time = 0;         // seconds since spawn
    float flip = 1;         // +1 or -1
    float scale = 1;        // the kind's working scale
    float angle = 0;        // spin rate or start angle
    Vector3 pos{};          // orbit centre (FIRE_MINI)
    Vector2 speed{};        // world units per tick
    int32_t prm1 = 0;       // kind-specific integer
    obj_ref obj;            // the effect's display object, owned by the slot
    sprite_renderer* render = nullptr;  // obj's renderer (shared sprite template kinds only)
    obj_ref transf;         // the transform: the same object as obj
    int32_t parent_gameobject_id = 0;   // identity of the parent (shared sprite template kinds only)
};

// One request for an effect, by field name, e.g. effect_def{.type = efftype::SMOKE, .pos1 = p, .rotate1 = 90}.
struct effect_def {
    efftype type = efftype::NONE;
    Vector3 pos1{};        // where it starts, local to the parent (world units); x must lie on the screen
    float flip = 1;        // +1, or -1 to mirror it left-right
    float scale1 = 1;      // the caller's size factor for the kinds that take one
    float rotate1 = 0;     // degrees; SPLASH1 reads it as the splash strength instead
    int32_t prm1 = 0;      // kind-specific: a picture index, a score or a combo count
    std::optional<obj_ref> parent;  // not given: the pool's root
};

class anim_cont : public component {
public:
    explicit anim_cont(runtime& rt);

    // Links to general and loads "pf_sprite"; clears the pool. Called when the root scene starts.
    void setup(general& g, obj_ref root);

    // Spawns one effect as the definition asks; a full pool drops it with a log line.
    void effect_set(const effect_def& d);

    void anim_update();
    void delete_effect_num(int n);
    void delete_effect_type(efftype type);
    void delete_effect_same_parent(int32_t id);
    void delete_effect_all();
    int32_t count_effect_type(efftype type) const;

    static constexpr int EFFECT_MAX = 240;
    // Skeleton effect objects built so far (the rest were spares taken again).
    int64_t template_objects_built = 0;
    static constexpr float RADIAN = 0.017453292f;

    // The picture lists the kinds choose from (their rows in effect_kinds.h say by what).
    static constexpr const char* image_spl_board[5] = {"image/splash_a1", "image/splash_a2", "image/splash_a3",
                                                       "image/splash_a4", "image/splash_a5"};
    static constexpr const char* image_spl_jump1[5] = {"image/splash_b0", "image/splash_b1", "image/splash_b2",
                                                       "image/splash_b3", "image/splash_b4"};
    static constexpr const char* image_spl_jump2[4] = {"image/splash_c1", "image/splash_c2", "image/splash_c3",
                                                       "image/splash_c4"};
    static constexpr const char* image_spl_dot[3] = {"eff_spl1", "eff_spl2", "eff_spl3"};
    static constexpr const char* image_cloud[8] = {"cloud1", "cloud2", "cloud3", "cloud4",
                                                   "cloud5", "cloud6", "cloud7", "cloud8"};
    static constexpr const char* image_whale_sp[4] = {"whale_sp1", "whale_sp2", "whale_sp3", "whale_sp4"};
    static constexpr const char* image_chidori[8] = {"chidori1", "chidori1", "chidori1", "chidori1",
                                                     "chidori2", "chidori2", "chidori3", "chidori3"};
    static constexpr const char* image_oiwa_break[3] = {"oiwa_break4", "oiwa_break5", "oiwa_break6"};
    static constexpr const char* image_oiwa_debris[3] = {"oiwa_break1", "oiwa_break2", "oiwa_break3"};

    obj_ref root;  // default parent of effects spawned without one
    general* general1 = nullptr;
    // The player's preferences (on the same root): reduced motion picks the kinds' gentle tracks.
    const prefs_store* prefs1 = nullptr;
    const char* pf_sprite = "pf_sprite";
    std::array<effect, EFFECT_MAX> effdata{};
    int32_t end_num = 0;

    runtime& rt;

private:
    void effdata_set_sprite(int n, Vector3 pos1, obj_ref parent);

    // Spawning (effect_spawn.cpp): builds slot n as its kind's row says, once the shared fields are set.
    void spawn_kind(int n, Vector3 pos1, float rotate1, obj_ref parent);
    // Instantiates a template kind's object under parent at pos1; nullptr when it could not be built.
    game_object* template_set(int n, const char* name, Vector3 pos1, obj_ref parent);
    const sprite* sheet_sprite(const char* name) const;
    // Whether prm1 picks an existing picture for the kinds that index a name array with it.
    bool prm1_in_range(efftype type, int32_t prm1) const;

    // The eight CHIDORI frames, resolved once so the tick does no name lookups.
    const sprite* chidori_frames_[8] = {};

    // Skeleton template objects of ended effects, kept hidden under the pool's own object and
    // handed to the next effect of the same template, so steady play builds no objects for them.
    struct spare_object {
        const char* name = nullptr;  // the template's name (the kind tables' own strings)
        obj_ref obj;
        Vector3 scale{1, 1, 1}, rotation{};  // the template's own, put back on reuse
    };
    std::array<spare_object, EFFECT_MAX> spares_{};
    int spare_count_ = 0;
    std::array<spare_object, EFFECT_MAX> slot_template_{};  // per slot: what its object came from
    obj_ref spare_holder_;
    void keep_spare(int n);
};

}  // namespace kw
