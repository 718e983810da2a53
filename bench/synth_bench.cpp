// Cost of the synthesizer: every effect rendered (what the slices after the first frames do),
// one stage loop (what a run's start costs), the longest single step of a render in slices (what
// bounds a slice's overrun), and the whole app start with synthesized clips, without and with
// every effect then made in 4 ms slices.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "app/start.h"
#include "tests/temp_folder.h"
#include "loop/app.h"
#include "platform/headless/headless.h"
#include "platform/synth/synth.h"
#include "sound/sound.h"

namespace {

const std::string SOUND_DIR = std::string(KELPORA_ASSET_DIR) + "/sound";

const kw::synth::library& lib() {
    static kw::synth::library l;
    static bool ok = [] {
        std::string err;
        return l.open(SOUND_DIR, err);
    }();
    if (!ok) std::abort();
    return l;
}

void BM_synth_all_effects(benchmark::State& state) {
    kw::runtime rt;
    kw::sound probe(rt);
    double seconds = 0;
    for (auto _ : state) {
        seconds = 0;
        for (const auto& row : probe.se_table) {
            if (!row.file || !*row.file) continue;
            std::vector<float> x;
            std::string err;
            if (!lib().render(row.file, x, err)) state.SkipWithError(err.c_str());
            seconds += double(x.size()) / kw::synth::RATE;
            benchmark::DoNotOptimize(x.data());
        }
    }
    state.counters["audio_s"] = seconds;
}
BENCHMARK(BM_synth_all_effects)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_synth_music(benchmark::State& state, const char* path) {
    double seconds = 0;
    for (auto _ : state) {
        std::vector<float> x;
        std::string err;
        if (!lib().render(path, x, err)) state.SkipWithError(err.c_str());
        seconds = double(x.size()) / kw::synth::RATE;
        benchmark::DoNotOptimize(x.data());
    }
    state.counters["audio_s"] = seconds;
}
BENCHMARK_CAPTURE(BM_synth_music, kanagawa, "sound/bgm_kelpora1")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_synth_music, moonlight, "sound/bgm_kelpora3")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_synth_music, redfuji, "sound/bgm_kelpora4")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_synth_music, night, "sound/bgm_kelpora2")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_synth_music, surf, "sound/bgm_wave")->Unit(benchmark::kMillisecond)->Iterations(3);

// Every clip rendered a step at a time, each step timed on the thread's own CPU clock (a busy
// machine's preemptions left out): the longest and the mean step (µs), and the clip of the
// longest as the label. Arg 0: the effects and the surf; 1: the stages' loops and endings.
double thread_us() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

void BM_synth_steps(benchmark::State& state) {
    std::vector<std::string> names;
    for (const std::string& n : lib().names()) {
        const bool music = n.rfind("sound/bgm_kelpora", 0) == 0;
        if (music == (state.range(0) == 1)) names.push_back(n);
    }
    double longest = 0, total = 0, steps = 0, worst = -1;
    for (auto _ : state) {
        longest = total = steps = 0;
        for (size_t i = 0; i < names.size(); ++i) {
            kw::synth::score sc;
            std::string err;
            if (!lib().load_score(names[i], sc, err)) state.SkipWithError(err.c_str());
            kw::synth::render_job job(std::move(sc));
            while (!job.done()) {
                const double t0 = thread_us();
                job.step();
                const double us = thread_us() - t0;
                if (us > longest) {
                    longest = us;
                    worst = static_cast<double>(i);
                }
                total += us;
                ++steps;
            }
            benchmark::DoNotOptimize(job.take().data());
        }
    }
    state.counters["longest_step_us"] = longest;
    state.counters["mean_step_us"] = steps > 0 ? total / steps : 0;
    state.counters["steps"] = steps;
    if (worst >= 0) state.SetLabel(names[static_cast<size_t>(worst)]);
}
BENCHMARK(BM_synth_steps)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

// The root scene started as a frontend with sound output starts it: the 43 effects' scores read,
// none rendered; with an argument of 1, then every effect made in 4 ms slices.
void BM_synth_app_start(benchmark::State& state) {
    const kw::test::temp_folder folder("bench");
    const std::string& dir = folder.path;
    double slices = 0;
    for (auto _ : state) {
        auto rt = std::make_unique<kw::runtime>();
        kw::make_headless(*rt);
        rt->audio.synthesize = true;
        rt->device.screen_width = 1080;
        rt->device.screen_height = 1920;
        rt->data.set_folder(dir);
        kw::app a;
        std::string err;
        if (!kw::compose_app(*rt, KELPORA_ASSET_DIR, a, err)) state.SkipWithError(err.c_str());
        slices = 0;
        if (state.range(0) == 1)
            while (rt->audio.work_ahead(0.004)) ++slices;
    }
    state.counters["slices"] = slices;
}
BENCHMARK(BM_synth_app_start)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
