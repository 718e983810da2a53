// Cost of the wave field: one wave tick plus the animation ticks of 12 live waves, on the real
// app with the play scene loaded (target: 20 us or less, nothing allocated).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "tests/temp_folder.h"
#include "core/general.h"
#include "effects/anim_cont.h"
#include "loop/app.h"
#include "platform/headless/headless.h"
#include "waves/wave_controler.h"
#include "waves/wave_draw1.h"

namespace {

struct wave_bench_app {
    kw::test::temp_folder dir{"bench"};
    std::unique_ptr<kw::runtime> rt = std::make_unique<kw::runtime>();
    kw::app a;
    kw::wave_controler* wc = nullptr;

    explicit wave_bench_app(kw::stagename stage) {
        kw::make_headless(*rt);
        rt->data.set_folder(dir.path);
        std::string err;
        if (!kw::start_app(*rt, KELPORA_ASSET_DIR, a, err)) throw std::runtime_error(err);
        a.gen->pdata.stage = stage;
        kw::obj_ref scene = rt->scenes.load(*rt, "play");
        kw::game_object* pc = rt->objects.find_child(scene, "play_controler").get();
        wc = pc ? pc->get_component<kw::wave_controler>() : nullptr;
        if (!wc) throw std::runtime_error("no wave field");
        // all twelve slots live; the surfer is still on the first wave, so nothing moves away
        // and every tick does the full work of twelve waves
        int guard = 0;
        while (guard++ < kw::wave_controler::W_ALOT) {
            bool full = true;
            for (auto& w : wc->waved) full &= w.active;
            if (full) break;
            wc->wave_start(0.3f);
        }
    }
    void tick() {
        wc->framework();
        for (kw::wave_draw1* d : wc->wave_draw) d->framework();
    }
};

// kanagawa: twelve breaking waves, the costly kind (crest spray and splash effects). The
// effect pool's tick runs too, so that the splashes come and go as in a run; the figure is an
// upper bound of the wave field's share.
void BM_wave_tick_12_breaking(benchmark::State& state) {
    wave_bench_app b(kw::kanagawa);
    for (auto _ : state) {
        b.tick();
        b.a.anim->anim_update();
    }
}
BENCHMARK(BM_wave_tick_12_breaking);

// moonlight: twelve rolling swells.
void BM_wave_tick_12_swells(benchmark::State& state) {
    wave_bench_app b(kw::moonlight);
    for (auto _ : state) b.tick();
}
BENCHMARK(BM_wave_tick_12_swells);

}  // namespace
