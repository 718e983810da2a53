// The run's controller on "play_controler": the play scene's fixed-step loop and the run's tick.
// The tick runs the wave field; the surfer, the scoring and the run's flow join it in this order.
#pragma once

#include "platform/object.h"

namespace kw {

struct runtime;
class general;
class sound;
class anim_cont;
class wave_controler;

class play_cont : public behaviour {
public:
    explicit play_cont(runtime& rt);
    // The teardown of the run: the wave field's objects and every effect go with the scene.
    ~play_cont() override;

    // Scene start: finds the shared controllers on "main_controler" and the wave field on
    // "play_controler". root is set before the call.
    void created();

    void update(float frame_dt) override;  // the fixed step: at most two ticks per displayed frame
    void framework();                      // one tick of the run

    obj_ref root;  // parent of everything on the play field
    sound* sound1 = nullptr;
    general* general1 = nullptr;
    anim_cont* anim_cont1 = nullptr;
    wave_controler* wave_cont1 = nullptr;
    float time1 = 0;

    runtime& rt;

private:
    obj_ref main_controler_;  // its controllers are gone once it is
};

// Builds the play scene under scene_root: "root" (the play field) and "play_controler" with
// stage_data, wave_controler and play_cont, then starts the run and the wave field.
void build_play_scene(runtime& rt, obj_ref scene_root);

}  // namespace kw
