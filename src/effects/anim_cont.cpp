// Effect pool: spawning and deletion. (being written)
#include "effects/anim_cont.h"

#include "core/general.h"
#include "platform/runtime.h"

namespace kw {

const char* name_of(efftype t) {
    static const char* const names[EFFTYPE_COUNT] = {
        "NONE", "SPLASH1", "SPLASH_BOARD", "SPLASH_JUMP1", "SPLASH_JUMP2", "SPLASH_EXP", "SPLASH_CHAKUSUI",
        "SPLASH_WHALE1", "SPLASH_WHALE2", "SPLASH_WHALE3", "SPLASH_ROCK1", "SPLASH_ROCK2", "SPLASH_FISH",
        "SHINE_S1", "SHINE_S2", "SHINE_S3", "SHINE_COIN", "WING", "FISH1_GET", "COIN_GET", "FIRE_GET",
        "FIRE_MINI", "FIRE_UMIBOUZU_DEATH", "POINT_PLAY", "POINT_COMBO", "POINT_RESULT", "COMBO_NUMBER",
        "CHIDORI", "TSURU", "ARROW", "KAMINARI", "BOAT_HAT0", "BOAT_HAT1", "BOAT_HAT2", "ROCK_HIT", "FAN_DARK",
        "OIWA_BREAK", "OIWA_DEBRIS", "TUTORIAL_LOWER_LIMIT", "CLOUD1", "CLOUD2", "SMOKE", "MENU_CLOUD",
        "COMPLETE", "DEBUG_DOT"};
    int i = static_cast<int>(t);
    return (i >= 0 && i < EFFTYPE_COUNT) ? names[i] : "NONE";
}

anim_cont::anim_cont(runtime& r) : rt(r) {}

void anim_cont::setup(general& g, obj_ref r) {
    general1 = &g;
    root = r;
    end_num = 0;
    for (auto& e : effdata) e = effect{};
}

void anim_cont::effect_set(efftype, Vector3, float, float, float, int32_t, obj_ref) {}
void anim_cont::anim_update() {}
void anim_cont::delete_effect_num(int) {}
void anim_cont::delete_effect_type(efftype) {}
void anim_cont::delete_effect_same_parent(int32_t) {}
void anim_cont::delete_effect_all() {}
int32_t anim_cont::count_effect_type(efftype) const { return 0; }
void anim_cont::effdata_set_sprite(int, Vector3, obj_ref) {}

}  // namespace kw
