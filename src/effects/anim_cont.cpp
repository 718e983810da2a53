// The effect pool's set-up, deletion and count by kind; spawning and each tick have files of their own.
#include "effects/anim_cont.h"

#include "core/general.h"
#include "core/prefs.h"
#include "effects/effect_kinds.h"
#include "platform/runtime.h"

namespace kw {

const char* name_of(efftype t) {
    int i = static_cast<int>(t);
    return (i >= 0 && i < EFFTYPE_COUNT) ? fx::KINDS[i].name : "NONE";
}

anim_cont::anim_cont(runtime& r) : rt(r) {}

void anim_cont::setup(general& g, obj_ref r) {
    general1 = &g;
    root = r;
    if (game_object* o = r.get()) prefs1 = o->get_component<prefs_store>();
    end_num = 0;
    for (auto& e : effdata) e = effect{};
    // the hidden home of the spare skeleton objects, on the pool's own object so it outlives scenes
    for (int k = 0; k < spare_count_; ++k) rt.objects.destroy(spares_[k].obj);
    spares_ = {};
    spare_count_ = 0;
    slot_template_ = {};
    rt.objects.destroy(spare_holder_);
    spare_holder_ = rt.objects.create("effect_spares", owner);
    if (game_object* h = spare_holder_.get()) h->active = false;
    for (int k = 0; k < 8; ++k) chidori_frames_[k] = general1->sprite_menu(1, image_chidori[k]);
}

// ---- deletion ---------------------------------------------------------------------------

void anim_cont::delete_effect_num(int n) {
    if (n < 0 || n >= EFFECT_MAX) return;
    effect& e = effdata[n];
    e.type = efftype::NONE;
    keep_spare(n);
    // a handle to an object that already went with its parent answers nullptr and is left alone
    rt.objects.destroy(e.obj);
    e.render = nullptr;
}

void anim_cont::keep_spare(int n) {
    spare_object& t = slot_template_[n];
    effect& e = effdata[n];
    if (t.name && t.obj == e.obj && e.obj.alive() && spare_holder_.alive() && spare_count_ < EFFECT_MAX) {
        e.obj->active = false;
        rt.objects.set_parent(e.obj, spare_holder_);
        spares_[spare_count_++] = t;
        e.obj = {};
        e.transf = {};
    }
    t = spare_object{};
}

void anim_cont::delete_effect_type(efftype type) {
    for (int i = 0; i <= end_num; ++i)
        if (effdata[i].type == type) delete_effect_num(i);
}

void anim_cont::delete_effect_same_parent(int32_t id) {
    // 0 is no object's identity: it is what template kinds and slots never given a parent carry,
    // and a caller holding an empty handle must not sweep those away with it.
    if (id == 0) return;
    for (int i = 0; i <= end_num; ++i)
        if (effdata[i].parent_gameobject_id == id) delete_effect_num(i);
}

void anim_cont::delete_effect_all() {
    for (int i = 0; i <= end_num; ++i)
        if (effdata[i].type != efftype::NONE) delete_effect_num(i);
}

int32_t anim_cont::count_effect_type(efftype type) const {
    int32_t n = 0;
    for (int i = 0; i <= end_num; ++i)
        if (effdata[i].type == type) ++n;
    return n;
}

}  // namespace kw
