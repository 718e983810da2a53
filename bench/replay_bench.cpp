// A replay played in the simulator against the run it was recorded from: the same run of the
// autopilot to its result, once playing (the autopilot deciding every tick) and once from its
// replay (no autopilot, the recorded input fed). The counters give the replay's size and its
// bytes per minute of play. Then the coding alone, both ways, of the autopilot's run kept in the
// corpus: what the end of a run pays to keep it, and what opening a replay pays to read it.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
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

// The corpus's longest run of the autopilot, read once.
const kw::replay& corpus_run() {
    static const kw::replay r = [] {
        std::ifstream f(std::string(KELPORA_ASSET_DIR) + "/../tests/replays/night_bot_80hz.kwreplay", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        kw::replay out;
        kw::replay_error err;
        if (!kw::decode_replay(bytes, out, err)) throw std::runtime_error(err.text);
        return out;
    }();
    return r;
}

void BM_replay_encode(benchmark::State& state) {
    const kw::replay& r = corpus_run();
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string b = kw::encode_replay(r);
        bytes = b.size();
        benchmark::DoNotOptimize(b.data());
    }
    state.counters["inputs"] = static_cast<double>(r.inputs.size());
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_replay_decode(benchmark::State& state) {
    const std::string bytes = kw::encode_replay(corpus_run());
    for (auto _ : state) {
        kw::replay out;
        kw::replay_error err;
        if (!kw::decode_replay(bytes, out, err)) state.SkipWithError(err.text.c_str());
        benchmark::DoNotOptimize(out.inputs.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}

}  // namespace

BENCHMARK(BM_replay_encode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_replay_decode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_sim_autopilot_run)->DenseRange(kw::kanagawa, kw::night)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sim_replay_of_it)->DenseRange(kw::kanagawa, kw::night)->Unit(benchmark::kMillisecond);
