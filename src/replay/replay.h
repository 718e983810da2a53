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

// ---- the record --------------------------------------------------------------------------------

// The id of the game's behaviour: a replay made under another id is refused as "made with another
// version of the game" rather than played into something different. It changes whenever a change
// of the game's rules makes old runs play differently (tests/replays is then recorded again).
const char* replay_build_id();

inline constexpr uint32_t REPLAY_FORMAT = 1;
// A replay larger than this is refused before anything is read into memory (an hour of busy play
// is well under it).
inline constexpr size_t REPLAY_MAX_BYTES = 512 * 1024;
// The longest run kept: an hour of root ticks, and of frames at the shortest frame the game takes.
inline constexpr int64_t REPLAY_MAX_TICKS = 60 * 60 * 60;
inline constexpr int64_t REPLAY_MAX_FRAMES = REPLAY_MAX_TICKS * 17;
inline constexpr size_t REPLAY_MAX_PRESSES = 4096;

// One root tick's input as the touch reader and the keys read it.
struct replay_tick {
    int touch_count = 0;  // fingers on the screen (0: none; touch is then unused)
    touch_phase phase = touch_phase::began;
    Vector2 pixels{};     // the first finger, on a screen of the replay's size
    int screen_w = 0, screen_h = 0;
    std::array<key_event, keyboard_state::QUEUE_MAX> keys{};
    int key_count = 0;
    pad_state pad{};
    bool operator==(const replay_tick& o) const;
};

// A button pressed by a finger or a script (not by the keys, which play again by themselves).
struct replay_press {
    int64_t at = 0;     // the root tick (from the run's first, 0) it came before, or the frame
    bool in_tick = false;  // false: at the start of frame `at`, as a tap; true: before tick `at`
    std::string handler;
    int arg = 0;
};

// A trip to the background or back, at the start of a frame or before a tick as a press is.
struct replay_background {
    int64_t at = 0;
    bool in_tick = false;
    bool paused = false;
};

struct replay {
    std::string build_id;
    stagename stage = kanagawa;
    int character = 0;
    int speed = 100;  // the game speed, per cent (player_prefs::speed)
    uint64_t rng[2] = {0, 0};  // the random source as the run's scene was loaded
    // The root clock as the run's first frame began, and whether the run's first tick was that
    // frame's second (the first then being the tick that left the title or the last run).
    float root_carry = 0;
    bool first_tick_second = false;

    // The frames' lengths (seconds), the root ticks' input and the events, from the run's first
    // frame to the frame of its result.
    std::vector<float> frames;
    std::vector<replay_tick> ticks;
    std::vector<replay_press> presses;
    std::vector<replay_background> backgrounds;

    // The recorded result: the surfer's state and the score at the last tick, the run's own tick
    // count (pdata.cnt) there, and how the run ended (RESULT, or quit from the pause panel).
    player_status result = player_status::NONE;
    int score = 0;
    int run_ticks = 0;
    bool quit = false;

    int64_t last_tick() const { return static_cast<int64_t>(ticks.size()); }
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
// the frontends run their frames through app_frame (src/app/watch.h), which runs the replay's
// recorded frames while one plays.
class replay_desk : public component {
public:
    explicit replay_desk(runtime& rt);
    void setup(general& g, prefs_store* prefs);

    // ---- the root controller's hooks ----
    void frame_begin(float frame_dt, float root_carry);  // every displayed frame, first thing
    void tick_begin();                                    // every root tick, before the readers
    void run_loading();  // the tick that loads the play scene, just before it loads
    void tick_end();     // every root tick, at its end
    // While a replay plays: the finger the touch reader takes instead of the device's.
    bool feeding() const { return watching_; }
    const replay_tick& fed() const { return fed_; }

    // ---- recording ----
    // The replay of the run now recording (complete once it has ended), and the last finished
    // run's (recorded in this session, not watched).
    bool recording() const { return recording_; }
    const replay* last_finished() const { return has_finished_ ? &finished_ : nullptr; }
    // Whether finished runs are kept in the data folder (the simulator turns it off).
    bool keep_files = true;
    // Counts the runs finished since the start; a screen compares it to see a new one.
    int finished_count = 0;
    // Presses are recorded from outside the keys only; the keys' controller brackets its tick.
    void keys_begin() { in_keys_ = true; }
    void keys_end() { in_keys_ = false; }

    // ---- watching ----
    // Starts playing r from the title or a result: its stage, surfer and speed for the length of
    // the replay (the player's own are given back after), the recorded input and no other, nothing
    // saved. False with err when r cannot be played here (another build's).
    bool watch(const replay& r, std::string& err);
    bool playing() const { return watching_; }
    // 1, 2 or 4 recorded frames per displayed frame's worth of time.
    int watch_speed() const { return speed_x_; }
    void set_watch_speed(int x);
    void cycle_watch_speed();  // 1 -> 2 -> 4 -> 1
    // Ends the replay and goes to the title, giving back the player's surfer and speed.
    void stop_watching();
    // Whether the replay reached its recorded end with the recorded result and score (valid once
    // the replay has played to its last tick; false before).
    bool reached_end() const { return reached_end_; }
    bool matched() const { return matched_; }
    // The recorded frames to run now for a displayed frame of real_dt seconds (at the watch speed);
    // empty once the replay has run all its frames.
    int frames_due(float real_dt, std::array<float, 16>& out);
    // Before / after each recorded frame (app_frame): events at the frame's start; the end.
    void watched_frame_begin();
    void watched_frame_end();

    runtime& rt;

private:
    void begin_recording();
    void end_recording(bool quit);
    void finish_watch();
    void restore_player();

    general* general1 = nullptr;
    prefs_store* prefs1 = nullptr;

    // recording
    bool recording_ = false;
    bool in_keys_ = false;
    replay rec_;
    replay finished_;
    bool has_finished_ = false;
    int64_t frames_seen_ = 0;  // frames since the run's first began (its index + 1)
    float carry_at_frame_ = 0;
    float frame_dt_ = 0;
    int ticks_in_frame_ = 0;

    // watching
    bool watching_ = false;
    bool loaded_ = false;       // the replay's scene has loaded
    replay watch_;
    replay_tick fed_{};
    size_t next_frame_ = 0;
    size_t next_tick_ = 0;
    size_t next_press_ = 0, next_bg_ = 0;
    int speed_x_ = 1;
    float owed_ = 0;            // displayed time not yet run as recorded frames
    bool reached_end_ = false;
    bool matched_ = false;
    save_data save_before_{};
    int speed_before_ = 100;
};

}  // namespace kw
