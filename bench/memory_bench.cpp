// Peak memory of the desktop game through a heavy run: the autopilot plays the night stage for
// three minutes of game time (10800 ticks; a finished run is closed with the result board's OK
// and the next one started from the title), drawn every half second into a phone-sized off-screen picture with the game's own bake.
// The counter peak_rss_mb is the process's high-water mark (VmHWM), reset at the start of the
// case where the kernel allows it (clear_refs), so that other cases run before do not count;
// hwm_reset says whether it was. bench/desktop_figures.py runs this case in a process of its own.
#ifdef KELPORA_HAVE_DESKTOP
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/temp_folder.h"
#include "core/general.h"
#include "effects/anim_cont.h"
#include "loop/app.h"
#include "loop/main_cont.h"
#include "platform/desktop/gl_window.h"
#include "platform/gl/gl_renderer.h"
#include "platform/headless/headless.h"
#include "platform/runtime.h"
#include "player/autopilot.h"
#include "waves/wave_controler.h"

namespace {

// A field of /proc/self/status in kB ("VmHWM", "VmRSS"); -1 when it cannot be read.
long status_kb(const std::string& field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field + ":", 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return -1;
}

bool reset_peak_rss() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    return static_cast<bool>(out.flush());
}

void BM_heavy_run_memory(benchmark::State& state) {
    constexpr int W = 1080, H = 1920;
    constexpr int TICKS = 10800;    // three minutes of game time
    // frames: the vertex buffers grow with the busiest frame drawn; llvmpipe takes tens of ms to
    // fill a 1080 x 1920 picture, so not every frame is drawn
    constexpr int DRAW_EVERY = 30;
    const kw::test::temp_folder folder("memory-bench");
    const std::string& data_dir = folder.path;
    bool hwm_reset = false;
    long peak_kb = 0;
    int max_effects = 0, runs = 0, play_ticks = 0, draws = 0;
    for (auto _ : state) {
        hwm_reset = reset_peak_rss();
        kw::gl_window win;
        const kw::gl_window_options o = kw::gl_window_options::off_screen();
        kw::gl_renderer gl;
        auto rt = std::make_unique<kw::runtime>();
        std::string err;
        if (!win.open(o, err) || !gl.init(&kw::gl_window::get_proc, win.is_es(), err) ||
            !gl.load_baked(rt->baked_folder(), err) || !gl.make_target(W, H, err)) {
            state.SkipWithError(err.c_str());
            break;
        }
        kw::make_headless(*rt);
        rt->device.screen_width = W;
        rt->device.screen_height = H;
        rt->data.set_folder(data_dir);
        rt->rng.reseed(7);
        kw::app a;
        if (!kw::start_app(*rt, KELPORA_ASSET_DIR, a, err) || !gl.load_fonts(rt->text, err)) {
            state.SkipWithError(err.c_str());
            break;
        }
        a.gen->pdata.stage = kw::night;
        a.gen->pdata.mode_next = kw::playmode::PLAY1;
        kw::autopilot bot;
        kw::headless_finger finger;
        kw::main_cont& mc = *a.main;
        kw::playmode last_mode = kw::playmode::NONE;
        mc.before_tick = [&] {
            const kw::game_object* pc = rt->objects.find_child(rt->scenes.root_of("play"), "play_controler").get();
            const kw::bot_touch t = bot.decide(*a.gen, pc ? pc->get_component<kw::wave_controler>() : nullptr);
            if (t.down) finger.set(t.phase, t.world);
            else finger.hold();
            finger.apply(*rt);
            // the result board's OK as a player would tap it; then from the title straight into
            // the next run
            kw::playdata& pd = a.gen->pdata;
            if (pd.pstatus == kw::player_status::RESULT && mc.tick_count % 60 == 0) rt->ui.press("push_ok", 0);
            if (pd.mode_now == kw::playmode::TITLE && pd.mode_next == kw::playmode::NONE) {
                pd.stage = kw::night;
                pd.mode_next = kw::playmode::PLAY1;
            }
        };
        gl.bind_target();
        int frame = 0;
        while (mc.tick_count < TICKS && !rt->device.quit_requested && frame < 4 * TICKS) {
            rt->frame(1.f / 60);
            kw::playmode m = a.gen->pdata.mode_now;
            if (m == kw::playmode::PLAY1) {
                ++play_ticks;
                if (last_mode != kw::playmode::PLAY1) ++runs;
            }
            last_mode = m;
            int live = 0;
            for (const auto& e : a.anim->effdata) live += e.type != kw::efftype::NONE;
            if (live > max_effects) max_effects = live;
            if (++frame % DRAW_EVERY == 0) {
                gl.draw(*rt, W, H, {0, 0, W, H});
                gl.gl().Finish();
                ++draws;
            }
        }
        mc.before_tick = nullptr;
        gl.unbind_target();
        peak_kb = status_kb("VmHWM");
        gl.shutdown();
        rt.reset();
        win.close();
    }
    state.counters["peak_rss_mb"] = static_cast<double>(peak_kb) / 1024;
    state.counters["hwm_reset"] = hwm_reset;
    state.counters["max_live_effects"] = max_effects;
    state.counters["runs"] = runs;
    state.counters["play_ticks"] = play_ticks;
    state.counters["frames_drawn"] = draws;
}
BENCHMARK(BM_heavy_run_memory)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
#endif
