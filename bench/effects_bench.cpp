// Cost of one effect-pool tick with all 240 slots live: a mix of sprite kinds and template kinds
// on the real app, topped up after every tick so the pool stays full.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "tests/temp_folder.h"
#include "core/general.h"
#include "effects/anim_cont.h"
#include "loop/app.h"
#include "platform/headless/headless.h"

namespace {

using kw::efftype;

struct effects_bench_app {
    kw::test::temp_folder dir{"bench"};
    std::unique_ptr<kw::runtime> rt = std::make_unique<kw::runtime>();
    kw::app a;
    effects_bench_app() {
        kw::make_headless(*rt);
        rt->device.screen_width = 1080;
        rt->device.screen_height = 1920;
        rt->data.set_folder(dir.path);
        std::string err;
        if (!kw::start_app(*rt, KELPORA_ASSET_DIR, a, err)) throw std::runtime_error(err);
    }
};

// What a busy stretch of a run keeps on screen: splashes, smoke, sparkles, score figures,
// birds, cranes, clouds and debris.
constexpr efftype MIX[] = {
    efftype::SPLASH_BOARD, efftype::SMOKE,    efftype::CHIDORI,     efftype::TSURU,
    efftype::POINT_PLAY,   efftype::COMBO_NUMBER, efftype::SHINE_S2, efftype::WING,
    efftype::CLOUD1,       efftype::CLOUD2,   efftype::OIWA_DEBRIS, efftype::FIRE_MINI,
    efftype::SPLASH_CHAKUSUI, efftype::FISH1_GET, efftype::BOAT_HAT2, efftype::ARROW,
    efftype::SPLASH_JUMP1, efftype::FIRE_UMIBOUZU_DEATH, efftype::TUTORIAL_LOWER_LIMIT, efftype::SHINE_S1,
};
constexpr int MIX_SIZE = sizeof(MIX) / sizeof(MIX[0]);

int free_slots(const kw::anim_cont& ac) {
    int n = 0;
    for (const auto& e : ac.effdata)
        if (e.type == efftype::NONE) ++n;
    return n;
}

void refill(kw::anim_cont& ac, kw::runtime& rt, int& next) {
    for (int left = free_slots(ac); left > 0; --left) {
        efftype k = MIX[next++ % MIX_SIZE];
        kw::Vector3 p{rt.rng.range_real(-300, 300), rt.rng.range_real(-500, 400), 0};
        ac.effect_set({.type = k, .pos1 = p, .flip = rt.rng.range_int(0, 2) ? 1.f : -1.f,
            .rotate1 = rt.rng.range_real(0, 360), .prm1 = 1, .parent = ac.root});
    }
}

void BM_anim_update_240(benchmark::State& state) {
    effects_bench_app b;
    kw::anim_cont& ac = *b.a.anim;
    // the crest splashes come first, while the pool is still low enough to take them
    for (int i = 0; i < 100; ++i)
        ac.effect_set({.type = efftype::SPLASH1, .pos1 = {b.rt->rng.range_real(-300, 300), 0, 0}, .rotate1 = 2,
            .parent = ac.root});
    int next = 0;
    refill(ac, *b.rt, next);
    if (free_slots(ac) != 0) {
        state.SkipWithError("the pool did not fill");
        return;
    }
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        ac.anim_update();
        auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        refill(ac, *b.rt, next);
    }
    state.counters["live"] = kw::anim_cont::EFFECT_MAX - free_slots(ac);
}
BENCHMARK(BM_anim_update_240)->UseManualTime();

}  // namespace
