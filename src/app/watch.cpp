// The frontends' frame and the replay's frames in it.
#include "app/watch.h"

#include <array>
#include <cmath>

#include "core/general.h"
#include "loop/app.h"
#include "loop/main_cont.h"
#include "platform/runtime.h"
#include "player/replay_marks.h"
#include "replay/replay.h"

namespace kw {

namespace {

// What the player does while a replay plays is the watcher's, never the game's: kept here,
// cleared from the device for the replay's frames, and given back after them.
struct watcher_input {
    int touch_count = 0;
    std::array<touch, device_state::MAX_TOUCHES> touches{};
    keyboard_state keys;
    pad_state pad{};
    bool back_key = false;

    void take(device_state& d) {
        touch_count = d.touch_count;
        touches = d.touches;
        keys = d.keys;
        pad = d.pad;
        back_key = d.back_key;
        d.touch_count = 0;
        d.keys = keyboard_state{};
        d.pad = {};
        d.back_key = false;
    }
    void give_back(device_state& d) const {
        d.touch_count = touch_count;
        d.touches = touches;
        d.pad = pad;
        d.back_key = back_key;
        // the keys were read for the replay's own controls: the held ones stay held
        d.keys = keys;
        std::array<key_event, keyboard_state::QUEUE_MAX> taken;
        d.keys.take(taken);
    }
};

// The watcher's keys: Escape ends the replay, Space switches its speed.
void watcher_keys(replay_desk& desk, watcher_input& w) {
    std::array<key_event, keyboard_state::QUEUE_MAX> ev;
    const int n = w.keys.take(ev);
    for (int i = 0; i < n; ++i) {
        if (!ev[static_cast<size_t>(i)].down) continue;
        if (ev[static_cast<size_t>(i)].k == key::escape) desk.stop_watching();
        else if (ev[static_cast<size_t>(i)].k == key::space) desk.cycle_watch_speed();
    }
    if (w.back_key) {
        desk.stop_watching();
        w.back_key = false;  // the back key ends the replay and does not quit the game
    }
}

// The replay's first frame: the tick that leaves the title (or the last run) and the tick that
// loads the run fall where they fell in the recording, from the root clock's recorded carry.
void lay_out_start(runtime& rt, app& a, replay_desk& desk) {
    const replay& r = desk.watched();
    playdata& pd = a.gen->pdata;
    pd.stage = r.stage;
    pd.mode_next = playmode::PLAY1;
    if (!r.first_tick_second) {
        // the tick that leaves the scene shown now runs in a frame of its own, of no length: a
        // frame, so that what it unloads goes at the frame's end as it always does
        a.main->time1 = 1.5f / static_cast<float>(general::FRAMERATE);
        rt.frame(0);
    }
    a.main->time1 = r.root_carry;
    desk.start_laid_out();
}

}  // namespace

float frame_pacer::pace(float real_dt) {
    if (!(real_dt > 0)) return 0;
    owed_ += real_dt;
    int steps;
    if (std::fabs(owed_ - 4 * STEP) <= STEADY_BAND) steps = 4;
    else steps = static_cast<int>(std::floor(owed_ / STEP + 0.5f));
    if (steps < 0) steps = 0;
    owed_ -= static_cast<float>(steps) * STEP;
    return static_cast<float>(steps) / 240.0f;
}

void replay_picture_shape(const app& a, int& w, int& h) {
    if (!a.replays || !a.gen || !a.replays->playing()) return;
    if (a.gen->layout_screen_w <= 0 || a.gen->layout_screen_h <= 0) return;
    w = a.gen->layout_screen_w;
    h = a.gen->layout_screen_h;
}

void app_frame(runtime& rt, app& a, float frame_dt) {
    replay_desk* desk = a.replays;
    if (!desk || !desk->playing() || !a.main || !a.gen) {
        rt.frame(frame_dt);
        return;
    }
    watcher_input w;
    w.take(rt.device);
    watcher_keys(*desk, w);
    replay_watcher_input(rt, w.touch_count, w.touches[0], w.pad);
    if (!desk->playing()) {
        w.give_back(rt.device);
        rt.frame(frame_dt);
        return;
    }
    if (desk->phase() == replay_desk::watch_phase::starting) lay_out_start(rt, a, *desk);
    if (desk->phase() == replay_desk::watch_phase::playing) {
        std::array<float, 8> due;
        const int n = desk->frames_due(frame_dt, due);
        for (int i = 0; i < n && desk->phase() == replay_desk::watch_phase::playing; ++i) {
            rt.device.touch_count = 0;
            desk->watched_frame_begin();
            rt.frame(due[static_cast<size_t>(i)]);
            desk->watched_frame_end();
        }
    } else {
        // after its last tick the replay's result shows at the display's pace, untouched
        rt.frame(frame_dt);
        if (desk->end_hold_over()) desk->stop_watching();
    }
    w.give_back(rt.device);
}

}  // namespace kw
