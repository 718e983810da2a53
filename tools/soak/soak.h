// The soak: the real game on the headless runtime, played by the autopilot on every stage with
// every surfer in turn, each run restarted through the result board and the title when it ends,
// for hours of game time, watching for what a long session can break: a crash, a number in the
// run's state that is no longer finite, a slot table's bookkeeping past its limits, a scene that
// no longer moves on, and memory that keeps growing. Options and output: docs/soak.md.
#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "core/records.h"

namespace kw {

struct app;
struct runtime;

namespace soak {

// The game's tables (the checks hold the game to these, whatever its arrays are made of).
struct slot_limits {
    int waves = 12;
    int creatures = 80;
    int effects = 240;
};

inline constexpr int CHARACTERS = 5;
inline constexpr int RUNS_PER_CYCLE = STAGE_COUNT * CHARACTERS;

// A fault the tool's own tests put into the game at a tick, to see the soak catch it.
enum class fault { none, nan, slots, crash };

struct options {
    double hours = 4;  // of game time, 60 ticks a second
    uint64_t seed = 1;
    std::string asset_dir;
    fault inject = fault::none;
    int64_t inject_tick = 0;  // the soak's tick (from 1) at whose end the fault goes in
    std::ostream* progress = nullptr;  // a line at the end of every cycle
};

// Parses the command line (without the program name); on a problem answers false with one line.
bool parse_options(const std::vector<std::string>& args, options& out, std::string& err);

// The first thing wrong with the numbers of the game's state: the play record, the wave field,
// every live creature and effect, the camera, and every live display object's transform and
// mesh. Empty when all are finite; else e.g. "non-finite pdata.ch_spd.y (nan)".
std::string check_finite(const app& a);

// Live waves, creatures and effects over their limits, the effect pool's last used slot outside
// the pool, a creature naming a wave slot or a parent outside the tables, or a slot of a kind
// that does not exist. Empty when all is in order.
std::string check_slots(const app& a, const slot_limits& limits = {});

// Whether the resident size at the end shows growth beyond what a steady game explains, against
// the size after the first complete cycle (both taken at the title between two runs).
struct rss_verdict {
    bool judged = false;  // false: the soak ended before a complete cycle (or runs under ASan)
    bool grew = false;
    int64_t allowed_kb = 0;
};
rss_verdict judge_rss(int64_t after_first_cycle_kb, int64_t end_kb);

// The resident size of this process in KiB (Linux), 0 when it cannot be read.
int64_t resident_kb();

struct summary {
    bool ok = true;
    std::string failure;  // one line: what and where (stage, character, tick)
    int64_t ticks = 0;
    int64_t runs = 0;      // runs started
    // runs of each stage (major) with each surfer, as the game played them
    std::array<int64_t, RUNS_PER_CYCLE> played{};
    int64_t cycles = 0;    // complete cycles of every stage with every surfer
    int64_t rss_start_kb = 0, rss_cycle_kb = 0, rss_end_kb = 0;
    double wall_seconds = 0;
    rss_verdict memory;
};

// Runs the soak. Answers false with err when the game cannot be started at all (assets, data
// folder); a fault found while playing is a summary with ok false.
bool run_soak(const options& opt, summary& out, std::string& err);

// The last line: the figures, and the verdict.
std::string summary_line(const summary& s);

// The whole command; returns the exit code (0 no fault, 1 a fault, 2 a bad option).
int soak_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& errs);

}  // namespace soak
}  // namespace kw
