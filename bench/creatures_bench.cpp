// Cost of one run tick at its busiest: all 12 wave slots live, the creature table full (80 creatures
// of every family) and the effect pool full (240 effects), with the autopilot playing. Creatures
// caught or gone and effects that ended are made again between ticks, outside the measurement.
// Target: 40 us or less.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/run_app.h"
#include "app/crowd.h"

namespace {

using kw::bench::run_bench_app;

void BM_crowded_run_tick(benchmark::State& state) {
    auto b = std::make_unique<run_bench_app>(kw::night, 4);
    kw::crowd crowd;
    int64_t restarts = 0;
    double creatures = 0, effects = 0, waves = 0;
    int64_t n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (b->over()) {
            b = std::make_unique<run_bench_app>(kw::night, 4 + static_cast<uint64_t>(++restarts));
        }
        crowd.fill(*b->wc, *b->a.anim);
        creatures += kw::live_creatures(*b->wc);
        effects += kw::live_effects(*b->a.anim);
        for (const kw::wave_info& w : b->wc->waved) waves += w.active;
        ++n;
        state.ResumeTiming();
        b->tick();
    }
    state.counters["creatures"] = creatures / static_cast<double>(n);
    state.counters["effects"] = effects / static_cast<double>(n);
    state.counters["waves"] = waves / static_cast<double>(n);
    state.counters["restarts"] = static_cast<double>(restarts);
}
BENCHMARK(BM_crowded_run_tick);

}  // namespace
