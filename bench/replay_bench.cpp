// A replay played in the simulator against the run it was recorded from: the same run of the
// autopilot to its result, once playing (the autopilot deciding every tick) and once from its
// replay (no autopilot, the recorded input fed). The counters give the replay's size and its
// bytes per minute of play.
#include <benchmark/benchmark.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "app/options.h"
#include "app/sim.h"
#include "replay/replay.h"
#include "tests/temp_folder.h"

namespace {

kw::game_options sim_options(const std::vector<std::string>& args) {
    kw::game_options o;
    std::string err;
    if (!kw::parse_options(kw::frontend::sim, args, o, err)) throw std::runtime_error(err);
    o.asset_dir = KELPORA_ASSET_DIR;
    return o;
}

std::vector<std::string> run_args(int stage, int64_t ticks) {
    return {"--stage", kw::name_of(static_cast<kw::stagename>(stage)), "--character", "2", "--bot", "--ticks",
            std::to_string(ticks)};
}

// The autopilot's run of a stage recorded once, and the root ticks to its result's.
struct recorded_run {
    kw::test::temp_folder dir{"replay-bench"};
    std::string file = dir.path + "/run.kwreplay";
    int64_t ticks = 0;
    double bytes = 0;
    std::string err;
    explicit recorded_run(int stage) {
        std::vector<std::string> args = run_args(stage, 40000);
        args.insert(args.end(), {"--record", file});
        kw::sim_summary s;
        if (!kw::run_sim(sim_options(args), nullptr, s, err)) return;
        if (!kw::run_sim(sim_options({"--replay", file}), nullptr, s, err)) return;
        ticks = s.ticks;
        bytes = static_cast<double>(std::ifstream(file, std::ios::binary | std::ios::ate).tellg());
    }
};

void BM_sim_autopilot_run(benchmark::State& state) {
    const recorded_run r(static_cast<int>(state.range(0)));
    if (!r.err.empty()) {
        state.SkipWithError(r.err.c_str());
        return;
    }
    // to the tick the replay below ends on
    const kw::game_options o = sim_options(run_args(static_cast<int>(state.range(0)), r.ticks));
    kw::sim_summary s;
    for (auto _ : state) {
        std::string err;
        if (!kw::run_sim(o, nullptr, s, err)) state.SkipWithError(err.c_str());
    }
    state.counters["ticks"] = static_cast<double>(s.ticks);
}

void BM_sim_replay_of_it(benchmark::State& state) {
    const recorded_run r(static_cast<int>(state.range(0)));
    if (!r.err.empty()) {
        state.SkipWithError(r.err.c_str());
        return;
    }
    const kw::game_options o = sim_options({"--replay", r.file});
    kw::sim_summary s;
    for (auto _ : state) {
        std::string err;
        if (!kw::run_sim(o, nullptr, s, err) || !s.replay_match) state.SkipWithError("the replay differs");
    }
    state.counters["ticks"] = static_cast<double>(s.ticks);
    state.counters["bytes"] = r.bytes;
    state.counters["bytes_per_minute"] = r.bytes * 3600.0 / static_cast<double>(r.ticks);
}

}  // namespace

BENCHMARK(BM_sim_autopilot_run)->DenseRange(kw::kanagawa, kw::night)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sim_replay_of_it)->DenseRange(kw::kanagawa, kw::night)->Unit(benchmark::kMillisecond);
