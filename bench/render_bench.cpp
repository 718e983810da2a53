// Cost of one drawn frame for a busy run (a full effect pool, every creature slot, the 12 waves
// and the score labels): building the batches from the display objects alone, and the whole
// frame on GL with its build, submit and finish apart.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include "platform/gl/render_list.h"
#include "platform/runtime.h"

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

#ifdef KELPORA_HAVE_DESKTOP
// A drawn frame split in its parts, each timed on its own every iteration:
//   build_us   the batches from the display objects (the same render_list work draw() starts with,
//              on a list of its own over the same scene)
//   submit_us  draw() less build_us: the buffer uploads, state changes and draw calls handed to GL
//   finish_us  glFinish after draw(): the driver's own work on them (llvmpipe rasterises here)
// The iteration time is draw() and glFinish together; draw_calls as counted by the renderer.
void BM_render_frame_gl(benchmark::State& state) {
    busy_scene s;
    if (!s.ok) {
        state.SkipWithError(s.err.c_str());
        return;
    }
    kw::gl_window win;
    kw::gl_window_options o;
    o.offscreen = true;
    o.width = 64;
    o.height = 64;
    o.vsync = false;
    kw::gl_renderer gl;
    std::string err;
    constexpr int W = 540, H = 960;
    if (!win.open(o, err) || !gl.init(&kw::gl_window::get_proc, win.is_es(), err) ||
        !gl.load_baked(KELPORA_TEST_BAKED, err) || !gl.load_fonts(s.rt->text, err) || !gl.make_target(W, H, err)) {
        state.SkipWithError(err.c_str());
        return;
    }
    kw::render_list list;
    kw::baked_textures textures;
    if (!textures.load(std::string(KELPORA_TEST_BAKED) + "/atlas/sprites.json", err)) {
        state.SkipWithError(err.c_str());
        return;
    }
    using clock = std::chrono::steady_clock;
    auto us = [](clock::time_point a, clock::time_point b) { return std::chrono::duration<double, std::micro>(b - a).count(); };
    gl.bind_target();
    gl.draw(*s.rt, W, H, {0, 0, W, H});  // buffers grown, shaders warm
    gl.gl().Finish();
    list.px_per_unit = gl.list().px_per_unit;
    double build = 0, draw = 0, finish = 0;
    for (auto _ : state) {
        auto t0 = clock::now();
        list.build(*s.rt, textures);
        benchmark::DoNotOptimize(list.vertices().data());
        auto t1 = clock::now();
        gl.draw(*s.rt, W, H, {0, 0, W, H});
        auto t2 = clock::now();
        gl.gl().Finish();
        auto t3 = clock::now();
        build += us(t0, t1);
        draw += us(t1, t2);
        finish += us(t2, t3);
        state.SetIterationTime(std::chrono::duration<double>(t3 - t1).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["build_us"] = build / n;
    state.counters["submit_us"] = (draw - build) / n;
    state.counters["draw_us"] = draw / n;
    state.counters["finish_us"] = finish / n;
    state.counters["draw_calls"] = gl.draw_calls();
    gl.unbind_target();
    gl.shutdown();
}
BENCHMARK(BM_render_frame_gl)->UseManualTime()->Unit(benchmark::kMicrosecond);
#endif

}  // namespace
