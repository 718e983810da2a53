// The headless simulator: runs the real game without a screen, from scripted input, and writes
// one JSON line of state per root tick. Its options and output are a stable interface
// (docs/sim.md).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "app/input_script.h"
#include "app/options.h"
#include "core/records.h"

namespace kw {

struct sim_summary {
    stagename stage = kanagawa;
    int64_t ticks = 0;
    player_status pstatus = player_status::NONE;
    std::vector<int> score;
    bool quit = false;  // the back key or the app asked to quit
    // --replay: whether it played to its last tick on the recorded result and score
    bool replayed = false;
    bool replay_match = false;
    // --record: whether a run was finished and its replay written
    bool recorded = false;
};

// Runs the game. trace_out receives the trace lines (may be null); answers false with err when
// the frame length is out of range, the assets or the data folder cannot be used, the game stops
// ticking, or the trace cannot be written (trace_out is then left failed, the run stops there,
// and err says why). The summary holds the ticks that ran in every case.
bool run_sim(const game_options& opt, std::ostream* trace_out, sim_summary& summary, std::string& err);

// The summary as one JSON object.
std::string summary_json(const sim_summary& s);

// The whole command: options, run, output. Returns the process exit code: 0 done, 2 for bad
// input (nothing ran), 1 when the run could not be done or its trace or summary not written.
int sim_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& errs);

}  // namespace kw
