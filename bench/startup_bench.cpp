// Start-up of the desktop game, from nothing to the first frame of the title screen: the GL
// context, the atlas pages (PNG decoding, upload and mipmaps), the assets and the root scene
// (templates, skeletons, the synthesised sounds), the glyph atlases, and the frames until the
// title scene is loaded and drawn. Each phase is a counter in milliseconds; the iteration time
// is the whole start. The process's own launch (loading SDL and Mesa) comes on top: the
// figures script (bench/desktop_figures.py) times the shot command from its exec.
#ifdef KELPORA_HAVE_DESKTOP
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/temp_folder.h"
#include "core/general.h"
#include "loop/app.h"
#include "platform/desktop/gl_window.h"
#include "platform/gl/gl_renderer.h"
#include "platform/gl/png_file.h"
#include "platform/headless/headless.h"
#include "platform/runtime.h"

namespace {

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point& t) {
    auto now = clock_type::now();
    double ms = std::chrono::duration<double, std::milli>(now - t).count();
    t = now;
    return ms;
}

using temp_data = kw::test::temp_folder;

void BM_startup_to_title_frame(benchmark::State& state) {
    constexpr int W = 1080, H = 1920;
    double gl_ms = 0, atlas_ms = 0, app_ms = 0, fonts_ms = 0, title_ms = 0;
    int atlas_pages = 0, title_ticks = 0;
    for (auto _ : state) {
        temp_data data;
        auto t = clock_type::now();
        auto start = t;
        kw::gl_window win;
        const kw::gl_window_options o = kw::gl_window_options::off_screen();
        kw::gl_renderer gl;
        auto rt = std::make_unique<kw::runtime>();
        std::string err;
        if (!win.open(o, err) || !gl.init(&kw::gl_window::get_proc, win.is_es(), err) ||
            !gl.make_target(W, H, err)) {
            state.SkipWithError(err.empty() ? "no temporary folder" : err.c_str());
            return;
        }
        gl_ms += ms_since(t);
        if (!gl.load_baked(rt->baked_folder(), err)) {
            state.SkipWithError(err.c_str());
            return;
        }
        atlas_pages = gl.atlas_pages();
        atlas_ms += ms_since(t);
        kw::make_headless(*rt);
        rt->device.screen_width = W;
        rt->device.screen_height = H;
        rt->data.set_folder(data.path);
        kw::app a;
        if (!kw::start_app(*rt, KELPORA_ASSET_DIR, a, err)) {
            state.SkipWithError(err.c_str());
            return;
        }
        app_ms += ms_since(t);
        if (!gl.load_fonts(rt->text, err)) {
            state.SkipWithError(err.c_str());
            return;
        }
        fonts_ms += ms_since(t);
        // the mode machine loads the title in the tick after the one that asks for it
        int frames = 0;
        while (!(a.gen->pdata.mode_now == kw::playmode::TITLE && rt->scenes.loaded("title")) && frames < 600) {
            rt->frame(1.f / 60);
            ++frames;
        }
        if (frames >= 600) {
            state.SkipWithError("the title scene was not loaded in 600 frames");
            return;
        }
        title_ticks = frames;
        gl.bind_target();
        gl.draw(*rt, W, H, {0, 0, W, H});
        gl.gl().Finish();
        gl.unbind_target();
        title_ms += ms_since(t);
        state.SetIterationTime(std::chrono::duration<double>(t - start).count());
        gl.shutdown();
        rt.reset();
        win.close();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["gl_ms"] = gl_ms / n;
    state.counters["atlas_ms"] = atlas_ms / n;
    state.counters["app_ms"] = app_ms / n;
    state.counters["fonts_ms"] = fonts_ms / n;
    state.counters["title_frame_ms"] = title_ms / n;
    state.counters["atlas_pages"] = atlas_pages;
    state.counters["frames_to_title"] = title_ticks;
}
BENCHMARK(BM_startup_to_title_frame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The PNG decoding alone of the atlas pages the start-up uploads: what of atlas_ms is the CPU's.
void BM_startup_atlas_decode(benchmark::State& state) {
    kw::runtime rt;
    std::string dir = rt.baked_folder() + "/atlas/", err;
    std::vector<std::string> files;
    try {
        std::ifstream in(dir + "sprites.json");
        const nlohmann::json j = nlohmann::json::parse(in);
        for (const auto& p : j.at("pages")) files.push_back(dir + p.at("file").get<std::string>());
    } catch (const nlohmann::json::exception& e) {
        state.SkipWithError(e.what());
        return;
    }
    double pixels = 0;
    for (auto _ : state) {
        pixels = 0;
        for (const auto& f : files) {
            kw::rgba_image img;
            if (!kw::load_png(f, img, err)) {
                state.SkipWithError(err.c_str());
                return;
            }
            pixels += double(img.width) * img.height;
        }
    }
    state.counters["pages"] = static_cast<double>(files.size());
    state.counters["megapixels"] = pixels / 1e6;
}
BENCHMARK(BM_startup_atlas_decode)->Unit(benchmark::kMillisecond);

}  // namespace
#endif
