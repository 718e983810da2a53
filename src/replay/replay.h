// Replays: every run kept as a few kilobytes and played again by the real game. A replay holds
// what the run started from (the build, the stage, the surfer, the game speed, the random
// source's state as the run's scene was loaded, the root clock's carry) and what it received,
// frame by frame and root tick by root tick: the length of every displayed frame, the first
// finger and the screen it was read on, the keys, the pad, the button presses that came from
// outside the keys, the trips to the background. Played back through the same frames, ticks and
// readers, the run comes out the same, tick for tick, whatever the watcher's screen or frame rate.
// Units: ticks of 1/60 s, seconds for a frame's length, pixels for a finger.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"
#include "platform/device.h"
#include "platform/keypad.h"
#include "platform/object.h"

namespace kw {

struct runtime;
class general;
class prefs_store;
class anim_cont;

// ---- the record --------------------------------------------------------------------------------

// The id of the game's behaviour: a replay made under another id is refused as "made with another
// version of the game" rather than played into something different. It changes whenever a change
// of the game's rules makes old runs play differently (tests/replays is then recorded again).
const char* replay_build_id();

inline constexpr uint32_t REPLAY_FORMAT = 2;
// A replay larger than this is refused before anything is read into memory (an hour of busy play
// is well under it).
inline constexpr size_t REPLAY_MAX_BYTES = 256 * 1024;
// The longest run kept: an hour of root ticks, and of frames at the shortest frame the game takes.
inline constexpr int64_t REPLAY_MAX_TICKS = 60 * 60 * 60;
inline constexpr int64_t REPLAY_MAX_FRAMES = REPLAY_MAX_TICKS * 17;
inline constexpr size_t REPLAY_MAX_PRESSES = 4096;
// The header's fixed part is this long, the checksum at the end four bytes.
inline constexpr size_t REPLAY_HEADER_BYTES = 8;

// The input of a root tick as the touch reader and the keys read it. Ticks whose finger, screen
// and pad are those of the tick before are not stored: a replay keeps the ticks where one changed.
struct replay_tick {
    int64_t at = 0;       // the root tick, counted from the run's first (0)
    int touch_count = 0;  // fingers on the screen (0: none, and the finger below is unused)
    touch_phase phase = touch_phase::began;
    Vector2 pixels{};     // the first finger, on a screen of screen_w x screen_h pixels
    int screen_w = 0, screen_h = 0;
    pad_state pad{};
    // Whether the input is the same, whatever the tick.
    bool same_input(const replay_tick& o) const;
};

// A key's press or release, as the keys' controller takes it before root tick `at`.
struct replay_key {
    int64_t at = 0;
    key_event ev{};
};

// A run of frames of one length.
struct replay_frames {
    int64_t count = 0;
    float dt = 0;  // seconds
};

// A button pressed by a finger or a script (not by the keys, which play again by themselves).
struct replay_press {
    int64_t at = 0;        // the frame (from the run's first, 0) or the root tick it came before
    bool in_tick = false;  // false: at the start of frame `at`, as a tap; true: before tick `at`
    std::string handler;   // letters, digits and _, at most REPLAY_HANDLER_MAX of them
    int arg = 0;
};
inline constexpr size_t REPLAY_HANDLER_MAX = 48;

// A trip to the background or back, placed as a press is.
struct replay_background {
    int64_t at = 0;
    bool in_tick = false;
    bool paused = false;
};

// What the last run (or the title) left in the play record that the next run's set-up does not
// reset before reading it: the surfer's place, tilt and hit place until the run places him, and
// whether short jumps are on until the stage's lesson says.
struct replay_carry {
    Vector3 ch_pos{};
    Vector3 ch_hit_pos{};
    float ch_angle = 0;
    bool enable_short_jump = false;
    // the effect pool's highest slot in use, which falls by one a tick once the slots above are
    // free (and holds back the crests' splashes while it stands high)
    int effects_top = 0;
};

struct replay {
    std::string build_id;
    stagename stage = kanagawa;
    int character = 0;
    int speed = 100;  // the game speed, per cent (player_prefs::speed)
    uint64_t rng[2] = {0, 0};  // the random source as the run's scene was loaded
    // The root clock's carry as the run's first frame began, and whether the run's first tick was
    // that frame's second (the first then being the tick that left the title or the last run).
    float root_carry = 0;
    bool first_tick_second = false;
    replay_carry carry;
    // The screen the game chose its layout for (general::set_layout): the field's height and the
    // surfer's and the creatures' limits follow its shape, so a replay plays in it whatever the
    // watcher's screen.
    int layout_w = 1080, layout_h = 1920;

    // From the run's first frame to the frame of its result: the frames' lengths, the root ticks'
    // input where it changed, the keys, the presses and the trips to the background.
    std::vector<replay_frames> frames;
    int64_t ticks = 0;  // root ticks from the run's first to its result's, both counted
    std::vector<replay_tick> inputs;
    std::vector<replay_key> keys;
    std::vector<replay_press> presses;
    std::vector<replay_background> backgrounds;

    // The recorded result: the surfer's state and the score at the last tick, the run's own tick
    // count (pdata.cnt) there, and whether it ended by quitting from the pause panel.
    player_status result = player_status::NONE;
    int score = 0;
    int run_ticks = 0;
    bool quit = false;

    int64_t frame_count() const;
};

// Why a replay was refused. other_version: the bytes are whole and sound but were made under
// another replay_build_id (the watcher is told "made with another version of the game").
enum class replay_refusal { none, damaged, other_version };

struct replay_error {
    replay_refusal kind = replay_refusal::none;
    std::string text;  // one line, naming the fault ("replay: the checksum does not match")
};

// The bytes of a replay (docs/replay.md): magic, format, lengths, the coded streams, a checksum
// over everything before it.
std::string encode_replay(const replay& r);
// Reads a whole replay; refuses (false, one line in err) anything damaged, truncated, foreign or
// absurd before allocating for it, and a build id other than replay_build_id() as other_version.
bool decode_replay(std::string_view bytes, replay& out, replay_error& err);

// ---- the store: the last and the best run of each stage -----------------------------------------

// File names in the data folder: "replay-last-<stage>.kwreplay", "replay-best-<stage>.kwreplay".
std::string replay_file_name(stagename s, bool best);

// Reads a kept replay. Missing: nothing, quietly. Unreadable or damaged: set aside as
// "<name>.damaged-N" with a log line, and nothing. Another build's: nothing, with a log line,
// left in place. The save is never touched.
std::optional<replay> replay_load(runtime& rt, stagename s, bool best);
// Keeps a finished run as its stage's last, and as its best when it scores above the kept best
// (or there is none); each file is written whole or not at all. Answers whether every write
// needed reached the disk.
bool replay_keep(runtime& rt, const replay& r);

// ---- recording and watching in the running game -------------------------------------------------

// On "main_controler": records every run from the tick that loads its scene to the tick of its
// result, and plays a replay back as the real game. The root controller calls the hooks below;
// the frontends run their frames through app_frame (src/app/watch.h), which, while a replay
// plays, runs the replay's recorded frames in place of the displayed one.
class replay_desk : public behaviour {
public:
    explicit replay_desk(runtime& rt);
    void setup(general& g, prefs_store* prefs, anim_cont* effects = nullptr);

    // ---- the root controller's hooks ----
    // Every displayed frame, first thing, with the root clock's carry before the frame's time.
    void frame_begin(float frame_dt, float root_carry);
    void frame_end() { in_root_update_ = false; }
    // Every root tick, before the touch reader; run_loads: this tick loads the run's scene.
    void tick_begin(bool run_loads);
    // The tick that loads the run's scene, just before it loads: the random source's state.
    void run_loading();
    // Every root tick, at its end.
    void tick_end();
    // The keys' controller's tick is bracketed: its presses play again from the recorded keys.
    void keys_begin() { in_keys_ = true; }
    void keys_end() { in_keys_ = false; }
    void on_background(bool paused) override;

    // ---- recording ----
    bool recording() const { return recording_; }
    // The last run finished in this session (recorded, not watched), or nothing.
    const replay* last_finished() const { return has_finished_ ? &finished_ : nullptr; }
    // Counts the runs finished since the start; a screen compares it to see a new one.
    int finished_count = 0;
    // Whether finished runs are kept in the data folder (the simulator turns it off).
    bool keep_files = true;

    // ---- watching ----
    // Starts playing r from the title or a result: its stage, surfer and speed for the length of
    // the replay (the player's own are given back after), the recorded input and no other, nothing
    // written to the data folder and the save record given back as it was. False with err when r
    // was made under another build.
    bool watch(const replay& r, std::string& err);
    // A replay plays (from watch() to stop_watching(), its result board included).
    bool playing() const { return phase_ != watch_phase::idle; }
    // 1, 2 or 4 recorded frames per displayed frame's worth of time.
    int watch_speed() const { return speed_x_; }
    void set_watch_speed(int x);
    void cycle_watch_speed();  // 1 -> 2 -> 4 -> 1
    // Ends the replay: the title next, the player's surfer and speed given back.
    void stop_watching();
    // Once the replay has played its last recorded tick: whether the game stood there on the
    // recorded result with the recorded score.
    bool reached_end() const { return reached_end_; }
    bool matched() const { return matched_; }
    const replay& watched() const { return watch_; }
    // Displayed frames after the end before the replay goes back to the title on its own.
    static constexpr int END_HOLD_FRAMES = 240;

    // ---- for app_frame ----
    enum class watch_phase { idle, starting, playing, ended };
    watch_phase phase() const { return phase_; }
    // The recorded frames to run now for a displayed frame of real_dt seconds at the watch speed
    // (at most out.size()); 0 once every recorded frame has run.
    int frames_due(float real_dt, std::array<float, 8>& out);
    // Around each recorded frame: the presses and trips placed at its start; the count.
    void watched_frame_begin();
    void watched_frame_end();
    // The start has been laid out (the first frame is next): playing from here.
    void start_laid_out() { phase_ = watch_phase::playing; }
    // After the end: one displayed frame more; true when the replay should go back to the title.
    bool end_hold_over() { return ++end_frames_ >= END_HOLD_FRAMES; }

    runtime& rt;

private:
    void capture(replay_tick& t, int& key_count, std::array<key_event, keyboard_state::QUEUE_MAX>& keys) const;
    void record_tick_input(const replay_tick& t, int key_count, const std::array<key_event, keyboard_state::QUEUE_MAX>& keys);
    void end_recording(bool quit);
    void feed_tick();
    void press_at(bool in_tick, int64_t at);
    void send_background_to_all(bool paused);
    void restore_player();

    general* general1 = nullptr;
    prefs_store* prefs1 = nullptr;
    anim_cont* anim_cont1 = nullptr;

    // recording
    bool recording_ = false;
    bool in_keys_ = false;
    bool in_root_update_ = false;
    replay rec_;
    replay finished_;
    bool has_finished_ = false;
    int64_t rec_frames_ = 0;  // frames since the run's first began
    int64_t rec_tick_ = 0;    // the root tick running now, from the run's first
    float carry_at_frame_ = 0;
    float frame_dt_ = 0;
    int ticks_in_frame_ = 0;
    replay_tick last_input_{};

    // watching
    watch_phase phase_ = watch_phase::idle;
    bool loaded_ = false;  // the replay's scene has loaded: its ticks are fed
    replay watch_;
    size_t frame_run_ = 0;  // the run of frames being played, and frames played of it
    int64_t frame_in_run_ = 0;
    int64_t frame_at_ = 0;  // recorded frames played
    int64_t tick_at_ = 0;   // the recorded tick running now
    size_t next_input_ = 0, next_key_ = 0, next_press_ = 0, next_press_tick_ = 0;
    keyboard_state keys_;
    replay_tick fed_{};
    int screen_w_before_ = 0, screen_h_before_ = 0;
    int speed_x_ = 1;
    float owed_ = 0;  // displayed time not yet run as recorded frames (seconds)
    bool reached_end_ = false;
    bool matched_ = false;
    int end_frames_ = 0;
    bool release_pending_ = false;  // the folder's writes go free once the title is back
    save_data save_before_{};
    int speed_before_ = 100;
    int layout_w_before_ = 0, layout_h_before_ = 0;
    bool in_feed_ = false;
};

}  // namespace kw
