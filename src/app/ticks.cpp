// The tick hooks and the frame loop to a tick count.
#include "app/ticks.h"

#include "app/watch.h"

#include "core/general.h"
#include "loop/app.h"
#include "loop/main_cont.h"
#include "platform/runtime.h"
#include "replay/replay.h"
#include "waves/wave_controler.h"

namespace kw {

// The wave_controler is looked up again on each call, and decide gets null while the play scene
// has no play_controler. a.gen is dereferenced unchecked, so it must be set.
void bot_finger(runtime& rt, const app& a, autopilot& bot, headless_finger& finger) {
    const game_object* pc = rt.objects.find_child(rt.scenes.root_of("play"), "play_controler").get();
    const bot_touch t = bot.decide(*a.gen, pc ? pc->get_component<wave_controler>() : nullptr);
    if (t.down) finger.set(t.phase, t.world);
    else finger.hold();
    finger.apply(rt);
}

// opt is kept by reference, so the options and their event list must outlive the hooks.
tick_hooks::tick_hooks(runtime& rt, app& a, const game_options& opt, bool scripted)
    : rt_(rt), a_(a), opt_(opt), scripted_(scripted) {}

bool tick_hooks::needed() const { return scripted_ || opt_.bot || opt_.crowd || static_cast<bool>(first); }

// needed() is asked only here, so a `first` that is the sole reason to hook must be set before
// this call. The lambda holds `this`, which is why the destructor detaches.
void tick_hooks::attach() {
    if (!needed() || !a_.main) return;
    a_.main->before_tick = [this] { run(); };
    attached_ = true;
}

void tick_hooks::detach() {
    // Hooks that never attached leave before_tick alone, since it may hold another's function.
    if (attached_ && a_.main) a_.main->before_tick = nullptr;
    attached_ = false;
}

void tick_hooks::run() {
    if (first) first();
    // a replay brings its own input: the autopilot, the crowd and the script stand aside
    if (a_.replays && a_.replays->playing()) return;
    // The count still stands at the last finished tick: at 41, the events marked 42 are due.
    const int64_t tick = a_.main->tick_count + 1;
    const sim_event* touch_ev = nullptr;
    // The events must be sorted by tick, as the first later one ends the loop. Of several touches
    // in one tick the last wins.
    while (next_event_ < opt_.events.size() && opt_.events[next_event_].tick <= tick) {
        const sim_event& e = opt_.events[next_event_++];
        // Events whose tick went by while a replay played are dropped, not applied late.
        if (e.tick < tick) continue;
        switch (e.kind) {
            case sim_event::touch_ev: touch_ev = &e; break;
            case sim_event::press_ev:
                if (!rt_.ui.press(e.press, e.arg)) rt_.log.write("no live button handler: " + e.press);
                break;
            case sim_event::background_ev: send_background(rt_, e.background); break;
            case sim_event::key_ev: rt_.device.keys.event(e.k, e.down); break;
            case sim_event::pad_ev: rt_.device.pad = e.pad; break;
        }
    }
    if (opt_.crowd) crowd_.fill(rt_, a_);
    if (opt_.bot) {
        // the autopilot's finger replaces the script's; presses and background still come
        bot_finger(rt_, a_, bot_, finger_);
        return;
    }
    // Unscripted, the device's real touches stay as they are.
    if (!scripted_) return;
    if (touch_ev) finger_.set(touch_ev->phase, touch_ev->world);
    else finger_.hold();
    finger_.apply(rt_);
}

run_end run_to_tick(runtime& rt, app& a, int64_t ticks, float dt, const std::function<bool()>& after_frame) {
    const main_cont& mc = *a.main;
    // counted from the last tick: a long run with short frames is no stall
    int64_t frames_without_tick = 0;
    for (;;) {
        // Tested before a frame, so a two-tick frame can overshoot: from 99 towards 100 it ends at
        // 101.
        if (mc.tick_count >= ticks) return run_end::ticks_done;
        if (rt.device.quit_requested) return run_end::quit;
        const int64_t before = mc.tick_count;
        app_frame(rt, a, dt);
        if (after_frame && !after_frame()) return run_end::stopped;
        // The 1001st tickless frame in a row is the one that returns stalled.
        if (mc.tick_count != before) frames_without_tick = 0;
        else if (++frames_without_tick > MAX_FRAMES_WITHOUT_TICK) return run_end::stalled;
    }
}

}  // namespace kw
