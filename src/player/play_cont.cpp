// The play scene: its assembly, fixed-step loop, tick and teardown.
#include "player/play_cont.h"

#include "core/general.h"
#include "effects/anim_cont.h"
#include "platform/runtime.h"
#include "sound/sound.h"
#include "waves/stage_data.h"
#include "waves/wave_controler.h"

namespace kw {

play_cont::play_cont(runtime& r) : rt(r) {}

play_cont::~play_cont() {
    if (wave_cont1) {
        wave_cont1->destroy();
        if (wave_cont1->play_cont1 == this) wave_cont1->play_cont1 = nullptr;
    }
    // when the app shuts down the root scene may already be gone, and the pool with it
    if (anim_cont1 && main_controler_.alive()) anim_cont1->delete_effect_all();
}

void play_cont::created() {
    main_controler_ = rt.objects.find_root("main_controler");
    if (game_object* m = main_controler_.get()) {
        sound1 = m->get_component<sound>();
        general1 = m->get_component<general>();
        anim_cont1 = m->get_component<anim_cont>();
    }
    if (game_object* self = owner.get()) wave_cont1 = self->get_component<wave_controler>();
}

void play_cont::update(float frame_dt) {
    if (!general1 || !wave_cont1) return;
    const float step = 1.0f / static_cast<float>(general::FRAMERATE);
    time1 += frame_dt;
    // strict: exactly one tick's worth of time does not yet run a tick; never more than two per frame
    if (time1 > step) {
        framework();
        time1 -= step;
    }
    if (time1 > step) {
        framework();
        time1 -= step;
    }
}

void play_cont::framework() {
    ++general1->pdata.cnt;
    // waves, then the creatures and their hits on the surfer as the previous tick left it
    wave_cont1->framework();
}

void build_play_scene(runtime& rt, obj_ref scene_root) {
    obj_ref root = rt.objects.create("root", scene_root);
    obj_ref pc = rt.objects.create("play_controler", scene_root);
    // in this order, so that the run's teardown finds the wave field still there where the
    // components go first to last
    play_cont* run = rt.objects.add_component<play_cont>(pc, rt);
    wave_controler* waves = rt.objects.add_component<wave_controler>(pc, rt);
    rt.objects.add_component<stage_data>(pc);
    run->root = root;
    waves->root = root;
    run->created();
    waves->created();
}

}  // namespace kw
