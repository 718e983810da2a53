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
#include <string_view>
#include <vector>

#include "app/fields.h"
#include "app/game_view.h"
#include "app/json_writer.h"
#include "app/options.h"
#include "app/replay_open.h"
#include "app/start.h"
#include "app/state_fields.h"
#include "app/ticks.h"
#include "app/watch.h"
#include "frontends/web/page_controls.h"
#include "platform/audio_mix.h"
#include "platform/file_read.h"
#include "platform/fingers.h"
#include "platform/gl/capture.h"
#include "platform/gl/gl_renderer.h"
#include "platform/gl/still_frame.h"
#include "platform/runtime.h"
#include "platform/web/web_page.h"

namespace kw {

namespace {

constexpr const char* CANVAS = "#canvas";
constexpr const char* DATA_DIR = "/data";
constexpr float MAX_FRAME_DT = 0.25f;  // seconds: a longer stall (a busy tab) counts as this
// wall time per frame for making sounds ahead of their first play (src/app/start.h)
constexpr double SOUND_AHEAD_S = 0.004;
// Slices follow one another after a frame while the frame's period has room for one more: a
// slice starts only while its end (as long as the longest so far) stays this close to the
// frame's start, ms, so that the next frame is not held up.
constexpr double SOUND_AHEAD_UNTIL_MS = 11;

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
    frame_pacer pacer;  // the frames' lengths in whole steps, so that a replay keeps them in a few bytes
    double next_due_ms = 0;  // the earliest time of the next game frame
    bool background = false;
    bool stopped = false;
    bool audio_running = false;
    still_frame still;  // a picture that stands still is left on the canvas, not drawn again
    std::string mode;  // the mode machine's state the page last heard
    std::string screen;  // what the page last heard the player can do ("title", "play", "result")
    std::vector<float> mix;
    seen_touch seen;
    pixel_sample sample;
    std::string hook_text;
    game_options opt;
    bool reduced_motion = false;  // the browser's prefers-reduced-motion when the page started
    std::unique_ptr<tick_hooks> hooks;  // ?bot and ?crowd
    // The page's groups of files (web_glue.js): what is still coming, and what to upload when
    // it arrives. all_in: nothing more to ask the page about.
    bool all_in = false;
    std::vector<bool> font_up;  // glyph page i uploaded
    language font_lang = language::english;
    bool font_lang_asked = false;
    std::set<std::string> uploaded;  // groups whose pages are on the GPU
    std::set<std::string> fonts_asked;  // scripts asked for because a label drew from them
    // the atlas pages decoded (stb, in wasm) and uploaded so far, and the milliseconds it took
    int pages_uploaded = 0;
    double pages_ms = 0;
    // the pages the browser decoded, and the milliseconds their uploads took
    int bitmaps_adopted = 0;
    double bitmap_ms = 0;
    // the glyph pages put on the GPU (of them, those the browser decoded), and the milliseconds
    // that took on the page's thread
    int glyph_pages = 0;
    int glyph_bitmaps = 0;
    double glyph_ms = 0;
    // What drawing the run's frames (up to its result) cost the page's thread: the batches built and the WebGL calls
    // made (the browser's GPU process does the rest), in milliseconds.
    struct frame_cost {
        int64_t frames = 0;
        double tick_ms = 0;  // the ticks of the frame (rt.frame), which the heaviest leaves out
        double build_ms = 0, submit_ms = 0, heaviest_ms = 0;
        int most_triangles = 0;
    } run_frames;
    // The slices of sound made ahead after the frames: how many, their longest and their sum, ms.
    struct ahead_cost {
        bool asked = false;  // a slice is on its way
        int64_t slices = 0;
        double longest_ms = 0, total_ms = 0;
        double frame_ms = 0;  // when the last frame began
    } sound_ahead;
};

web_game* game = nullptr;

// A mark on the page's timeline (performance.mark "kw-..."): the start-up's steps, for profiling.
void mark(const char* name) {
    const std::string js = std::string("self.performance && performance.mark && performance.mark('") + name + "')";
    emscripten_run_script(js.c_str());
}

// A file of the persistent folder changed: the page copies it at once to storage that outlives
// the page, and to IndexedDB when it can.
void sync_data(std::string_view name) { kw_js_sync_data((std::string(DATA_DIR) + "/" + std::string(name)).c_str()); }

void read_canvas(web_game& g) {
    int w = 0, h = 0;
    emscripten_get_canvas_element_size(CANVAS, &w, &h);
    g.fb_w = std::max(w, 1);
    g.fb_h = std::max(h, 1);
    int aspect_w = g.aspect_w, aspect_h = g.aspect_h;
    replay_picture_shape(g.a, aspect_w, aspect_h);
    g.vp = fit_viewport(g.fb_w, g.fb_h, aspect_w, aspect_h);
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

void make_sounds_ahead(void*) {
    if (!game || !game->rt) return;
    web_game& g = *game;
    web_game::ahead_cost& c = g.sound_ahead;
    c.asked = false;
    if (g.background || g.stopped) return;
    const double a0 = emscripten_get_now();
    const bool more = g.rt->audio.work_ahead(SOUND_AHEAD_S);
    const double a1 = emscripten_get_now();
    const double spent = a1 - a0;
    ++c.slices;
    c.total_ms += spent;
    c.longest_ms = std::max(c.longest_ms, spent);
    if (more && a1 + std::max(spent, SOUND_AHEAD_S * 1000) < c.frame_ms + SOUND_AHEAD_UNTIL_MS) {
        c.asked = true;
        emscripten_async_call(&make_sounds_ahead, nullptr, 0);
    }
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

// The group an atlas page belongs to, from its name ("page3-kanagawa.webp": "kanagawa"; a page
// without one: "").
std::string page_group(const std::string& file) {
    const size_t slash = file.find_last_of('/');
    const size_t dash = file.find('-', slash == std::string::npos ? 0 : slash);
    const size_t dot = file.rfind('.');
    if (dash == std::string::npos || dot == std::string::npos || dot < dash) return "";
    return file.substr(dash + 1, dot - dash - 1);
}

// Whether the pages of group `page` come with the arrival of group `arrived`: a stage's group
// holds the pages every stage draws ("play") too.
bool comes_with(const std::string& page, const std::string& arrived) {
    if (page.empty() || page == arrived) return true;
    return page == "play" && arrived != "title" && arrived != "howto" && arrived.rfind("font:", 0) != 0;
}

// Uploads the atlas pages of the group `only` (every group's when empty) and every glyph page whose
// file is in the memory file system and not yet on the GPU. A page that arrived damaged stops the
// game with its name (the loading screen shows it).
bool upload_arrived(web_game& g, std::string& err, const std::string& only = "") {
    for (int i = 0; i < g.gl.atlas_pages(); ++i) {
        if (g.gl.page_loaded(i) || !file_opens(g.gl.page_file(i))) continue;
        if (!only.empty() && !comes_with(page_group(g.gl.page_file(i)), only)) continue;
        const double t0 = emscripten_get_now();
        // a page the browser decoded comes as a texture; the others are decoded here (stb)
        if (unsigned t = kw_js_page_texture(g.gl.page_file(i).c_str())) {
            g.gl.adopt_page(i, t);
            g.bitmap_ms += emscripten_get_now() - t0;
            ++g.bitmaps_adopted;
            continue;
        }
        if (!g.gl.load_page(i, err)) return false;
        g.pages_ms += emscripten_get_now() - t0;
        ++g.pages_uploaded;
    }
    const auto& pages = g.rt->text.pages();
    if (g.font_up.size() < pages.size()) g.font_up.resize(pages.size(), false);
    std::vector<uint8_t> pixels;
    for (size_t i = 0; i < pages.size(); ++i) {
        if (g.font_up[i] || !file_opens(pages[i].path)) continue;
        const double t0 = emscripten_get_now();
        // the browser's bake has WebP glyph pages, which the browser decodes (the game reads PNG
        // only): no picture of one means it could not be decoded
        if (unsigned t = kw_js_font_texture(pages[i].path.c_str())) {
            g.gl.adopt_font_page(static_cast<int>(i), t, float(pages[i].em_px), pages[i].spread_px);
            ++g.glyph_bitmaps;
        } else if (pages[i].path.ends_with(".webp")) {
            err = pages[i].path + ": damaged: the browser cannot decode it as a WebP picture";
            return false;
        } else {
            int w = 0, h = 0;
            if (!load_font_page_pixels(pages[i].path, pixels, w, h, err)) return false;
            g.gl.set_font_page(static_cast<int>(i), {w, h, pixels.data(), float(pages[i].em_px), pages[i].spread_px});
        }
        g.font_up[i] = true;
        g.glyph_ms += emscripten_get_now() - t0;
        ++g.glyph_pages;
    }
    return true;
}

// Once a frame until everything is in: the page's groups into the runtime's file_groups, the
// pages of those that arrived onto the GPU, and the game's wishes (a stage, a script) to the page.
void follow_files(web_game& g) {
    runtime& rt = *g.rt;
    const language lang = rt.text.current_language();
    if (!g.font_lang_asked || lang != g.font_lang) {
        g.font_lang = lang;
        g.font_lang_asked = true;
        const std::string script = std::string("font:") + font_group_name(font_group_for(lang));
        kw_js_want_group(script.c_str());
        g.all_in = false;
    }
    std::string_view wish = rt.files.take_wish();
    if (!wish.empty()) kw_js_want_group(std::string(wish).c_str());
    if (g.all_in) return;
    // A group's pages go onto the GPU when the group has arrived, one group a frame: each page's
    // upload is a long call on the page's thread (tens of milliseconds on a slow phone). Until
    // the title takes taps only what it draws is uploaded (no stage can be chosen before): its
    // first ticks come sooner. The game hears of a group once its pages are up. A run the
    // address starts at once has had whatever arrived uploaded at the start.
    const bool title_up = !g.screen.empty() || g.opt.has_stage;
    // During a run only its own pages go up (its stage's, and those every stage draws): the
    // others (the other stages, the how-to pages) wait for the title or the result, so that no
    // upload's pause falls in the middle of a run.
    const game_status st = status_of(rt, g.a);
    const bool in_run = st.in_run;
    const std::string run_stage = in_run ? st.stage : "";
    const int n = kw_js_group_count();
    bool all = true, uploaded_one = false;
    for (int i = 0; i < n; ++i) {
        char name[file_groups::NAME_CHARS + 1] = {};
        int done = 0, total = 0;
        const int in = kw_js_group_state(i, name, sizeof name, &done, &total);
        if (in < 0) continue;
        rt.files.expect(name, total);
        rt.files.progress(name, done);
        if (in == 1 && !g.uploaded.count(name)) {
            const std::string group = name;
            const bool font = group.rfind("font:", 0) == 0;
            const bool now = (group == "title" || font || title_up) &&
                             (!in_run || font || group == "play" || group == run_stage);
            if (!now || uploaded_one) {
                all = false;
                continue;
            }
            std::string err;
            if (!upload_arrived(g, err, group)) {
                rt.log.write("a file that arrived is damaged: " + err);
                kw_js_fail(err.c_str());
                return;
            }
            g.uploaded.insert(group);
            uploaded_one = true;
        }
        if (in == 1) rt.files.arrived(name);
        else all = false;
    }
    g.all_in = all;
}

// A label drew from a glyph page that is not here (another script's characters on the screen:
// a language's name in its own letters): that script's pages are fetched, once.
void ask_missing_fonts(web_game& g) {
    const auto& pages = g.rt->text.pages();
    for (int k : g.gl.missing_font_pages()) {
        if (k < 0 || static_cast<size_t>(k) >= pages.size()) continue;
        std::string name = pages[static_cast<size_t>(k)].path;
        name = name.substr(name.find_last_of('/') + 1);
        name = name.substr(0, name.rfind('_'));  // "ja_0.png": "ja"
        if (g.fonts_asked.insert(name).second) {
            kw_js_want_group(("font:" + name).c_str());
            g.all_in = false;
        }
    }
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
    follow_files(g);
    g.fingers.write(g.rt->device);
    const double tick0 = emscripten_get_now();
    app_frame(*g.rt, g.a, g.pacer.pace(dt));
    const double tick_ms = emscripten_get_now() - tick0;
    g.fingers.settle();
    page_controls_frame();
    if (g.rt->device.quit_requested) {
        stop(g);
        return;
    }
    const double t0 = emscripten_get_now();
    g.gl.build(*g.rt, g.vp);
    const double t1 = emscripten_get_now();
    // a frame without GL calls leaves the canvas showing the last picture; a screenshot or a
    // sample of the pixels reads this frame's drawing buffer, so those frames are drawn
    const bool forced = g.rt->outside.capture.pending() || g.sample.requested;
    const bool drawn = g.still.should_draw(g.gl.frame_signature(*g.rt, g.fb_w, g.fb_h, g.vp), forced);
    if (drawn) g.gl.submit(*g.rt, g.fb_w, g.fb_h, g.vp);
    const double t2 = emscripten_get_now();
    if (g.rt->frames == 1) mark("kw-first-frame");
    ask_missing_fonts(g);
    const game_status st = status_of(*g.rt, g.a);
    if (st.in_run) {
        web_game::frame_cost& c = g.run_frames;
        ++c.frames;
        c.tick_ms += tick_ms;
        c.build_ms += t1 - t0;
        c.submit_ms += t2 - t1;
        c.heaviest_ms = std::max(c.heaviest_ms, t2 - t0);
        c.most_triangles = std::max(c.most_triangles, static_cast<int>(g.gl.list().indices().size() / 3));
    }
    if (g.rt->outside.capture.pending()) {
        // the share's screenshot: read back now, before the browser shows the frame and drops it
        std::string cerr;
        bool ok = capture_frame(g.gl, g.fb_w, g.fb_h, g.vp, g.rt->outside.capture.path(), cerr);
        if (ok) kw_js_sync_data(g.rt->outside.capture.path().c_str());
        else g.rt->log.write("share: the screenshot cannot be written: " + cerr);
        g.rt->outside.capture.answer(ok);
    }
    if (g.sample.requested) take_sample(g);
    // sounds still to be made: a slice of that work as a task of its own, after this frame's
    if (!g.sound_ahead.asked && g.rt->audio.wants_work_ahead()) {
        g.sound_ahead.asked = true;
        g.sound_ahead.frame_ms = now;
        emscripten_async_call(&make_sounds_ahead, nullptr, 0);
    }

    if (g.mode != st.mode) {
        g.mode = st.mode;
        kw_js_mode(st.mode);
    }
    // on the way between two screens the page keeps showing the last one
    if (*st.screen && g.screen != st.screen) {
        g.screen = st.screen;
        kw_js_screen(st.screen);
    }
}

// The start every frontend makes (app/start.h): the app on the canvas's shape, then the stage the
// page's address asks for.
bool start(web_game& g, std::string& err) {
    if (!make_web_gl_context(CANVAS, err)) return false;
    g.rt = std::make_unique<runtime>();
    g.rt->log.echo = true;  // the development log goes to the browser's console
    mark("kw-context");
    // the stages' pages and the other scripts' glyph pages arrive later (follow_files)
    if (!g.gl.init(&web_gl_entry, true, err) || !g.gl.load_baked(g.rt->baked_folder(), err, true)) {
        err = "no WebGL: " + err;
        return false;
    }
    mark("kw-atlas");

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
    rt.device.reduced_motion = g.reduced_motion;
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
    // a replay leaves as a link to this page carrying it in the fragment
    rt.outside.replay_link = [](const std::string& fragment) { return kw_js_share_replay(fragment.c_str()) != 0; };
    // The page's quick copy of the folder and IndexedDB's may differ after a page closed before
    // IndexedDB had the last save: the newer readable one is put in the folder before the game
    // reads it.
    kw_js_restore_data(DATA_DIR);
    if (!start_game(rt, g.opt, DATA_DIR, g.a, err)) return false;
    mark("kw-game");
    // the title's pages; with the address's stage, whatever has come (its group among them)
    if (!upload_arrived(g, err, g.opt.has_stage ? "" : "title")) return false;
    mark("kw-uploaded");  // the atlas pages and glyph pages that have arrived
    follow_files(g);
    rt.audio.advance_cursors = !g.audio_running;
    // ?bot: the autopilot's finger in place of the real ones; ?crowd: every run tick starts full
    g.hooks = std::make_unique<tick_hooks>(rt, g.a, g.opt, false);
    g.hooks->attach();
    watch_touches(g.a, g.seen);
    attach_page_controls(rt, g.a, &g.background);
    return true;
}

// The page's state view (window.kelpora.state()): the game's own fields, from the rows the
// simulator's trace is written from, then the page's, one row per field.
const field_row<web_game> state_rows[] = {
    {"ticks", [](json_writer& j, const web_game& g) { j.value(ticks_run(g.a)); }},
    {"frames", [](json_writer& j, const web_game& g) { j.value(static_cast<int64_t>(g.rt->frames)); }},
    {"language", [](json_writer& j, const web_game& g) { j.value(std::string_view(g.rt->device.language_code)); }},
    {"screen", [](json_writer& j, const web_game& g) { j.value(std::string_view(g.screen)); }},
    KW_FIELD(web_game, background),
    KW_FIELD(web_game, stopped),
    {"audio_output", [](json_writer& j, const web_game& g) { j.value(g.audio_running); }},
    {"canvas", [](json_writer& j, const web_game& g) { put(j, std::array<int, 2>{g.fb_w, g.fb_h}); }},
    {"viewport", [](json_writer& j, const web_game& g) { put(j, std::array<int, 4>{g.vp.x, g.vp.y, g.vp.w, g.vp.h}); }},
    {"half_height", [](json_writer& j, const web_game& g) { j.value(g.rt->main_camera.half_height); }},
    {"camera", [](json_writer& j, const web_game& g) {
         j.value(Vector2{g.rt->main_camera.position.x, g.rt->main_camera.position.y});
     }},
    {"draw_calls", [](json_writer& j, const web_game& g) { j.value(g.gl.draw_calls()); }},
    // a replay playing (a link's, the result's watch, a card's best run) and its speed
    {"replay", [](json_writer& j, const web_game& g) {
         const replay_view v = replay_view_of(g.a);
         j.begin_object();
         j.field("playing", v.playing);
         j.field("speed", v.speed);
         j.end_object();
     }},
    // frames handed to WebGL, and frames whose picture stood still and were left on the canvas
    {"frames_drawn", [](json_writer& j, const web_game& g) { j.value(g.still.drawn()); }},
    {"frames_standing", [](json_writer& j, const web_game& g) { j.value(g.still.spared()); }},
    // the groups of files the game still waits for, and the atlas pages decoded by the game (stb)
    // and by the browser with their milliseconds on the page's thread
    {"files_waiting", [](json_writer& j, const web_game& g) { j.value(g.rt->files.waiting()); }},
    KW_FIELD(web_game, pages_uploaded),
    {"pages_ms", [](json_writer& j, const web_game& g) { j.value(static_cast<float>(g.pages_ms)); }},
    KW_FIELD(web_game, bitmaps_adopted),
    {"bitmap_ms", [](json_writer& j, const web_game& g) { j.value(static_cast<float>(g.bitmap_ms)); }},
    KW_FIELD(web_game, glyph_pages),
    KW_FIELD(web_game, glyph_bitmaps),
    {"glyph_ms", [](json_writer& j, const web_game& g) { j.value(static_cast<float>(g.glyph_ms)); }},
    {"run_frames", [](json_writer& j, const web_game& g) {
         const web_game::frame_cost& c = g.run_frames;
         const double n = static_cast<double>(std::max<int64_t>(c.frames, 1));
         j.begin_object();
         j.field("frames", c.frames);
         j.field("tick_ms", static_cast<float>(c.tick_ms / n));
         j.field("build_ms", static_cast<float>(c.build_ms / n));
         j.field("submit_ms", static_cast<float>(c.submit_ms / n));
         j.field("heaviest_ms", static_cast<float>(c.heaviest_ms));
         j.field("most_triangles", c.most_triangles);
         j.end_object();
     }},
    {"sound_ahead", [](json_writer& j, const web_game& g) {
         const web_game::ahead_cost& c = g.sound_ahead;
         j.begin_object();
         j.field("pending", g.rt->audio.pending_clips());
         // clips a source started before the slices had made them: made there and then
         j.field("made_at_once", g.rt->audio.made_at_once());
         j.field("last_made_at_once", std::string_view(g.rt->audio.last_made_at_once()));
         j.field("slices", c.slices);
         j.field("longest_step_ms", static_cast<float>(g.rt->audio.longest_step_s * 1000));
         j.field("longest_step_clip", std::string_view(g.rt->audio.longest_step_clip));
         j.field("longest_ms", static_cast<float>(c.longest_ms));
         j.field("total_ms", static_cast<float>(c.total_ms));
         j.end_object();
     }},
    {"memory_bytes", [](json_writer& j, const web_game&) {
         j.value(static_cast<int64_t>(__builtin_wasm_memory_size(0)) * 65536);
     }},
    {"touches", [](json_writer& j, const web_game& g) {
         j.begin_array();
         for (int i = 0; i < g.rt->device.touch_count; ++i) {
             const touch& t = g.rt->device.touches[i];
             j.begin_object();
             j.field("finger", t.finger);
             j.field("position", t.position);
             j.end_object();
         }
         j.end_array();
     }},
    {"last_touch", [](json_writer& j, const web_game& g) {
         j.begin_object();
         if (g.seen.first_tick >= 0) {
             j.field("first_tick", g.seen.first_tick);
             j.field("last_tick", g.seen.last_tick);
             j.field("first", g.seen.first_world);
             j.field("last", g.seen.last_world);
             j.field("fingers", g.seen.fingers);
         }
         j.end_object();
     }},
    {"sample", [](json_writer& j, const web_game& g) {
         const pixel_sample& s = g.sample;
         j.begin_object();
         if (s.frame != 0) {
             j.field("frame", static_cast<int64_t>(s.frame));
             j.field("size", Vector2{float(s.width), float(s.height)});
             j.field("lit", static_cast<float>(s.lit));
             j.field("colours", s.colours);
             j.field("mean", Vector3{float(s.mean[0]), float(s.mean[1]), float(s.mean[2])});
         }
         j.end_object();
     }},
    {"log", [](json_writer& j, const web_game& g) {  // the last 20 lines
         const auto& hist = g.rt->log.history();
         j.begin_array();
         for (size_t i = hist.size() > 20 ? hist.size() - 20 : 0; i < hist.size(); ++i) j.value(std::string_view(hist[i]));
         j.end_array();
     }},
};

std::string state_json(const web_game& g) {
    json_writer j;
    j.begin_object();
    write_status_fields(j, g.a);
    write_fields(j, g, state_rows);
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
    if (!bg) g.still.forget();  // what the canvas shows after a time away is drawn again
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

// Whether the game reads `size` bytes at `bytes` as the persistent folder's file `name` (1) or finds
// it damaged (0): the page asks while it chooses between its two copies of a file.
EMSCRIPTEN_KEEPALIVE int kw_web_data_readable(const char* name, const char* bytes, int size) {
    if (!name || size < 0 || (!bytes && size > 0)) return 0;
    return kw::data_file_readable(name, std::string_view(bytes, static_cast<size_t>(size))) ? 1 : 0;
}

// Reads the picture back after the next frame is drawn; the result shows in the hook's state.
EMSCRIPTEN_KEEPALIVE void kw_web_sample() {
    if (game) game->sample.requested = true;
}

}  // extern "C"

// The page runs main() with its address's query ("?stage=night&bot"), the browser's language and
// whether the browser asks for reduced motion ("1").
int main(int argc, char** argv) {
    const std::string query = argc > 1 ? argv[1] : "";
    const std::string browser_language = argc > 2 ? argv[2] : "";
    const bool reduced_motion = argc > 3 && std::string(argv[3]) == "1";
    const std::string fragment = argc > 4 ? argv[4] : "";
    std::string err;
    kw::mark("kw-main");
    static kw::web_game g;
    game = &g;
    g.reduced_motion = reduced_motion;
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
    // a replay's link plays its run from the title; one that cannot be played says so there
    kw::watch_replay_link(g.a, fragment);
    g.last_ms = g.next_due_ms = emscripten_get_now();
    kw_js_ready(g.rt->device.screen_width, g.rt->device.screen_height);
    emscripten_set_main_loop(&kw::frame, 0, false);
    return 0;
}
