// The desktop frame loop and the screenshot command.
#include "platform/desktop/desktop_app.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>

#include "core/general.h"
#include "loop/app.h"
#include "loop/main_cont.h"
#include "platform/desktop/audio_out.h"
#include "platform/desktop/desktop_input.h"
#include "platform/desktop/gl_window.h"
#include "platform/desktop/open_url.h"
#include "platform/gl/capture.h"
#include "platform/gl/gl_renderer.h"
#include "platform/headless/headless.h"
#include "platform/runtime.h"
#include "player/autopilot.h"
#include "tools/sim/crowd.h"
#include "tools/sim/sim.h"
#include "waves/wave_controler.h"

namespace kw {

namespace fs = std::filesystem;

namespace {

constexpr float MAX_FRAME_DT = 0.25f;  // seconds: a longer stall (a dragged window) counts as this

bool has_option(const std::vector<std::string>& args, const std::string& name) {
    return std::find(args.begin(), args.end(), name) != args.end();
}

// The simulator's options that mean nothing here are refused by name, not ignored.
bool refuse(const std::vector<std::string>& args, std::initializer_list<const char*> names, const char* cmd,
            std::ostream& errs) {
    for (const char* n : names)
        if (has_option(args, n)) {
            errs << cmd << ": " << n << " is an option of the simulator (./kelpora sim)\n";
            return true;
        }
    return false;
}

struct temp_dir {
    std::string path;
    ~temp_dir() {
        // An empty path means that no temporary folder was made, as when --data-dir names one, and
        // nothing is removed.
        if (path.empty()) return;
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// The start the simulator makes: the app on the given screen, then a stage request.
bool start_game(runtime& rt, const sim_options& opt, const std::string& data_dir, app& a, std::string& err) {
    std::error_code ec;
    fs::create_directories(data_dir, ec);
    // The test is on the result, not on the error of the call above: a folder that was already
    // there passes like a new one, and a plain file of that name fails.
    if (!fs::is_directory(data_dir, ec)) {
        err = "--data-dir " + data_dir + ": not a folder and cannot be made";
        return false;
    }
    // Seed, language and data folder are in place before start_app runs, so the app's start
    // already works with them.
    rt.rng.reseed(opt.seed);
    rt.device.set_language(opt.lang);
    rt.data.set_folder(data_dir);
    if (!start_app(rt, opt.asset_dir, a, err)) return false;
    // A negative character leaves the one in save1 as it is.
    if (opt.character >= 0) a.gen->save1.character = opt.character;
    if (opt.has_stage) {
        a.gen->pdata.stage = opt.stage;
        a.gen->pdata.mode_next = playmode::PLAY1;
    }
    return true;
}

std::string device_language() {
    SDL_Locale* loc = SDL_GetPreferredLocales();
    std::string code = "en";
    // The first entry is the most preferred one: "pt" with country "BR" gives "pt-BR". Without a
    // list, or without a language in it, "en" stands.
    if (loc && loc[0].language) {
        code = loc[0].language;
        if (loc[0].country) code += std::string("-") + loc[0].country;
    }
    SDL_free(loc);
    return code;
}

// The window's first size in screen points: the requested pixels, or 9:16 at most 85 % of the
// usable screen height, shrunk until it fits the screen.
void window_size_for(const sim_options& opt, bool screen_given, int& w, int& h) {
    // These bounds stand when SDL cannot tell the real ones; with no --screen they lead to a
    // window of 382 x 680.
    SDL_Rect usable{0, 0, 1280, 800};
    SDL_GetDisplayUsableBounds(0, &usable);
    if (screen_given) {
        w = opt.screen_w;
        h = opt.screen_h;
    } else {
        h = static_cast<int>(usable.h * 0.85f);
        w = h * 9 / 16;
    }
    // One factor for both sides keeps the shape, and the 1 in the list means that a window is
    // never enlarged. A request of 1080 x 1920 on a usable 1920 x 1080 is scaled by about 0.534,
    // to 577 x 1026. The minimum sizes below win over the fit on a tiny screen.
    float k = std::min({1.f, usable.w * 0.95f / float(w), usable.h * 0.95f / float(h)});
    w = std::max(90, static_cast<int>(w * k));
    h = std::max(160, static_cast<int>(h * k));
}

void set_icon(SDL_Window* win) {
    rgba_image icon = make_icon(64);
    // The surface borrows icon's pixels instead of copying them, so it has to be freed before icon
    // goes out of scope.
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(icon.pixels.data(), icon.width, icon.height, 32,
                                                        icon.width * 4, SDL_PIXELFORMAT_RGBA32);
    if (!s) return;
    SDL_SetWindowIcon(win, s);
    SDL_FreeSurface(s);
}

}  // namespace

rgba_image make_icon(int size) {
    rgba_image img;
    img.resize(size, size);
    // Splits 0xRRGGBB into opaque RGBA bytes: 0xc8442b becomes 200, 68, 43, 255.
    auto px = [](uint32_t rgb, uint8_t* p) {
        p[0] = uint8_t(rgb >> 16), p[1] = uint8_t(rgb >> 8), p[2] = uint8_t(rgb), p[3] = 255;
    };
    float s = float(size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            uint8_t* p = img.at(x, y);
            // Pixel centres as fractions of the tile, y down, so the drawing below has the same
            // proportions at every size.
            float fx = (x + 0.5f) / s, fy = (y + 0.5f) / s;
            // rounded paper tile
            float cx = std::clamp(fx, 0.16f, 0.84f), cy = std::clamp(fy, 0.16f, 0.84f);
            // Measures the distance to the nearest point of the inner square 0.16..0.84. Along the
            // straight edges it stays under 0.16, so only the corners are cut. At size 64 the
            // pixel (0, 0) gives about 0.046 against 0.0256 and is left as resize() made it.
            if ((fx - cx) * (fx - cx) + (fy - cy) * (fy - cy) > 0.16f * 0.16f) continue;
            px(0xe6d8bb, p);
            // Later layers paint over earlier ones: tile, then disc, then water, which covers the
            // disc wherever the two meet.
            if ((fx - 0.64f) * (fx - 0.64f) + (fy - 0.34f) * (fy - 0.34f) < 0.17f * 0.17f) px(0xc8442b, p);
            // the wave: a swell whose crest curls to the left, foam along its top
            float crest = 0.62f + 0.12f * std::sin(fx * 6.2f + 1.2f);
            // The crest runs between 0.50 and 0.74, so the foam ends by 0.80 and the darkest band,
            // from 0.84 down, never touches it.
            if (fy > crest) px(fy < crest + 0.06f ? 0xf3eedd : (fy > 0.84f ? 0x163a63 : 0x2f5f8f), p);
        }
    return img;
}

int play_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& errs) {
    const char* cmd = "kelpora play";
    // Exit codes: 2 for arguments that cannot be used, 1 when the display, OpenGL or the game's
    // start fails.
    if (refuse(args, {"--ticks", "--input", "--trace", "--frame-dt"}, cmd, errs)) return 2;
    sim_options opt;
    std::string err;
    if (!parse_sim_options(args, opt, err)) {
        errs << cmd << ": " << err << "\n";
        return 2;
    }
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");  // fingers come as fingers, not as a mouse too
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        errs << cmd << ": no display: " << SDL_GetError() << " (./kelpora shot renders without one)\n";
        return 1;
    }
    // without a display SDL may still pick a driver that shows nothing
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::string(driver) == "offscreen" || std::string(driver) == "dummy") {
        errs << cmd << ": no display to open a window on (./kelpora shot renders without one)\n";
        SDL_Quit();
        return 1;
    }
    gl_window_options wo;
    window_size_for(opt, has_option(args, "--screen"), wo.width, wo.height);
    gl_window win;
    if (!win.open(wo, err)) {
        // rfind from position 0 tests only the beginning of err, so the pointer to the shot
        // command is added just to messages that start with "no display".
        errs << cmd << ": " << err << (err.rfind("no display", 0) == 0 ? " (./kelpora shot renders without one)" : "")
             << "\n";
        SDL_Quit();
        return 1;
    }
    set_icon(win.window());
    gl_renderer gl;
    desktop_opener opener;  // outlives the runtime, whose link launcher calls it
    // Held by pointer so that the end of this function can destroy the runtime at a chosen moment,
    // while the window is still open.
    auto rt = std::make_unique<runtime>();
    rt->log.echo = true;  // the development log goes to the terminal the game was started from
    install_desktop_outside(*rt, opener);
    if (!gl.init(&gl_window::get_proc, win.is_es(), err) || !gl.load_baked(rt->baked_folder(), err)) {
        errs << cmd << ": no OpenGL: " << err << "\n";
        return 1;
    }
    out << cmd << ": " << win.describe() << "\n";

    int fb_w, fb_h;
    win.drawable_size(fb_w, fb_h);
    const int aspect_w = fb_w, aspect_h = fb_h;  // the layout is chosen for this shape
    gl_viewport vp = fit_viewport(fb_w, fb_h, aspect_w, aspect_h);
    // The game is told the size of its picture, not of the window, and has it before start_game
    // runs.
    rt->device.screen_width = vp.w;
    rt->device.screen_height = vp.h;
    if (!has_option(args, "--lang")) opt.lang = device_language();

    std::string data_dir = opt.data_dir;
    if (data_dir.empty()) {
        // SDL_GetPrefPath also creates the folder and hands over a string to be freed with
        // SDL_free. On null data_dir stays empty and the working directory is used.
        char* pref = SDL_GetPrefPath("Kelpora", "KelporaWave");
        if (pref) data_dir = pref;
        SDL_free(pref);
        if (data_dir.empty()) data_dir = ".";
    }
    app a;
    if (!start_game(*rt, opt, data_dir, a, err) || !gl.load_fonts(rt->text, err)) {
        errs << cmd << ": " << err << "\n";
        return 1;
    }
    audio_out sound;
    // A false answer is no reason to stop: without a device pump(), pause() and close() return at
    // once and the game runs silently.
    sound.open(*rt);

    finger_tracker fingers;
    // --bot: the autopilot's finger replaces the mouse and the real fingers in every tick
    autopilot bot;
    headless_finger bot_touch_state;
    crowd crowd_state;
    // The hook refers to locals of this function and is cleared before they go. With neither
    // option it is not installed, and the fingers written to the device reach the ticks untouched.
    if (opt.bot || opt.crowd)
        a.main->before_tick = [&] {
            if (opt.crowd) crowd_state.fill(*rt, a);
            if (opt.bot) bot_finger(*rt, a, bot, bot_touch_state);
        };
    bool running = true, background = false;
    int swap_interval = 1;
    Uint64 freq = SDL_GetPerformanceFrequency(), last = SDL_GetPerformanceCounter();
    // window points to pixels of the game's picture
    auto to_game = [&](float wx, float wy) {
        int ww, wh;
        win.window_size(ww, wh);
        // On a dense display a window 400 points wide may have 800 pixels, and kx is then 2. A
        // window of size 0 falls back to 1 instead of dividing by zero.
        float kx = ww > 0 ? float(fb_w) / float(ww) : 1, ky = wh > 0 ? float(fb_h) / float(wh) : 1;
        // vp.y counts from the bottom as OpenGL does, while window positions count from the top.
        // With fb_h 1000, vp.y 40 and vp.h 900 the bar above the picture is 60 pixels high.
        float top = float(fb_h - (vp.y + vp.h));
        return Vector2{wx * kx - float(vp.x), wy * ky - top};
    };
    auto go_background = [&](bool bg) {
        // Minimizing can bring focus lost, minimized and hidden in a row, and quitting may follow;
        // only a real change gets through, so the game hears of each one once.
        if (bg == background) return;
        background = bg;
        // The release of a held finger may never arrive while the window is away, so all are
        // cancelled before the game is told.
        if (bg) fingers.cancel_all();
        send_background(*rt, bg);
        sound.pause(bg);
        // Restarting the clock keeps the time spent away out of the next dt.
        last = SDL_GetPerformanceCounter();
    };
    while (running) {
        SDL_Event e;
        // In the background this sleeps until an event comes, for at most 100 ms a round, and no
        // frame runs. In front it only polls, so the frame is not held up.
        bool got = background ? SDL_WaitEventTimeout(&e, 100) != 0 : SDL_PollEvent(&e) != 0;
        while (got) {
            switch (e.type) {
                case SDL_QUIT:
                    go_background(true);  // the save is written as the app goes away
                    running = false;
                    break;
                case SDL_KEYDOWN:
                    // back_key is a state that lasts until the key is released; key repeats just
                    // set it again.
                    if (e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.sym == SDLK_AC_BACK) rt->device.back_key = true;
                    break;
                case SDL_KEYUP:
                    if (e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.sym == SDLK_AC_BACK) rt->device.back_key = false;
                    break;
                case SDL_MOUSEBUTTONDOWN:
                    // SDL_TOUCH_MOUSEID marks mouse events that SDL made from a touch; the same
                    // touch comes as finger events and must not count twice.
                    if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
                        fingers.down(finger_tracker::MOUSE, to_game(float(e.button.x), float(e.button.y)));
                    break;
                case SDL_MOUSEMOTION:
                    if (e.motion.which != SDL_TOUCH_MOUSEID)
                        fingers.move(finger_tracker::MOUSE, to_game(float(e.motion.x), float(e.motion.y)));
                    break;
                case SDL_MOUSEBUTTONUP:
                    if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
                        fingers.up(finger_tracker::MOUSE, to_game(float(e.button.x), float(e.button.y)));
                    break;
                case SDL_FINGERDOWN:
                case SDL_FINGERMOTION:
                case SDL_FINGERUP: {
                    int ww, wh;
                    win.window_size(ww, wh);
                    // SDL gives finger positions as fractions of the window, so they are scaled to
                    // window points first and share to_game with the mouse.
                    Vector2 p = to_game(e.tfinger.x * float(ww), e.tfinger.y * float(wh));
                    // Clearing the top bit keeps the id from turning negative as an int64_t.
                    int64_t id = int64_t(e.tfinger.fingerId & 0x7fffffffffffffffLL);
                    if (e.type == SDL_FINGERDOWN) fingers.down(id, p);
                    else if (e.type == SDL_FINGERMOTION) fingers.move(id, p);
                    else fingers.up(id, p);
                    break;
                }
                case SDL_WINDOWEVENT:
                    switch (e.window.event) {
                        case SDL_WINDOWEVENT_FOCUS_LOST:
                        case SDL_WINDOWEVENT_MINIMIZED:
                        case SDL_WINDOWEVENT_HIDDEN: go_background(true); break;
                        case SDL_WINDOWEVENT_FOCUS_GAINED:
                        case SDL_WINDOWEVENT_RESTORED:
                        case SDL_WINDOWEVENT_SHOWN:
                            // A window can be shown or restored without getting the focus; the
                            // game stays in the background until it really has it.
                            if (SDL_GetWindowFlags(win.window()) & SDL_WINDOW_INPUT_FOCUS) go_background(false);
                            break;
                        default: break;
                    }
                    break;
                default: break;
            }
            got = SDL_PollEvent(&e) != 0;
        }
        if (!running) break;
        if (background) continue;

        Uint64 now = SDL_GetPerformanceCounter();
        float dt = std::min(MAX_FRAME_DT, float(double(now - last) / double(freq)));
        last = now;

        win.drawable_size(fb_w, fb_h);
        vp = fit_viewport(fb_w, fb_h, aspect_w, aspect_h);
        rt->device.screen_width = vp.w;
        rt->device.screen_height = vp.h;
        // The device has its new size and fingers before frame() runs the game. pump() comes after
        // it so that sounds started in this frame go into the next buffers mixed.
        fingers.write(rt->device);
        rt->frame(dt);
        fingers.settle();
        sound.pump(*rt);
        if (rt->device.quit_requested) break;

        gl.draw(*rt, fb_w, fb_h, vp);
        if (rt->outside.capture.pending()) {
            // the share's screenshot: this frame as drawn, before it is shown
            std::string cerr;
            // This must come before win.swap(), after which the contents of the back buffer are
            // undefined.
            bool ok = capture_frame(gl, fb_w, fb_h, vp, rt->outside.capture.path(), cerr);
            if (!ok) rt->log.write("share: the screenshot cannot be written: " + cerr);
            // A failure is answered as well, so the request does not stay open and get tried again
            // on each frame.
            rt->outside.capture.answer(ok);
        }
        int want = rt->device.vsync_count > 0 ? 1 : 0;
        if (want != swap_interval) {
            swap_interval = want;
            SDL_GL_SetSwapInterval(want);
        }
        win.swap();
        if (rt->device.target_frame_rate > 0) {
            // a swap that did not wait for the display (no vertical sync, or a driver that ignores
            // it) would spin: hold the frame rate the game asked for
            double frame = 1.0 / rt->device.target_frame_rate;
            double spent = double(SDL_GetPerformanceCounter() - now) / double(freq);
            // Time is counted from the start of the frame, the swap included. At 60 frames per
            // second with 4 ms spent, 12.67 ms remain and the cast makes it a sleep of 12.
            // Remainders under 2 ms are not slept, as SDL_Delay may take longer than asked.
            if (spent < frame - 0.002) SDL_Delay(static_cast<Uint32>((frame - spent) * 1000));
        }
    }
    // From here the order counts: the hook goes before the locals it uses, and the renderer shuts
    // down while the window's context still exists.
    a.main->before_tick = nullptr;
    sound.close();
    gl.shutdown();
    rt.reset();
    win.close();
    SDL_Quit();
    return 0;
}

int shot_main(const std::vector<std::string>& all_args, std::ostream& out, std::ostream& errs) {
    const char* cmd = "kelpora shot";
    std::string out_file;
    std::vector<std::string> args;
    // --out belongs to this command alone, so it and its value are taken out before the shared
    // parser sees the rest. If it is given twice the last one holds.
    for (size_t i = 0; i < all_args.size(); ++i) {
        if (all_args[i] == "--out") {
            if (i + 1 >= all_args.size()) {
                errs << cmd << ": --out needs a file\n";
                return 2;
            }
            out_file = all_args[++i];
        } else {
            args.push_back(all_args[i]);
        }
    }
    if (out_file.empty()) {
        errs << cmd << ": --out F.png is needed\n";
        return 2;
    }
    if (refuse(args, {"--trace"}, cmd, errs)) return 2;
    sim_options opt;
    std::string err;
    if (!parse_sim_options(args, opt, err)) {
        errs << cmd << ": " << err << "\n";
        return 2;
    }
    // Looks at the arguments because opt cannot tell a default number of ticks from a given one.
    if (!has_option(args, "--ticks")) {
        errs << cmd << ": --ticks T is needed (the frame after T ticks is drawn)\n";
        return 2;
    }

    gl_window win;
    const gl_window_options wo = gl_window_options::off_screen();
    if (!win.open(wo, err)) {
        errs << cmd << ": " << err << "\n";
        return 1;
    }
    gl_renderer gl;
    auto rt = std::make_unique<runtime>();
    if (!gl.init(&gl_window::get_proc, win.is_es(), err) || !gl.load_baked(rt->baked_folder(), err) ||
        !gl.make_target(opt.screen_w, opt.screen_h, err)) {
        errs << cmd << ": no OpenGL: " << err << "\n";
        return 1;
    }
    make_headless(*rt);
    rt->device.screen_width = opt.screen_w;
    rt->device.screen_height = opt.screen_h;
    temp_dir tmp;
    std::string data_dir = opt.data_dir;
    if (data_dir.empty()) {
        // A fresh folder for each run keeps earlier saves from changing the picture. mkdtemp
        // writes the final name into tmpl, which therefore has to be a writable array, and tmp
        // removes the folder on every way out.
        char tmpl[] = "/tmp/kelpora-shot-XXXXXX";
        if (!::mkdtemp(tmpl)) {
            errs << cmd << ": cannot make a temporary data folder\n";
            return 1;
        }
        data_dir = tmp.path = tmpl;
    }
    app a;
    if (!start_game(*rt, opt, data_dir, a, err) || !gl.load_fonts(rt->text, err)) {
        errs << cmd << ": " << err << "\n";
        return 1;
    }
    // scripted input as the simulator feeds it
    main_cont& mc = *a.main;
    headless_finger finger;
    autopilot bot;
    crowd crowd_state;
    size_t next_event = 0;
    mc.before_tick = [&] {
        if (opt.crowd) crowd_state.fill(*rt, a);
        // The tick about to run is one more than those counted: with tick_count 0, the events of
        // tick 1 are due.
        int64_t tick = mc.tick_count + 1;
        const sim_event* touch_ev = nullptr;
        // Needs the events in ascending tick order, since next_event only moves forward. Those of
        // ticks already past are dropped. Of several touches in one tick the last one counts,
        // while presses and background changes act at once and in order.
        while (next_event < opt.events.size() && opt.events[next_event].tick <= tick) {
            const sim_event& e = opt.events[next_event++];
            if (e.tick < tick) continue;
            if (e.kind == sim_event::touch_ev) touch_ev = &e;
            else if (e.kind == sim_event::press_ev) rt->ui.press(e.press, e.arg);
            else send_background(*rt, e.background);
        }
        // With --bot scripted touches are read but not used; presses and background changes above
        // still take effect.
        if (opt.bot) {
            bot_finger(*rt, a, bot, finger);
            return;
        }
        if (touch_ev) finger.set(touch_ev->phase, touch_ev->world);
        else finger.hold();
        finger.apply(*rt);
    };
    // Time comes from the option and not from a clock, so the speed of the machine does not change
    // the run.
    const float dt = static_cast<float>(opt.frame_dt);
    int64_t idle = 0;
    while (mc.tick_count < opt.ticks && !rt->device.quit_requested) {
        int64_t before = mc.tick_count;
        rt->frame(dt);
        // A frame may pass without a tick, and forever if dt adds nothing. idle counts such frames
        // over the whole run without being reset; past ten million the loop gives up, and the
        // picture shows the tick reached, which the final message names.
        if (mc.tick_count == before && ++idle > 10000000) break;
    }
    mc.before_tick = nullptr;

    gl.bind_target();
    // The only draw of the run: the frames above advance the game without rendering.
    gl.draw(*rt, opt.screen_w, opt.screen_h, {0, 0, opt.screen_w, opt.screen_h});
    rgba_image img;
    gl.read_pixels(opt.screen_w, opt.screen_h, img);
    gl.unbind_target();
    for (size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 255;  // the screen is opaque
    if (!write_png(out_file, img, err)) {
        errs << cmd << ": " << err << "\n";
        return 1;
    }
    out << cmd << ": " << out_file << " (" << opt.screen_w << "x" << opt.screen_h << ", tick " << mc.tick_count << ", "
        << gl.draw_calls() << " draw calls)\n";
    // The renderer lets go of its objects while the context exists, so the window closes last.
    gl.shutdown();
    rt.reset();
    win.close();
    return 0;
}

}  // namespace kw
