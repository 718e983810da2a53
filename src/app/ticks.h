// What a frontend adds to each root tick, and the frame loop of the frontends that run to a
// tick count. Before each tick: the input script's presses, background changes and finger, the
// crowd (--crowd) and the autopilot's finger (--bot), in that order.
#pragma once

#include <cstdint>
#include <functional>

#include "app/options.h"
#include "platform/headless/headless.h"
#include "player/autopilot.h"
#include "app/crowd.h"

namespace kw {

struct app;
struct runtime;

// The autopilot's finger for the coming tick (--bot), put on the device in place of any other.
void bot_finger(runtime& rt, const app& a, autopilot& bot, headless_finger& finger);

class tick_hooks {
public:
    // The input script of opt.events drives the finger when `scripted` (the simulator, the shot);
    // otherwise real fingers do (the window, the page) and only --bot replaces them.
    tick_hooks(runtime& rt, app& a, const game_options& opt, bool scripted);
    ~tick_hooks() { detach(); }
    tick_hooks(const tick_hooks&) = delete;
    tick_hooks& operator=(const tick_hooks&) = delete;

    // Runs first in each tick, before the script (the simulator writes the last tick's line there).
    std::function<void()> first;

    // Whether there is anything to do before a tick: a script, --bot or --crowd, or `first`.
    bool needed() const;
    // Puts run() on the root controller's before_tick (when needed()); detach() takes it off.
    void attach();
    void detach();
    // One tick's hooks.
    void run();

private:
    runtime& rt_;
    app& a_;
    const game_options& opt_;
    bool scripted_;
    bool attached_ = false;
    size_t next_event_ = 0;
    headless_finger finger_;
    autopilot bot_;
    crowd crowd_;
};

// The frame loop to a tick count: frames of dt until the root controller has run `ticks` ticks,
// the app asks to quit, or after_frame (called after every frame) answers false. A frame runs at
// most two ticks; at 1/1000 s a frame a tick comes every 17 frames, so MAX_FRAMES_WITHOUT_TICK
// frames in a row without one mean the game stopped stepping.
constexpr int64_t MAX_FRAMES_WITHOUT_TICK = 1000;
enum class run_end { ticks_done, quit, stopped, stalled };
run_end run_to_tick(runtime& rt, app& a, int64_t ticks, float dt, const std::function<bool()>& after_frame = nullptr);

}  // namespace kw
