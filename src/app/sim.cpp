// The headless simulator (docs/sim.md): the trace of every root tick, the run and the command.
#include "app/sim.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

#include "app/json_writer.h"
#include "app/state_fields.h"
#include "app/start.h"
#include "app/ticks.h"
#include "core/general.h"
#include "loop/app.h"
#include "loop/main_cont.h"
#include "platform/headless/headless.h"
#include "replay/replay.h"
#include "sound/sound.h"

namespace kw {

namespace {

// " (why)" for an errno from a failed write, nothing when the stream left none
std::string reason(int e) { return e ? std::string(" (") + std::strerror(e) + ")" : std::string(); }

}  // namespace

// Lines are written one step behind the ticks: after_tick marks a tick as pending, and flush
// writes it at the frame's end or before a second tick. Failures found after the loop are returned
// once the summary is filled; the early returns leave it as it came.
bool run_sim(const game_options& opt, std::ostream* trace_out, sim_summary& summary, std::string& err) {
    if (!frame_dt_in_range(opt.frame_dt)) {
        err = "--frame-dt must be seconds from 0.001 to 1";
        return false;
    }
    data_folder data;
    if (!data.open(opt.data_dir, "--data-dir " + opt.data_dir, "kelpora-sim", err)) return false;

    auto rt = std::make_unique<runtime>();
    make_headless(*rt);
    rt->device.screen_width = opt.screen_w;
    rt->device.screen_height = opt.screen_h;
    app a;
    if (!start_game(*rt, opt, data.path(), a, err)) return false;

    json_writer w;
    w.out.reserve(8192);
    // With ticks 7 and 8 in one frame, 7 becomes pending, hooks.first writes it, then 8 becomes
    // pending and the frame callback writes it.
    bool pending = false;
    int64_t pending_tick = 0;
    bool trace_failed = false;
    int trace_errno = 0;
    auto flush = [&] {
        // A frame that ran no tick has nothing pending, so no line is written twice.
        if (!pending) return;
        pending = false;
        if (trace_out && !trace_failed) {
            write_trace_line(w, pending_tick, a);
            // Cleared first, so that the reason given for a failure is not left over from an
            // earlier call.
            errno = 0;
            trace_out->write(w.out.data(), static_cast<std::streamsize>(w.out.size()));
            if (!*trace_out) {
                trace_failed = true;
                trace_errno = errno;
            }
        }
        // Done for a pending tick even when nothing is traced, so that sounds and log lines do not
        // pile up or show again in the next line.
        a.snd->clear_trace();
        rt->log.clear_recent();
    };
    main_cont& mc = *a.main;
    // a frame that runs two ticks: the first tick's line is written just before the second
    tick_hooks hooks(*rt, a, opt, true);
    hooks.first = flush;
    hooks.attach();
    mc.after_tick = [&] {
        pending = true;
        pending_tick = mc.tick_count;
    };

    // the start-up's log lines go with the first tick; a run of frames stops at the frame that
    // reaches the last tick
    // a replay plays to its last tick unless --ticks says how far
    const int64_t ticks = opt.watch && !opt.given("--ticks") ? opt.watch->ticks * 2 + 1000 : opt.ticks;
    replay_desk& desk = *a.replays;
    // Recording turns the desk's own files off; otherwise its setting stays as it was.
    desk.keep_files = opt.record_file.empty() ? desk.keep_files : false;
    std::optional<replay> first_run;
    // The callback runs flush before it decides to stop, so the last tick's line is written too.
    // Returning false ends the run.
    const run_end end = run_to_tick(*rt, a, ticks, static_cast<float>(opt.frame_dt), [&] {
        flush();
        // A copy of the first finished run, so that a later run in the same session does not
        // replace what --record writes.
        if (!first_run && desk.last_finished()) first_run = *desk.last_finished();
        // This is the usual end of a replay without --ticks. The limit is just a ceiling above it:
        // a replay of 300 ticks gets 300 * 2 + 1000 = 1600.
        if (opt.watch && !opt.given("--ticks") && desk.reached_end()) return false;
        return !trace_failed;
    });
    if (opt.watch) {
        summary.replayed = true;
        // Both are needed: a replay cut short by --ticks before its end counts as differing.
        summary.replay_match = desk.reached_end() && desk.matched();
    }
    // The stream may hold lines back, so a failed write can first show here.
    if (trace_out && !trace_failed) {
        errno = 0;
        trace_out->flush();
        if (!*trace_out) {
            trace_failed = true;
            trace_errno = errno;
        }
    }
    summary.stage = a.gen->pdata.stage;
    summary.ticks = mc.tick_count;
    summary.pstatus = a.gen->pdata.pstatus;
    summary.score.assign(a.gen->pdata.score.begin(), a.gen->pdata.score.begin() + 20);
    summary.quit = rt->device.quit_requested;
    hooks.detach();
    // The hook refers to locals of this function, so it is dropped before they go out of scope.
    mc.after_tick = nullptr;
    if (trace_failed) {
        err = "cannot be written" + reason(trace_errno);
        return false;
    }
    if (!opt.record_file.empty()) {
        if (!first_run) {
            err = "--record " + opt.record_file + ": no run reached its result in " + std::to_string(ticks) + " ticks";
            return false;
        }
        io_error ioe;
        if (!write_file_atomic(opt.record_file, encode_replay(*first_run), ioe)) {
            err = "--record " + opt.record_file + ": " + ioe.text;
            return false;
        }
        summary.recorded = true;
    }
    // Looked at last: a stalled run that also failed its trace or its --record is reported by that
    // error.
    if (end == run_end::stalled) {
        err = "the game stopped ticking after tick " + std::to_string(summary.ticks) + " (" +
              std::to_string(MAX_FRAMES_WITHOUT_TICK) + " frames without one)";
        return false;
    }
    return true;
}

// Gives {"summary":{...}} with stage, ticks, pstatus and score; "replay" is added for a replayed
// run alone, as "match" or "differs".
std::string summary_json(const sim_summary& s) {
    json_writer w;
    w.begin_object();
    w.key("summary");
    w.begin_object();
    w.field("stage", name_of(s.stage));
    w.field("ticks", s.ticks);
    w.field("pstatus", name_of(s.pstatus));
    w.key("score");
    w.begin_array();
    for (int v : s.score) w.value(v);
    w.end_array();
    if (s.replayed) w.field("replay", s.replay_match ? "match" : "differs");
    w.end_object();
    w.end_object();
    return w.out;
}

// Bad options and a trace file that cannot be opened return 2 before run_sim is called; from there
// on a failure returns 1.
int sim_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& errs) {
    game_options opt;
    std::string err;
    if (!parse_options(frontend::sim, args, opt, err)) {
        errs << "kelpora sim: " << err << "\n";
        return 2;
    }
    std::ofstream file;
    std::ostream* trace = nullptr;
    if (opt.trace == "-") {
        trace = &out;
    } else if (!opt.trace.empty()) {
        file.open(opt.trace, std::ios::binary | std::ios::trunc);
        if (!file) {
            errs << "kelpora sim: --trace " << opt.trace << ": cannot be written\n";
            return 2;
        }
        trace = &file;
    }
    const std::string trace_name = opt.trace == "-" ? "--trace - (standard output)" : "--trace " + opt.trace;
    sim_summary s;
    if (!run_sim(opt, trace, s, err)) {
        // a trace that failed names itself; every other failure names its cause
        errs << "kelpora sim: " << (trace && trace->fail() ? trace_name + ": " : "") << err << "\n";
        return 1;
    }
    std::string line = summary_json(s) + "\n";
    // The summary ends the trace file and is printed on out as well. With --trace - no file is
    // open, so it appears once, after the trace lines. The file is closed before the test because
    // buffered output may fail only then.
    if (file.is_open()) {
        errno = 0;
        file << line;
        file.close();
        if (file.fail()) {
            errs << "kelpora sim: " << trace_name << ": cannot be written" << reason(errno) << "\n";
            return 1;
        }
    }
    errno = 0;
    out << line;
    out.flush();
    if (!out) {
        errs << "kelpora sim: standard output: the summary cannot be written" << reason(errno) << "\n";
        return 1;
    }
    // Tested after the output, so the summary with "differs" is already printed when the code
    // becomes 1.
    if (s.replayed && !s.replay_match) {
        errs << "kelpora sim: --replay " << opt.replay_file << ": the replay differs from its recorded run\n";
        return 1;
    }
    return 0;
}

}  // namespace kw
