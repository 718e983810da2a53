// Cost of one whole tick of a run as the game runs it: the root tick (touch reader, effect pool,
// mode machine), the play tick (waves, surfer, bonuses, display, score figure, lesson) and the
// animation ticks of the live waves, with the autopilot's finger playing (its look at the waves
// is timed with the tick, so the figure is an upper bound). Target: 30 us or less. The second
// argument: 1 with the replay's recorder hearing every tick (as the game always runs), 0 without.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/run_app.h"

namespace {

using kw::bench::run_bench_app;

void BM_run_tick(benchmark::State& state) {
    const auto stage = static_cast<kw::stagename>(state.range(0));
    const bool record = state.range(1) != 0;
    auto b = std::make_unique<run_bench_app>(stage, 4, record);
    int64_t restarts = 0;
    for (auto _ : state) {
        b->tick();
        if (b->over()) {
            // a fall: a fresh run, outside the measurement
            state.PauseTiming();
            b = std::make_unique<run_bench_app>(stage, 4 + static_cast<uint64_t>(++restarts), record);
            state.ResumeTiming();
        }
    }
    state.counters["effects"] = static_cast<double>(b->a.anim->end_num);
    state.counters["restarts"] = static_cast<double>(restarts);
}
BENCHMARK(BM_run_tick)->ArgsProduct({{kw::kanagawa, kw::moonlight, kw::redfuji, kw::night}, {0, 1}});

}  // namespace

