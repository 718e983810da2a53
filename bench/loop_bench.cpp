// Cost of one root tick: touch reader, effect pool and mode machine, on the real app.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "tests/temp_folder.h"
#include "core/general.h"
#include "effects/anim_cont.h"
#include "loop/app.h"
#include "loop/main_cont.h"
#include "platform/headless/headless.h"

namespace {

struct bench_app {
    kw::test::temp_folder dir{"bench"};
    std::unique_ptr<kw::runtime> rt = std::make_unique<kw::runtime>();
    kw::app a;
    bench_app() {
        kw::make_headless(*rt);
        rt->data.set_folder(dir.path);
        std::string err;
        if (!kw::start_app(*rt, KELPORA_ASSET_DIR, a, err)) throw std::runtime_error(err);
    }
};

void BM_root_tick(benchmark::State& state) {
    bench_app b;
    kw::main_cont& mc = *b.a.main;
    // into a run, with a finger on the screen sweeping back and forth
    b.a.gen->pdata.mode_next = kw::playmode::PLAY1;
    for (int i = 0; i < 4; ++i) mc.framework();
    kw::headless_finger f;
    f.set(kw::touch_phase::began, {0, -200});
    f.apply(*b.rt);
    int i = 0;
    for (auto _ : state) {
        f.set(kw::touch_phase::moved, {static_cast<float>((i * 7) % 300 - 150), -200});
        f.apply(*b.rt);
        mc.framework();
        ++i;
    }
}
BENCHMARK(BM_root_tick);

}  // namespace
