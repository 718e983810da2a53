// The browser frontend: the game in a WebGL 1 canvas of our page (web/), driven by the browser's
// animation frames. The page fetches the files into the memory file system, mounts the
// persistent folder from IndexedDB and then runs main(); from there on the page hands us
// pointers, the page's visibility and the sound output's requests through the kw_web_* calls.
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/game_view.h"
#include "app/json_writer.h"
#include "app/options.h"
#include "app/start.h"
#include "app/ticks.h"
#include "platform/audio_mix.h"
#include "platform/fingers.h"
#include "platform/gl/capture.h"
#include "platform/gl/gl_renderer.h"
#include "platform/runtime.h"
#include "platform/web/web_page.h"

namespace kw {

namespace {

constexpr const char* CANVAS = "#canvas";
constexpr const char* DATA_DIR = "/data";
constexpr float MAX_FRAME_DT = 0.25f;  // seconds: a longer stall (a busy tab) counts as this

struct pixel_sample {
    bool requested = false;
    uint64_t frame = 0;  // 0: none taken yet
    int width = 0, height = 0;
    double lit = 0;      // fraction of the picture's pixels that are not black
    int colours = 0;     // distinct colours at 4 bits a channel
    double mean[3] = {0, 0, 0};
};

struct web_game {
    std::unique_ptr<runtime> rt;
    app a;
    gl_renderer gl;
    finger_tracker fingers;
    int aspect_w = 9, aspect_h = 16;  // the shape the layout was chosen for
    int fb_w = 0, fb_h = 0;
    gl_viewport vp;
    double last_ms = 0;
    double next_due_ms = 0;  // the earliest time of the next game frame
    bool background = false;
    bool stopped = false;
    bool audio_running = false;
    std::string mode;  // the mode machine's state the page last heard
    std::vector<float> mix;
    seen_touch seen;
    pixel_sample sample;
    std::string hook_text;
    game_options opt;
    std::unique_ptr<tick_hooks> hooks;  // ?bot and ?crowd
    // What the run's frames (up to its result) cost the page's thread: the game's ticks of the frame
    // (step_ms), the batches built and the WebGL calls made (the browser's GPU process does the
    // rest), in milliseconds.
    struct frame_cost {
        int64_t frames = 0;
        double step_ms = 0, build_ms = 0, submit_ms = 0, heaviest_ms = 0;
        int most_triangles = 0;
    } run_frames;
};

web_game* game = nullptr;

void sync_data() { kw_js_sync_data(); }

void read_canvas(web_game& g) {
    int w = 0, h = 0;
    emscripten_get_canvas_element_size(CANVAS, &w, &h);
    g.fb_w = std::max(w, 1);
    g.fb_h = std::max(h, 1);
    g.vp = fit_viewport(g.fb_w, g.fb_h, g.aspect_w, g.aspect_h);
    g.rt->device.screen_width = g.vp.w;
    g.rt->device.screen_height = g.vp.h;
}

void take_sample(web_game& g) {
    rgba_image img;
    g.gl.read_pixels(g.fb_w, g.fb_h, img);
    pixel_sample& s = g.sample;
    s.requested = false;
    s.frame = g.rt->frames;
    s.width = g.fb_w;
    s.height = g.fb_h;
    std::set<uint16_t> colours;
    size_t lit = 0, n = 0;
    double sum[3] = {0, 0, 0};
    int top = g.fb_h - (g.vp.y + g.vp.h);
    for (int y = top; y < top + g.vp.h; ++y)
        for (int x = g.vp.x; x < g.vp.x + g.vp.w; ++x) {
            const uint8_t* p = img.at(x, y);
            ++n;
            if (p[0] > 8 || p[1] > 8 || p[2] > 8) ++lit;
            for (int c = 0; c < 3; ++c) sum[c] += p[c];
            colours.insert(uint16_t((p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4)));
        }
    s.lit = n ? double(lit) / double(n) : 0;
    s.colours = static_cast<int>(colours.size());
    for (int c = 0; c < 3; ++c) s.mean[c] = n ? sum[c] / double(n) : 0;
}

void stop(web_game& g) {
    // the game asked to quit: a page cannot close itself, so it goes to the background (the
    // save is written) and draws no more frames
    g.stopped = true;
    g.fingers.cancel_all();
    if (!g.background) send_background(*g.rt, true);
    g.background = true;
    emscripten_cancel_main_loop();
    kw_js_stopped();
}

void frame() {
    web_game& g = *game;
    if (g.background || g.stopped) return;
    double now = emscripten_get_now();
    // A display faster than the frame rate the game asks for (90 or 120 Hz phones) skips
    // animation frames; the canvas keeps showing the last picture drawn.
    int rate = g.rt->device.target_frame_rate;
    if (rate > 0) {
        double period = 1000.0 / rate;
        // generous slack: a 60 Hz frame that runs a few milliseconds early is never skipped
        if (now < g.next_due_ms - period * 0.4) return;
        g.next_due_ms = std::max(g.next_due_ms + period, now - period * 0.5);
    }
    float dt = static_cast<float>(std::clamp((now - g.last_ms) / 1000.0, 0.0, double(MAX_FRAME_DT)));
    g.last_ms = now;

    read_canvas(g);
    g.fingers.write(g.rt->device);
    const double ts = emscripten_get_now();
    g.rt->frame(dt);
    const double step_ms = emscripten_get_now() - ts;
    g.fingers.settle();
    if (g.rt->device.quit_requested) {
        stop(g);
        return;
    }
    const double t0 = emscripten_get_now();
    g.gl.build(*g.rt, g.vp);
    const double t1 = emscripten_get_now();
    g.gl.submit(*g.rt, g.fb_w, g.fb_h, g.vp);
    const double t2 = emscripten_get_now();
    const game_status st = status_of(*g.rt, g.a);
    if (st.in_run) {
        web_game::frame_cost& c = g.run_frames;
        ++c.frames;
        c.step_ms += step_ms;
        c.build_ms += t1 - t0;
        c.submit_ms += t2 - t1;
        c.heaviest_ms = std::max(c.heaviest_ms, t2 - t0);
        c.most_triangles = std::max(c.most_triangles, static_cast<int>(g.gl.list().indices().size() / 3));
    }
    if (g.rt->outside.capture.pending()) {
        // the share's screenshot: read back now, before the browser shows the frame and drops it
        std::string cerr;
        bool ok = capture_frame(g.gl, g.fb_w, g.fb_h, g.vp, g.rt->outside.capture.path(), cerr);
        if (ok) kw_js_sync_data();
        else g.rt->log.write("share: the screenshot cannot be written: " + cerr);
        g.rt->outside.capture.answer(ok);
    }
    if (g.sample.requested) take_sample(g);

    if (g.mode != st.mode) {
        g.mode = st.mode;
        kw_js_mode(st.mode);
    }
}

// The start every frontend makes (app/start.h): the app on the canvas's shape, then the stage the
// page's address asks for.
bool start(web_game& g, std::string& err) {
    if (!make_web_gl_context(CANVAS, err)) return false;
    g.rt = std::make_unique<runtime>();
    g.rt->log.echo = true;  // the development log goes to the browser's console
    if (!g.gl.init(&web_gl_entry, true, err) || !g.gl.load_baked(g.rt->baked_folder(), err)) {
        err = "no WebGL: " + err;
        return false;
    }

    int w = 0, h = 0;
    emscripten_get_canvas_element_size(CANVAS, &w, &h);
    // A portrait canvas is the phone's own shape. A phone started sideways takes its screen's
    // upright shape; a landscape window (a desktop browser) shows the game at 9:16 between bars.
    if (w > 0 && h > 0 && h >= w) {
        g.aspect_w = w;
        g.aspect_h = h;
    } else if (kw_js_portrait_hint(&w, &h) && w > 0 && h >= w) {
        g.aspect_w = w;
        g.aspect_h = h;
    }
    read_canvas(g);

    runtime& rt = *g.rt;
    rt.device.os_description = "Web";
    rt.data.after_write = &sync_data;
    // links open in a new tab, the share goes to the browser's share sheet or a download
    rt.outside.opener.launch = [](const std::string& link, std::string& why) {
        if (kw_js_open_url(link.c_str())) return true;
        why = "the page does not open that address";
        return false;
    };
    rt.outside.sheet.open = [](const std::string& text, const std::string& url, const std::string& image) {
        return kw_js_share(text.c_str(), url.c_str(), image.c_str()) ? share_outcome::sheet_opened
                                                                      : share_outcome::failed;
    };
    if (!start_game(rt, g.opt, DATA_DIR, g.a, err) || !g.gl.load_fonts(rt.text, err)) return false;
    rt.audio.advance_cursors = !g.audio_running;
    // ?bot: the autopilot's finger in place of the real ones; ?crowd: every run tick starts full
    g.hooks = std::make_unique<tick_hooks>(rt, g.a, g.opt, false);
    g.hooks->attach();
    watch_touches(g.a, g.seen);
    return true;
}

std::string state_json(web_game& g) {
    runtime& rt = *g.rt;
    const game_status st = status_of(rt, g.a);
    json_writer j;
    auto pair = [&j](std::string_view k, float a, float b) { j.field(k, Vector2{a, b}); };
    j.begin_object();
    j.field("ticks", ticks_run(g.a));
    j.field("frames", static_cast<int64_t>(rt.frames));
    j.field("mode_now", st.mode);
    j.field("stage", st.stage);
    j.field("pstatus", st.pstatus);
    j.field("cnt", st.cnt);
    j.field("score", st.score);
    j.field("character", st.character);
    j.field("language", std::string_view(rt.device.language_code));
    j.field("background", g.background);
    j.field("stopped", g.stopped);
    j.field("notice", std::string_view(st.notice));
    j.field("audio_output", g.audio_running);
    j.key("canvas");
    j.begin_array();
    j.value(g.fb_w);
    j.value(g.fb_h);
    j.end_array();
    j.key("viewport");
    j.begin_array();
    for (int v : {g.vp.x, g.vp.y, g.vp.w, g.vp.h}) j.value(v);
    j.end_array();
    j.field("half_height", rt.main_camera.half_height);
    pair("camera", rt.main_camera.position.x, rt.main_camera.position.y);
    j.field("draw_calls", g.gl.draw_calls());
    {
        const web_game::frame_cost& c = g.run_frames;
        const double n = static_cast<double>(std::max<int64_t>(c.frames, 1));
        j.key("run_frames");
        j.begin_object();
        j.field("frames", c.frames);
        j.field("step_ms", static_cast<float>(c.step_ms / n));
        j.field("build_ms", static_cast<float>(c.build_ms / n));
        j.field("submit_ms", static_cast<float>(c.submit_ms / n));
        j.field("heaviest_ms", static_cast<float>(c.heaviest_ms));
        j.field("most_triangles", c.most_triangles);
        j.end_object();
    }
    j.field("memory_bytes", static_cast<int64_t>(__builtin_wasm_memory_size(0)) * 65536);
    j.key("touches");
    j.begin_array();
    for (int i = 0; i < rt.device.touch_count; ++i) {
        const touch& t = rt.device.touches[i];
        j.begin_object();
        j.field("finger", t.finger);
        j.field("position", t.position);
        j.end_object();
    }
    j.end_array();
    j.key("last_touch");
    if (g.seen.first_tick < 0) {
        j.begin_object();
        j.end_object();
    } else {
        j.begin_object();
        j.field("first_tick", g.seen.first_tick);
        j.field("last_tick", g.seen.last_tick);
        j.field("first", g.seen.first_world);
        j.field("last", g.seen.last_world);
        j.field("fingers", g.seen.fingers);
        j.end_object();
    }
    j.key("sample");
    j.begin_object();
    if (g.sample.frame != 0) {
        const pixel_sample& s = g.sample;
        j.field("frame", static_cast<int64_t>(s.frame));
        pair("size", float(s.width), float(s.height));
        j.field("lit", static_cast<float>(s.lit));
        j.field("colours", s.colours);
        j.field("mean", Vector3{float(s.mean[0]), float(s.mean[1]), float(s.mean[2])});
    }
    j.end_object();
    j.key("log");
    j.begin_array();
    const auto& hist = rt.log.history();
    for (size_t i = hist.size() > 20 ? hist.size() - 20 : 0; i < hist.size(); ++i) j.value(std::string_view(hist[i]));
    j.end_array();
    j.end_object();
    return j.out;
}

}  // namespace

}  // namespace kw

using kw::game;

extern "C" {

// A pointer of the canvas: phase 0 down, 1 move, 2 up, 3 cancelled; x, y in canvas pixels from
// the top-left corner. The first finger down is the game's first touch until it lifts.
EMSCRIPTEN_KEEPALIVE void kw_web_pointer(int phase, int id, float x, float y) {
    if (!game || !game->rt || game->background) return;
    kw::web_game& g = *game;
    float top = float(g.fb_h - (g.vp.y + g.vp.h));
    kw::Vector2 p{x - float(g.vp.x), y - top};
    switch (phase) {
        case 0: g.fingers.down(id, p); break;
        case 1: g.fingers.move(id, p); break;
        case 2: g.fingers.up(id, p); break;
        default: g.fingers.cancel_all(); break;
    }
}

// The page was hidden (1: the app goes to the background, which saves) or shown again (0).
EMSCRIPTEN_KEEPALIVE void kw_web_background(int hidden) {
    if (!game || !game->rt || game->stopped) return;
    kw::web_game& g = *game;
    bool bg = hidden != 0;
    if (bg == g.background) return;
    g.background = bg;
    if (bg) g.fingers.cancel_all();
    kw::send_background(*g.rt, bg);
    g.last_ms = g.next_due_ms = emscripten_get_now();
}

// The sound output runs (1) or is suspended (0): while it runs, its requests move the play
// cursors; otherwise the runtime moves them itself, so that sounds still end.
EMSCRIPTEN_KEEPALIVE void kw_web_audio_state(int running) {
    if (!game) return;
    game->audio_running = running != 0;
    if (game->rt) game->rt->audio.advance_cursors = !game->audio_running;
}

// The next `frames` stereo frames at `rate`, interleaved; the buffer stays valid until the next call.
EMSCRIPTEN_KEEPALIVE float* kw_web_audio_mix(int frames, int rate) {
    if (!game || frames <= 0 || rate <= 0) return nullptr;
    kw::web_game& g = *game;
    size_t n = 2 * static_cast<size_t>(frames);
    if (g.mix.size() < n) g.mix.resize(n);
    if (!g.rt || g.stopped) {
        std::fill(g.mix.begin(), g.mix.begin() + static_cast<std::ptrdiff_t>(n), 0.f);
    } else {
        kw::mix_sources(g.rt->audio, g.mix.data(), static_cast<size_t>(frames), rate);
    }
    return g.mix.data();
}

// The test hook's state as JSON (the page's window.kelpora reads it).
EMSCRIPTEN_KEEPALIVE const char* kw_web_hook() {
    if (!game || !game->rt || !game->a.main) return "null";
    game->hook_text = kw::state_json(*game);
    return game->hook_text.c_str();
}

// Starts the screenshot share as the result board's button does (the browser test's way in).
EMSCRIPTEN_KEEPALIVE void kw_web_share() {
    if (game && game->rt && !game->stopped) kw::start_share(*game->rt);
}

// Reads the picture back after the next frame is drawn; the result shows in the hook's state.
EMSCRIPTEN_KEEPALIVE void kw_web_sample() {
    if (game) game->sample.requested = true;
}

}  // extern "C"

// The page runs main() with its address's query ("?stage=night&bot") and the browser's language.
int main(int argc, char** argv) {
    const std::string query = argc > 1 ? argv[1] : "";
    const std::string browser_language = argc > 2 ? argv[2] : "";
    std::string err;
    static kw::web_game g;
    game = &g;
    if (!kw::parse_address(query, g.opt, err)) {
        std::fprintf(stderr, "kelpora: %s\n", err.c_str());
        kw_js_fail(err.c_str());
        return 2;
    }
    // without ?lang the browser's language is the device's
    if (!g.opt.given("--lang")) g.opt.lang = kw::language_code_ok(browser_language) ? browser_language : "en";
    if (!kw::start(g, err)) {
        std::fprintf(stderr, "kelpora: %s\n", err.c_str());
        kw_js_fail(err.c_str());
        return 1;
    }
    g.last_ms = g.next_due_ms = emscripten_get_now();
    kw_js_ready(g.rt->device.screen_width, g.rt->device.screen_height);
    emscripten_set_main_loop(&kw::frame, 0, false);
    return 0;
}
