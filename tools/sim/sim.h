// The headless simulator: runs the real game without a screen, from scripted input, and writes
// one JSON line of state per root tick. Its options and output are a stable interface
// (docs/sim.md).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "core/records.h"
#include "platform/device.h"
#include "platform/types.h"

namespace kw {

struct sim_event {
    int64_t tick = 0;
    enum kind_t { touch_ev, press_ev, background_ev } kind = touch_ev;
    touch_phase phase = touch_phase::began;
    Vector2 world{};  // touch position in world units
    std::string press;
    int arg = 0;
    bool background = false;
};

struct sim_options {
    bool has_stage = false;
    stagename stage = kanagawa;
    int character = -1;  // -1: keep the saved character
    uint64_t seed = 1;
    int64_t ticks = 600;
    int screen_w = 1080, screen_h = 1920;
    double frame_dt = 1.0 / 60.0;
    std::string lang = "en";
    std::string data_dir;  // empty: a fresh temporary folder
    std::string input_file;
    bool bot = false;
    bool crowd = false;  // every tick of a run starts with every wave, creature and effect slot filled
    std::string trace;  // empty: no trace; "-": standard output
    std::string asset_dir;
    std::vector<sim_event> events;  // sorted by tick, from --input
};

struct app;
struct runtime;
class autopilot;
class headless_finger;
// The autopilot's finger for the coming tick (--bot), put on the device in place of any other.
void bot_finger(runtime& rt, const app& a, autopilot& bot, headless_finger& finger);

// Parses the command line (without the program name). On a problem answers false with one
// line in err that names it.
bool parse_sim_options(const std::vector<std::string>& args, sim_options& out, std::string& err);
// The longest input script read, in bytes.
constexpr uint64_t SIM_INPUT_MAX_BYTES = uint64_t{64} << 20;
// Reads the input script: a regular file of at most `limit` bytes. A folder, pipe or device, or
// a longer file, is refused with one line in err that names the file; no more than limit + 1
// bytes are read.
bool read_sim_input(const std::string& path, std::string& text, std::string& err,
                    uint64_t limit = SIM_INPUT_MAX_BYTES);
// Parses the JSON Lines input script. A problem is named with its line in err.
bool parse_sim_input(const std::string& text, std::vector<sim_event>& out, std::string& err);

// The seconds a displayed frame may last. The game steps in float, so the range holds for the
// value after conversion: 1e-300 is 0 there, and refused.
constexpr float SIM_FRAME_DT_MIN = 1.0f / 1000, SIM_FRAME_DT_MAX = 1.0f;
bool frame_dt_in_range(double seconds);

struct sim_summary {
    stagename stage = kanagawa;
    int64_t ticks = 0;
    player_status pstatus = player_status::NONE;
    std::vector<int> score;
    bool quit = false;  // the back key or the app asked to quit
};

// Runs the game. trace_out receives the trace lines (may be null); answers false with err when
// the frame length is out of range, the assets or the data folder cannot be used, the game stops
// ticking, or the trace cannot be written (trace_out is then left failed, the run stops there,
// and err says why). The summary holds the ticks that ran in every case.
bool run_sim(const sim_options& opt, std::ostream* trace_out, sim_summary& summary, std::string& err);

// The summary as one JSON object.
std::string summary_json(const sim_summary& s);

// The whole command: options, run, output. Returns the process exit code: 0 done, 2 for bad
// input (nothing ran), 1 when the run could not be done or its trace or summary not written.
int sim_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& errs);

}  // namespace kw
