// Recording every run and playing a replay back through the same frames, ticks and readers.
#include "core/general.h"
#include "core/prefs.h"
#include "effects/anim_cont.h"
#include "platform/runtime.h"
#include "replay/replay.h"

namespace kw {

namespace {

// Room for ten minutes of changes and keys before a recording grows (mid-run growth is rare).
constexpr size_t INPUTS_RESERVED = 4096;
constexpr size_t KEYS_RESERVED = 1024;
constexpr size_t FRAME_RUNS_RESERVED = 1024;

}  // namespace

replay_desk::replay_desk(runtime& r) : rt(r) {}

// The handler set here captures this, so the desk has to outlive its use by rt.ui. prefs and
// effects may be null: a run is then recorded at speed 100 and with an effects_top of 0.
void replay_desk::setup(general& g, prefs_store* prefs, anim_cont* effects) {
    general1 = &g;
    prefs1 = prefs;
    anim_cont1 = effects;
    // Clearing these lists at the start of a run keeps their capacity, so the room reserved here
    // serves later runs as well.
    rec_.inputs.reserve(INPUTS_RESERVED);
    rec_.keys.reserve(KEYS_RESERVED);
    rec_.frames.reserve(FRAME_RUNS_RESERVED);
    rt.ui.on_press = [this](std::string_view name, int arg) {
        // the keys' presses come again from the recorded keys; a replay's own presses are its own
        if (!recording_ || in_keys_) return;
        if (rec_.presses.size() >= REPLAY_MAX_PRESSES || name.size() > REPLAY_HANDLER_MAX) return;
        replay_press p;
        p.in_tick = in_root_update_;
        // A press made inside the root update is placed before the next tick, since the running
        // one has already been fed its presses on playback: during tick 41 it gets 42. Outside the
        // update, rec_frames_ frames have begun, numbered from 0, so that count is the number of
        // the frame about to start.
        p.at = in_root_update_ ? rec_tick_ + 1 : rec_frames_;
        p.handler.assign(name);
        p.arg = arg;
        rec_.presses.push_back(std::move(p));
    };
}

// ---- recording ---------------------------------------------------------------------------------

void replay_desk::frame_begin(float frame_dt, float root_carry) {
    // Stays set until frame_end, and decides whether a press or a trip to the background is placed
    // by tick or by frame.
    in_root_update_ = true;
    carry_at_frame_ = root_carry;
    frame_dt_ = frame_dt;
    ticks_in_frame_ = 0;
    if (!recording_) return;
    ++rec_frames_;
    // Lengths are compared exactly, since playback must feed the same floats. Three frames of
    // 0.016 and one of 0.017 become {3, 0.016} and {1, 0.017}.
    if (!rec_.frames.empty() && rec_.frames.back().dt == frame_dt) ++rec_.frames.back().count;
    else rec_.frames.push_back({1, frame_dt});
}

// Takes a snapshot of the device before the tick's readers run. The device is read through a const
// reference, so the queued keys stay there for the keys' controller.
void replay_desk::capture(replay_tick& t, int& key_count, std::array<key_event, keyboard_state::QUEUE_MAX>& keys) const {
    const device_state& d = rt.device;
    // The count is held between 0 and MAX_TOUCHES, though the first finger's phase and place are
    // the only ones stored.
    t.touch_count = d.touch_count < 0 ? 0 : (d.touch_count > device_state::MAX_TOUCHES ? device_state::MAX_TOUCHES : d.touch_count);
    if (t.touch_count > 0) {
        t.phase = d.touches[0].phase;
        t.pixels = d.touches[0].position;
    } else {
        // no finger: what the last one left is not read, and not stored again
        t.phase = last_input_.phase;
        t.pixels = last_input_.pixels;
    }
    t.screen_w = d.screen_width;
    t.screen_h = d.screen_height;
    t.pad = d.pad;
    key_count = d.keys.queued();
    for (int i = 0; i < key_count; ++i) keys[static_cast<size_t>(i)] = d.keys.peek()[i];
}

void replay_desk::record_tick_input(const replay_tick& t, int key_count,
                                    const std::array<key_event, keyboard_state::QUEUE_MAX>& keys) {
    // Tick 0 is stored even when it equals the blank last_input_, because feed_tick reads
    // inputs[0] without checking that there is one. After that a tick is stored on a change: the
    // same input through ticks 0 to 9 and a new one at 10 gives two entries, at 0 and at 10.
    if (rec_tick_ == 0 || !t.same_input(last_input_)) {
        replay_tick s = t;
        s.at = rec_tick_;
        rec_.inputs.push_back(s);
        last_input_ = s;
    }
    for (int i = 0; i < key_count; ++i)
        if (keys[static_cast<size_t>(i)].k != key::none) rec_.keys.push_back({rec_tick_, keys[static_cast<size_t>(i)]});
}

void replay_desk::tick_begin(bool run_loads) {
    // Counted whether or not a run is being recorded, because the loading tick needs to know its
    // place in the frame.
    ++ticks_in_frame_;
    if (phase_ == watch_phase::playing || phase_ == watch_phase::ended) {
        // Ticks that come before the scene loads, such as the one leaving the title, are not fed.
        // Recorded tick 0 is the loading tick itself, so the count starts here.
        if (run_loads && phase_ == watch_phase::playing && !loaded_) {
            loaded_ = true;
            tick_at_ = 0;
        }
        if (loaded_ && !reached_end_) feed_tick();
        return;
    }
    if (!general1) return;
    if (run_loads) {
        // a run that was recording and never reached its result (left some other way) is dropped
        recording_ = true;
        rec_.build_id = replay_build_id();
        rec_.stage = general1->pdata.stage;
        const int ch = general1->save1.character;
        // A surfer outside 0 to 4 is recorded as 0, so 7 becomes 0.
        rec_.character = ch >= 0 && ch <= 4 ? ch : 0;
        rec_.speed = prefs1 ? prefs1->get().speed : 100;
        // This is the carry frame_begin was given, from before the frame's time was added, and not
        // the clock's value at this tick.
        rec_.root_carry = carry_at_frame_;
        rec_.layout_w = general1->layout_screen_w;
        rec_.layout_h = general1->layout_screen_h;
        rec_.first_tick_second = ticks_in_frame_ == 2;
        rec_.frames.clear();
        // frame_begin has already run for this frame, before the lists were cleared, so the
        // loading frame is entered by hand as frame 0. rec_frames_ starts at 1 below for the same
        // reason.
        rec_.frames.push_back({1, frame_dt_});
        rec_.inputs.clear();
        rec_.keys.clear();
        rec_.presses.clear();
        rec_.backgrounds.clear();
        rec_.ticks = 0;
        rec_.result = player_status::NONE;
        rec_.score = 0;
        rec_.run_ticks = 0;
        rec_.quit = false;
        rec_frames_ = 1;
        rec_tick_ = 0;
        last_input_ = {};
    } else if (recording_) {
        ++rec_tick_;
    }
    if (!recording_) return;
    replay_tick t;
    int n = 0;
    std::array<key_event, keyboard_state::QUEUE_MAX> keys;
    capture(t, n, keys);
    record_tick_input(t, n, keys);
}

// Has to run after tick_begin, which sets loaded_ or recording_ for this tick, and before the
// scene loads, because loading reads the random source and the carried values. Watching puts them
// in place; recording copies them out.
void replay_desk::run_loading() {
    if (!general1) return;
    playdata& pd = general1->pdata;
    if (loaded_ && phase_ == watch_phase::playing && tick_at_ == 0) {
        rt.rng.set_state(watch_.rng);
        pd.ch_pos = watch_.carry.ch_pos;
        pd.ch_hit_pos = watch_.carry.ch_hit_pos;
        pd.ch_angle = watch_.carry.ch_angle;
        pd.enable_short_jump = watch_.carry.enable_short_jump;
        if (anim_cont1) anim_cont1->end_num = watch_.carry.effects_top;
        return;
    }
    if (recording_ && rec_tick_ == 0) {
        rt.rng.get_state(rec_.rng);
        rec_.carry = {pd.ch_pos, pd.ch_hit_pos, pd.ch_angle, pd.enable_short_jump, anim_cont1 ? anim_cont1->end_num : 0};
    }
}

void replay_desk::tick_end() {
    if (!general1) return;
    const playdata& pd = general1->pdata;
    if (loaded_) {
        if (in_feed_) {
            // the screen the recorded finger was read on goes back to the watcher's
            rt.device.screen_width = screen_w_before_;
            rt.device.screen_height = screen_h_before_;
            rt.device.touch_count = 0;
            in_feed_ = false;
        }
        // tick_at_ goes from an index to a count here: with 3 recorded ticks, the end is reached
        // after ticks 0, 1 and 2. loaded_ stays set past the end, so the result board's ticks also
        // return early below and nothing is recorded from them.
        if (!reached_end_ && ++tick_at_ >= watch_.ticks) {
            reached_end_ = true;
            const bool left = pd.mode_now != playmode::PLAY1 || pd.mode_next != playmode::NONE;
            // A run that was quit has no result to compare, so it matches if the game is out of
            // play, or leaving it, at the recorded last tick. Any other run must agree on state,
            // score and tick count together.
            matched_ = watch_.quit ? left
                                   : pd.pstatus == watch_.result && pd.score[SCORE_TOTAL] == watch_.score &&
                                         pd.cnt == watch_.run_ticks;
            phase_ = watch_phase::ended;
            rt.log.write(std::string("replay: played to its end, ") + (matched_ ? "as recorded" : "not as recorded"));
        }
        return;
    }
    // Reached after stop_watching has cleared loaded_. Until the title is the current mode, the
    // data folder's writes stay held.
    if (release_pending_ && pd.mode_now == playmode::TITLE) {
        release_pending_ = false;
        rt.data.hold_writes = false;
    }
    if (!recording_) return;
    // rec_tick_ is an index, so the tick now ending makes the count one higher. The result is
    // tested before the mode, so a run that shows its result and changes mode in the same tick
    // counts as finished, not as quit.
    rec_.ticks = rec_tick_ + 1;
    if (pd.pstatus == player_status::RESULT) end_recording(false);
    else if (pd.mode_now != playmode::PLAY1 || pd.mode_next != playmode::NONE) end_recording(true);
    else if (rec_.ticks >= REPLAY_MAX_TICKS) {
        recording_ = false;
        rt.log.write("replay: a run longer than an hour is not kept");
    }
}

void replay_desk::end_recording(bool quit) {
    recording_ = false;
    const playdata& pd = general1->pdata;
    rec_.result = pd.pstatus;
    rec_.score = pd.score[SCORE_TOTAL];
    rec_.run_ticks = pd.cnt;
    rec_.quit = quit;
    // Copied rather than moved, so rec_ keeps its reserved room for the next run and last_finished
    // stays valid while that run is recorded.
    finished_ = rec_;
    has_finished_ = true;
    ++finished_count;
    if (keep_files) replay_keep(rt, finished_);
}

void replay_desk::on_background(bool paused) {
    if (!recording_ || in_feed_) return;
    if (rec_.backgrounds.size() >= REPLAY_MAX_PRESSES) return;
    // Placed by the same rule as a press: before the next tick inside the root update, at the
    // start of the next frame outside it.
    rec_.backgrounds.push_back({in_root_update_ ? rec_tick_ + 1 : rec_frames_, in_root_update_, paused});
}

// ---- watching ----------------------------------------------------------------------------------

bool replay_desk::watch(const replay& r, std::string& err) {
    if (!general1) {
        err = "replay: the game is not started";
        return false;
    }
    if (r.build_id != replay_build_id()) {
        err = "replay: made with another version of the game";
        return false;
    }
    // Stopping first gives the player's own surfer, speed and layout back. Otherwise the values
    // saved below would be those of the replay being left, and they would be restored as the
    // player's. It also asks for the writes to be released, which is cancelled further down so
    // that they stay held.
    if (playing()) stop_watching();
    recording_ = false;  // a run left for a replay is not kept
    watch_ = r;
    phase_ = watch_phase::starting;
    loaded_ = false;
    frame_run_ = 0;
    frame_in_run_ = 0;
    frame_at_ = 0;
    tick_at_ = 0;
    next_input_ = next_key_ = next_press_ = next_press_tick_ = 0;
    keys_ = keyboard_state{};
    owed_ = 0;
    reached_end_ = matched_ = false;
    end_frames_ = 0;
    release_pending_ = false;
    save_before_ = general1->save1;
    // Held before the replay's surfer, stage and speed go in. tick_end lets the writes go after
    // stop_watching.
    rt.data.hold_writes = true;
    layout_w_before_ = general1->layout_screen_w;
    layout_h_before_ = general1->layout_screen_h;
    general1->set_layout(r.layout_w, r.layout_h);
    general1->save1.character = r.character;
    general1->pdata.stage = r.stage;
    if (prefs1) {
        speed_before_ = prefs1->get().speed;
        player_prefs p = prefs1->get();
        p.speed = r.speed;
        prefs1->set(p);
    }
    return true;
}

void replay_desk::set_watch_speed(int x) { speed_x_ = x == 2 || x == 4 ? x : 1; }

void replay_desk::cycle_watch_speed() { set_watch_speed(speed_x_ == 1 ? 2 : speed_x_ == 2 ? 4 : 1); }

void replay_desk::restore_player() {
    if (!general1) return;
    general1->save1 = save_before_;
    // before the title loads, which places its camera and logo by the layout
    general1->set_layout(layout_w_before_, layout_h_before_);
    if (prefs1) {
        player_prefs p = prefs1->get();
        p.speed = speed_before_;
        prefs1->set(p);
    }
}

void replay_desk::stop_watching() {
    if (!playing()) return;
    // When stopped between feed_tick and tick_end, the watcher's screen size must go back here:
    // with loaded_ cleared below, tick_end no longer does it.
    if (in_feed_) {
        rt.device.screen_width = screen_w_before_;
        rt.device.screen_height = screen_h_before_;
        in_feed_ = false;
    }
    phase_ = watch_phase::idle;
    loaded_ = false;
    restore_player();
    if (general1) general1->pdata.mode_next = playmode::TITLE;
    // the writes go free once the title is back: the run's teardown saves nothing of the replay
    release_pending_ = true;
}

int replay_desk::frames_due(float real_dt, std::array<float, 8>& out) {
    if (phase_ != watch_phase::playing) return 0;
    if (frame_run_ >= watch_.frames.size()) {
        // every recorded frame has run and the last tick never came: not the recorded run
        phase_ = watch_phase::ended;
        reached_end_ = true;
        matched_ = false;
        rt.log.write("replay: its frames ran out before its last tick");
        return 0;
    }
    owed_ += real_dt * static_cast<float>(speed_x_);
    int n = 0;
    // The cursors are advanced on copies, since this only plans the frames; watched_frame_end
    // moves the real ones as each frame is run.
    size_t run = frame_run_;
    int64_t in_run = frame_in_run_;
    while (n < static_cast<int>(out.size()) && run < watch_.frames.size()) {
        const float dt = watch_.frames[run].dt;
        // Time short of a whole recorded frame stays owed. With 0.02 s displayed at speed 2 and
        // frames of 0.03 s, the first call owes 0.04, gives one frame and keeps 0.01; the next
        // owes 0.05, gives one and keeps 0.02.
        if (owed_ < dt) break;
        owed_ -= dt;
        out[static_cast<size_t>(n++)] = dt;
        if (++in_run >= watch_.frames[run].count) {
            ++run;
            in_run = 0;
        }
    }
    // more owed than a displayed frame can catch up on is let go: a replay slows rather than stalls
    if (n == static_cast<int>(out.size())) owed_ = 0;
    return n;
}

void replay_desk::press_at(bool in_tick, int64_t at) {
    // presses are in time order within each kind; each kind has its cursor
    size_t& cur = in_tick ? next_press_tick_ : next_press_;
    const size_t n = watch_.presses.size();
    for (;;) {
        while (cur < n && watch_.presses[cur].in_tick != in_tick) ++cur;
        // Several presses may share one place, so the loop goes on until the next of this kind
        // belongs elsewhere. With presses at frame 3, tick 170 and frame 9, the frame cursor steps
        // over the tick's press. Trips to the background follow the presses of the same place.
        if (cur >= n || watch_.presses[cur].at != at) break;
        const replay_press& p = watch_.presses[cur++];
        if (!rt.ui.press(p.handler, p.arg)) rt.log.write("replay: no live button handler: " + p.handler);
    }
    for (const replay_background& b : watch_.backgrounds)
        if (b.in_tick == in_tick && b.at == at) send_background_to_all(b.paused);
}

void replay_desk::send_background_to_all(bool paused) {
    // Walks a copy of the list, so a handler that adds or removes behaviours does not upset the
    // loop.
    std::vector<behaviour*> list(rt.objects.behaviours().begin(), rt.objects.behaviours().end());
    for (behaviour* b : list) b->on_background(paused);
}

void replay_desk::watched_frame_begin() {
    // Nothing is sent before the scene has loaded. Recording numbers its frame presses from 1 at
    // the lowest, as frame 0 is the loading frame.
    if (loaded_) press_at(false, frame_at_);
}

void replay_desk::watched_frame_end() {
    ++frame_at_;
    if (++frame_in_run_ >= (frame_run_ < watch_.frames.size() ? watch_.frames[frame_run_].count : 0)) {
        ++frame_run_;
        frame_in_run_ = 0;
    }
}

void replay_desk::feed_tick() {
    // Pressed before the recorded input is laid on the device, and with the watcher's screen size
    // still in place.
    press_at(true, tick_at_);
    while (next_input_ + 1 < watch_.inputs.size() && watch_.inputs[next_input_ + 1].at <= tick_at_) ++next_input_;
    // The entry in force is the last one at or before this tick: with entries at 0 and 10, ticks 0
    // to 9 use the first.
    fed_ = watch_.inputs[next_input_];
    device_state& d = rt.device;
    screen_w_before_ = d.screen_width;
    screen_h_before_ = d.screen_height;
    d.screen_width = fed_.screen_w;
    d.screen_height = fed_.screen_h;
    d.touch_count = fed_.touch_count;
    if (fed_.touch_count > 0) {
        d.touches[0].finger = 0;
        d.touches[0].phase = fed_.phase;
        d.touches[0].position = fed_.pixels;
    }
    d.pad = fed_.pad;
    // the recorded keys went through a keyboard's filter once; a keyboard of the replay's own,
    // held as the recorded one was, takes them the same way
    while (next_key_ < watch_.keys.size() && watch_.keys[next_key_].at == tick_at_) {
        keys_.event(watch_.keys[next_key_].ev.k, watch_.keys[next_key_].ev.down);
        ++next_key_;
    }
    d.keys = keys_;
    std::array<key_event, keyboard_state::QUEUE_MAX> taken;
    // The device has its copy by now. Taking the events from the replay's own keyboard keeps them
    // from being handed over again next tick, while the keys held down are remembered.
    keys_.take(taken);
    in_feed_ = true;
}

}  // namespace kw
