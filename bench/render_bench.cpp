// Cost of one drawn frame at the heaviest load: building the batches from the display objects
// alone, and the whole frame on GL with its build, submit and finish apart, for a synthetic busy
// scene (a full effect pool, every creature slot, the 12 waves and the score labels on test art)
// and for the game's own crowded night run with its bake.
#include <benchmark/benchmark.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "bench/run_app.h"
#include "platform/gl/png_file.h"
#include "platform/gl/render_list.h"
#include "platform/runtime.h"
#include "app/crowd.h"

#ifdef KELPORA_HAVE_DESKTOP
#include "platform/desktop/gl_window.h"
#include "platform/gl/gl_renderer.h"
#endif

namespace {

constexpr int EFFECTS = 240, CREATURES = 80, WAVES = 12, LABELS = 6;

struct busy_scene {
    std::unique_ptr<kw::runtime> rt = std::make_unique<kw::runtime>();
    kw::material wave_mat{"wave", "test_wave", kw::WHITE};
    std::string err;
    bool ok = false;

    busy_scene() {
        kw::runtime& r = *rt;
        ok = r.sprites.load_manifest(std::string(KELPORA_TEST_ART) + "/manifest.json", err) &&
             r.load_baked_sprites(std::string(KELPORA_TEST_BAKED) + "/atlas/sprites.json", err);
        if (!ok) return;
        const kw::sprite* flag = r.sprites.in_sheet("image/kelpora_image1", "test_flag");
        const kw::sprite* disc = r.sprites.in_sheet("image/kelpora_image2", "test_disc");
        for (int w = 0; w < WAVES; ++w) {
            kw::obj_ref o = r.objects.create("wave");
            o->local_position = {0, -500.f + w * 60, 20.f - w};
            o->mesh = std::make_unique<kw::mesh_renderer>();
            for (int k = 0; k < 150; ++k) {
                float u = float(k % 30) / 29, v = float(k / 30) / 4;
                o->mesh->vertices.push_back({-500 + 1000 * u, 200 * v * (0.6f + 0.4f * std::sin(u * 6 + w)), 0});
                o->mesh->uv.push_back({u, v});
            }
            for (int row = 0; row < 4; ++row)
                for (int c = 0; c < 29; ++c) {
                    int a = row * 30 + c;
                    for (int i : {a, a + 1, a + 31, a, a + 31, a + 30}) o->mesh->triangles.push_back(i);
                }
            o->mesh->mat = &wave_mat;
            // each wave carries its creatures, drawn with it
            for (int c = 0; c < CREATURES / WAVES + (w < CREATURES % WAVES); ++c) {
                kw::obj_ref cr = r.objects.create("npc", o);
                cr->local_position = {-300.f + 90 * c, 150, -0.5f};
                cr->renderer.enabled = true;
                cr->renderer.image = c % 2 ? flag : disc;
                cr->renderer.flip_x = c % 3 == 0;
            }
        }
        kw::obj_ref pool = r.objects.create("effects");
        for (int e = 0; e < EFFECTS; ++e) {
            kw::obj_ref o = r.objects.create("eff", pool);
            o->local_position = {-300.f + (e * 37) % 600, -500.f + (e * 53) % 1000, -10};
            o->local_rotation = {0, 0, float(e * 7)};
            o->renderer.enabled = true;
            o->renderer.image = e % 2 ? disc : flag;
            o->renderer.color = {1, 1, 1, 0.5f + 0.5f * float(e % 2)};
            o->renderer.sorting_order = e % 4;
        }
        kw::obj_ref canvas = r.objects.create("canvas");
        r.objects.add_component<kw::ui_canvas>(canvas);
        r.text.load(std::string(KELPORA_BAKED_DIR) + "/fonts", err);
        for (int l = 0; l < LABELS; ++l) {
            kw::obj_ref o = r.objects.create("label", canvas);
            o->local_position = {0, 400.f - 40 * l, 0};
            o->label = std::make_unique<kw::text_label>();
            o->label->enabled = true;
            o->label->text = "SCORE " + std::to_string(123456 * (l + 1));
            o->label->font_size = 32;
            r.text.rebuild(*o.get());
        }
    }
};

void BM_render_list_build(benchmark::State& state) {
    busy_scene s;
    if (!s.ok) {
        state.SkipWithError(s.err.c_str());
        return;
    }
    kw::render_list list;
    kw::baked_textures textures;
    if (!textures.load(std::string(KELPORA_TEST_BAKED) + "/atlas/sprites.json", s.err)) {
        state.SkipWithError(s.err.c_str());
        return;
    }
    for (auto _ : state) {
        list.build(*s.rt, textures);
        benchmark::DoNotOptimize(list.vertices().data());
    }
    state.counters["batches"] = static_cast<double>(list.batches().size());
    state.counters["vertices"] = static_cast<double>(list.vertices().size());
}
BENCHMARK(BM_render_list_build);

// The game's crowded night run on a 1080 x 1920 phone: every wave slot live, the creature table
// full, the effect pool full. next() plays a tick with the autopilot, tops the crowd up before and
// after it, and answers the runtime to draw; a run the autopilot lost is followed by a new one
// (the fonts and the bake are the same).
struct crowded_run {
    std::unique_ptr<kw::bench::run_bench_app> b = std::make_unique<kw::bench::run_bench_app>(kw::night, 4);
    kw::crowd crowd;
    int restarts = 0;
    double creatures = 0, effects = 0;  // summed over the frames made

    const kw::runtime& next() {
        if (b->over()) b = std::make_unique<kw::bench::run_bench_app>(kw::night, 4 + static_cast<uint64_t>(++restarts));
        crowd.fill(*b->wc, *b->a.anim);
        b->tick();
        crowd.fill(*b->wc, *b->a.anim);
        creatures += kw::live_creatures(*b->wc);
        effects += kw::live_effects(*b->a.anim);
        return *b->rt;
    }
    void count(benchmark::State& state) const {
        const double n = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
        state.counters["creatures"] = creatures / n;
        state.counters["effects"] = effects / n;
        state.counters["restarts"] = restarts;
    }
};

// The batches alone (no GL) of the crowded run (see BM_crowded_frame_gl), culled to the phone's view.
void BM_crowded_frame_build(benchmark::State& state) {
    crowded_run run;
    kw::render_list list;
    kw::baked_textures textures;
    std::string err;
    if (!textures.load(run.b->rt->baked_folder() + "/atlas/sprites.json", err)) {
        state.SkipWithError(err.c_str());
        return;
    }
    list.fit_view(run.b->rt->main_camera, run.b->rt->device.screen_width, run.b->rt->device.screen_height);
    for (auto _ : state) {
        state.PauseTiming();
        const kw::runtime& rt = run.next();
        state.ResumeTiming();
        list.build(rt, textures);
        benchmark::DoNotOptimize(list.vertices().data());
    }
    state.counters["batches"] = static_cast<double>(list.batches().size());
    state.counters["vertices"] = static_cast<double>(list.vertices().size());
    state.counters["triangles"] = static_cast<double>(list.indices().size() / 3);
    run.count(state);
}
BENCHMARK(BM_crowded_frame_build);

#ifdef KELPORA_HAVE_DESKTOP
// An off-screen GL picture of W x H with a bake and a runtime's fonts loaded.
struct gl_frame {
    kw::gl_window win;
    kw::gl_renderer gl;
    int w, h;
    std::string err;
    bool ok = false;

    gl_frame(const std::string& baked_dir, const kw::text_system& text, int width, int height) : w(width), h(height) {
        const kw::gl_window_options o = kw::gl_window_options::off_screen();
        ok = win.open(o, err) && gl.init(&kw::gl_window::get_proc, win.is_es(), err) && gl.load_baked(baked_dir, err) &&
             gl.load_fonts(text, err) && gl.make_target(w, h, err);
        if (ok) gl.bind_target();
    }
    ~gl_frame() {
        if (ok) gl.unbind_target();
        gl.shutdown();
    }
};

// Drawn frames split in their parts, each timed on its own every iteration:
//   build_us   the batches from the display objects (no GL)
//   submit_us  handing them to GL: the buffer uploads, state changes and draw calls
//   finish_us  glFinish after them: the driver's own work on the frame (llvmpipe rasterises here)
// The iteration time is build and submit together, what a frame costs the game's thread. On a
// software GL such as llvmpipe submit holds the driver's vertex, setup and binning work, which a
// GPU does on its own.
// Before each frame, untimed, `next` makes the scene to draw and answers its runtime. draw_calls
// as counted by the renderer, vertices and triangles as handed to GL.
template <class Next>
void time_frames(benchmark::State& state, gl_frame& f, Next next) {
    using clock = std::chrono::steady_clock;
    auto us = [](clock::time_point a, clock::time_point b) { return std::chrono::duration<double, std::micro>(b - a).count(); };
    const kw::gl_viewport vp{0, 0, f.w, f.h};
    f.gl.draw(next(), f.w, f.h, vp);  // buffers grown, shaders warm
    f.gl.gl().Finish();
    double build = 0, submit = 0, finish = 0, verts = 0, tris = 0;
    for (auto _ : state) {
        const kw::runtime& rt = next();
        auto t0 = clock::now();
        f.gl.build(rt, vp);
        auto t1 = clock::now();
        f.gl.submit(rt, f.w, f.h, vp);
        auto t2 = clock::now();
        f.gl.gl().Finish();
        auto t3 = clock::now();
        build += us(t0, t1);
        submit += us(t1, t2);
        finish += us(t2, t3);
        verts += static_cast<double>(f.gl.list().vertices().size());
        tris += static_cast<double>(f.gl.list().indices().size() / 3);
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["build_us"] = build / n;
    state.counters["submit_us"] = submit / n;
    state.counters["finish_us"] = finish / n;
    state.counters["draw_calls"] = f.gl.draw_calls();
    state.counters["vertices"] = verts / n;
    state.counters["triangles"] = tris / n;
    state.counters["culled"] = f.gl.list().stats().culled;
    state.counters["sprites"] = f.gl.list().stats().sprites;
    if (const char* shot = std::getenv("KELPORA_BENCH_SHOT")) {
        kw::rgba_image img;
        f.gl.read_pixels(f.w, f.h, img);
        std::string err;
        kw::write_png(shot, img, err);
    }
}

// The synthetic busy scene above on a 540 x 960 picture.
void BM_render_frame_gl(benchmark::State& state) {
    busy_scene s;
    if (!s.ok) {
        state.SkipWithError(s.err.c_str());
        return;
    }
    gl_frame f(KELPORA_TEST_BAKED, s.rt->text, 540, 960);
    if (!f.ok) {
        state.SkipWithError(f.err.c_str());
        return;
    }
    time_frames(state, f, [&]() -> const kw::runtime& { return *s.rt; });
}
BENCHMARK(BM_render_frame_gl)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The game's own heaviest frame: a night run with every wave slot live, the creature table full,
// the effect pool full, the surfer and the interface, drawn with the game's bake on a 1080 x 1920
// phone picture. Between frames the run plays one tick (the autopilot riding) and the crowd is
// topped up again, so every frame is a new one.
void BM_crowded_frame_gl(benchmark::State& state) {
    crowded_run run;
    const kw::runtime& rt = *run.b->rt;
    gl_frame f(rt.baked_folder(), rt.text, rt.device.screen_width, rt.device.screen_height);
    if (!f.ok) {
        state.SkipWithError(f.err.c_str());
        return;
    }
    time_frames(state, f, [&]() -> const kw::runtime& { return run.next(); });
    run.count(state);
}
BENCHMARK(BM_crowded_frame_gl)->UseManualTime()->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
