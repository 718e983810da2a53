// The root controller on "main_controler": turns displayed frames into fixed 1/60 s ticks,
// reads the touch controls, advances the effect pool, switches between the title and play
// scenes, draws the white fade and reacts to the back key and to the background.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/object.h"

namespace kw {

struct runtime;
class general;
class anim_cont;
class key_controls;
class replay_desk;

class main_cont : public behaviour {
public:
    explicit main_cont(runtime& rt);

    // Finds general and the effect pool, asks for vsync and 60 frames per second, sizes the
    // root camera and enters the title mode.
    void created(general& g, anim_cont& a, obj_ref mask);

    void update(float frame_dt) override;  // fixed step, fade, back key
    void on_background(bool paused) override;

    void framework();  // one tick
    void fade_step();  // one displayed frame of the fade
    // One displayed frame of the white curtain over a run that is still being built.
    void curtain_step();

    // Touch controls (read once per tick, first thing in the tick).
    void touch_input();
    void touch_reset();

    obj_ref mask_fade;
    general* general1 = nullptr;
    anim_cont* anim_cont1 = nullptr;
    int modecnt = 0;
    float time1 = 0;

    // Root ticks run since start; the simulator's trace numbers its lines with it.
    int64_t tick_count = 0;
    // The curtain: held while a run is asked for or being built, then lifting; its opacity (0..1).
    bool curtain_held = false;
    float curtain = 0;
    // The keys and the pad, read in every tick right after the touches (src/controls).
    key_controls* controls1 = nullptr;
    // Records every run and feeds a replay's input (src/replay); may be null.
    replay_desk* replays1 = nullptr;
    // Called at the start and at the end of every root tick (the simulator feeds its scripted
    // input and writes its trace here).
    std::function<void()> before_tick;
    std::function<void()> after_tick;

    runtime& rt;
};

}  // namespace kw
