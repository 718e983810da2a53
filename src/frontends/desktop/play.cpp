// The desktop frame loop; --shot hands over to the off-screen shot.
#include "frontends/desktop/play.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <thread>

#include "app/options.h"
#include "app/replay_open.h"
#include "app/start.h"
#include "app/ticks.h"
#include "app/watch.h"
#include "frontends/shot/shot.h"
#include "platform/data_paths.h"
#include "platform/desktop/audio_out.h"
#include "platform/desktop/gl_window.h"
#include "platform/desktop/open_url.h"
#include "platform/desktop/window_icon.h"
#include "platform/desktop/window_input.h"
#include "platform/fingers.h"
#include "platform/gl/capture.h"
#include "platform/gl/gl_renderer.h"
#include "platform/gl/still_frame.h"
#include "platform/runtime.h"

namespace kw {

namespace {

constexpr const char* CMD = "kelpora-wave";
constexpr float MAX_FRAME_DT = 0.25f;  // seconds: a longer stall (a dragged window) counts as this
// wall time per frame for making sounds ahead of their first play (src/app/start.h)
constexpr double SOUND_AHEAD_S = 0.004;
// how to see the game where no window can be opened
constexpr const char* NO_DISPLAY_HINT = " (--shot F.png renders a frame without one)";

// The window's first size in screen points: the requested pixels, or 9:16 at most 85 % of the
// usable screen height, shrunk until it fits the screen.
void window_size_for(const game_options& opt, int& w, int& h) {
    int usable_w = 1280, usable_h = 800;
    usable_display_area(usable_w, usable_h);
    if (opt.given("--screen")) {
        w = opt.screen_w;
        h = opt.screen_h;
    } else {
        h = static_cast<int>(usable_h * 0.85f);
        w = h * 9 / 16;
    }
    float k = std::min({1.f, usable_w * 0.95f / float(w), usable_h * 0.95f / float(h)});
    w = std::max(90, static_cast<int>(w * k));
    h = std::max(160, static_cast<int>(h * k));
}

using steady = std::chrono::steady_clock;

double seconds_since(steady::time_point t) { return std::chrono::duration<double>(steady::now() - t).count(); }

// Opens the display and the game's window; false after printing the one-line reason.
bool open_window(const game_options& opt, gl_window& win, std::ostream& errs) {
    std::string err;
#ifdef __linux__
    if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
        errs << CMD << ": no display to open a window on (DISPLAY and WAYLAND_DISPLAY are unset)\n";
        return false;
    }
#endif
    if (!open_display(err)) {
        errs << CMD << ": " << err << NO_DISPLAY_HINT << "\n";
        return false;
    }
    gl_window_options wo;
    window_size_for(opt, wo.width, wo.height);
    if (!win.open(wo, err)) {
        errs << CMD << ": " << err << (err.rfind("no display", 0) == 0 ? NO_DISPLAY_HINT : "") << "\n";
        close_display();
        return false;
    }
    win.set_icon(make_icon(64));
    return true;
}

// The player's data folder: --data-dir, or the XDG data folder (which takes over the record of
// the folder earlier versions used). `label` names it in messages.
std::string players_folder(runtime& rt, const game_options& opt, std::string& label) {
    label = "--data-dir " + opt.data_dir;
    if (!opt.data_dir.empty()) return opt.data_dir;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    std::string dir = user_data_dir(xdg, home);
    if (dir.empty()) dir = ".";
    label = "the data folder " + dir;
    std::string note;
    if (take_over_data(former_user_data_dir(xdg, home), dir, note))
        rt.log.write("data: the record of " + former_user_data_dir(xdg, home) + " comes to " + dir);
    if (!note.empty()) rt.log.write("data: not taken over: " + note);
    return dir;
}

// A swap that did not wait for the display (no vertical sync, or a driver that ignores it) would
// spin: hold the frame rate the game asked for.
void hold_frame_rate(const runtime& rt, steady::time_point frame_start) {
    if (rt.device.target_frame_rate <= 0) return;
    const double frame = 1.0 / rt.device.target_frame_rate;
    const double spent = seconds_since(frame_start);
    if (spent < frame - 0.002) std::this_thread::sleep_for(std::chrono::duration<double>(frame - spent));
}

// The running game in its window: events, one frame of the game, drawing, sound and pacing.
struct window_game {
    gl_window& win;
    gl_renderer& gl;
    runtime& rt;
    audio_out sound;
    finger_tracker fingers;
    window_input input{win};
    int fb_w = 0, fb_h = 0;
    int aspect_w = 0, aspect_h = 0;  // the layout is chosen for this shape
    gl_viewport vp;
    bool background = false;
    int swap_interval = 1;
    steady::time_point last = steady::now();
    app* game_app = nullptr;
    frame_pacer pacer;
    still_frame still;
    int wait_ms = 0;  // a frame left standing: how long the next turn may wait for an event

    window_game(gl_window& w, gl_renderer& g, runtime& r) : win(w), gl(g), rt(r) {
        win.drawable_size(fb_w, fb_h);
        aspect_w = fb_w;
        aspect_h = fb_h;
        fit();
    }

    void fit() {
        int shape_w = aspect_w, shape_h = aspect_h;
        if (game_app) replay_picture_shape(*game_app, shape_w, shape_h);
        vp = fit_viewport(fb_w, fb_h, shape_w, shape_h);
        rt.device.screen_width = vp.w;
        rt.device.screen_height = vp.h;
    }

    void go_background(bool bg) {
        if (bg == background) return;
        background = bg;
        if (bg) fingers.cancel_all();
        send_background(rt, bg);
        sound.pause(bg);
        last = steady::now();
        if (!bg) still.forget();  // the window back: its picture is drawn again
    }

    // One turn of the loop; false once the window closes or the game quits.
    bool turn() {
        input.set_picture(fb_w, fb_h, vp);
        // a standing picture waits for the next frame's time on the events, not in a sleep, so
        // that a key or a click is taken at once
        if (!input.pump(background ? 100 : wait_ms, fingers, rt.device, [this](bool bg) { go_background(bg); }))
            return false;
        wait_ms = 0;
        if (background) return true;

        const steady::time_point now = steady::now();
        const float dt = std::min(MAX_FRAME_DT, static_cast<float>(std::chrono::duration<double>(now - last).count()));
        last = now;
        win.drawable_size(fb_w, fb_h);
        fit();
        fingers.write(rt.device);
        if (game_app) app_frame(rt, *game_app, pacer.pace(dt));
        else rt.frame(dt);
        fingers.settle();
        input.rumble(rt.device);
        sound.pump(rt);
        if (rt.device.quit_requested) return false;
        const bool drawn = draw();
        if (rt.audio.wants_work_ahead()) rt.audio.work_ahead(SOUND_AHEAD_S);
        if (drawn) {
            hold_frame_rate(rt, now);
        } else {
            // no swap to wait on: the rest of this frame's time is waited on the events
            const double frame = 1.0 / (rt.device.target_frame_rate > 0 ? rt.device.target_frame_rate : 60);
            const double left = frame - seconds_since(now);
            wait_ms = left > 0.001 ? static_cast<int>(left * 1000) : 0;
            if (wait_ms == 0 && left > 0) std::this_thread::sleep_for(std::chrono::duration<double>(left));
        }
        return true;
    }

    // Draws and shows the frame unless it is the picture already on the screen; true: drawn.
    bool draw() {
        gl.build(rt, vp);
        const bool forced = input.exposed || rt.outside.capture.pending();
        input.exposed = false;
        if (!still.should_draw(gl.frame_signature(rt, fb_w, fb_h, vp), forced)) return false;
        gl.submit(rt, fb_w, fb_h, vp);
        if (rt.outside.capture.pending()) {
            // the share's screenshot: this frame as drawn, before it is shown
            std::string cerr;
            const bool ok = capture_frame(gl, fb_w, fb_h, vp, rt.outside.capture.path(), cerr);
            if (!ok) rt.log.write("share: the screenshot cannot be written: " + cerr);
            rt.outside.capture.answer(ok);
        }
        const int want = rt.device.vsync_count > 0 ? 1 : 0;
        if (want != swap_interval) {
            swap_interval = want;
            win.set_swap_interval(want);
        }
        win.swap();
        return true;
    }
};

int play(const std::vector<std::string>& args, std::ostream& out, std::ostream& errs) {
    game_options opt;
    std::string err;
    if (!parse_options(frontend::window, args, opt, err)) {
        errs << CMD << ": " << err << "\n";
        return 2;
    }
    gl_window win;
    if (!open_window(opt, win, errs)) return 1;
    gl_renderer gl;
    desktop_opener opener;  // outlives the runtime, whose link launcher calls it
    auto rt = std::make_unique<runtime>();
    rt->log.echo = true;  // the development log goes to the terminal the game was started from
    install_desktop_outside(*rt, opener);
    if (!gl.init(&gl_window::get_proc, win.is_es(), err) || !gl.load_baked(rt->baked_folder(), err)) {
        errs << CMD << ": no OpenGL: " << err << "\n";
        return 1;
    }
    out << CMD << ": " << win.describe() << "\n";

    {
        window_game game(win, gl, *rt);
        if (!opt.given("--lang")) opt.lang = preferred_language();
        std::string label;
        const std::string data_dir = players_folder(*rt, opt, label);
        data_folder data;
        app a;
        if (!data.open(data_dir, label, "kelpora-wave", err) || !start_game(*rt, opt, data.path(), a, err) ||
            !gl.load_fonts(rt->text, err)) {
            errs << CMD << ": " << err << "\n";
            return 1;
        }
        game.sound.open(*rt);
        game.game_app = &a;
        // a replay file that cannot be played: the title says so in the player's words
        if (opt.replay_refused) {
            errs << CMD << ": --replay " << opt.replay_file << ": " << opt.replay_refused->text << "\n";
            refuse_replay_file(a, *opt.replay_refused, opt.replay_file);
        }
        // --bot: the autopilot's finger replaces the mouse and the real fingers in every tick
        tick_hooks hooks(*rt, a, opt, false);
        hooks.attach();
        game.last = steady::now();
        while (game.turn()) {
        }
        rt->log.write("window: " + std::to_string(game.still.drawn()) + " frames drawn, " +
                      std::to_string(game.still.spared()) + " left standing");
        hooks.detach();
        game.sound.close();
    }
    gl.shutdown();
    rt.reset();
    win.close();
    close_display();
    return 0;
}

}  // namespace

int desktop_main(const std::vector<std::string>& args, std::ostream& out, std::ostream& errs) {
    // the installed game's shot: the frame after the ticks, drawn off screen
    if (std::find(args.begin(), args.end(), "--shot") != args.end())
        return shot_main({CMD, false}, args, out, errs);
    return play(args, out, errs);
}

}  // namespace kw
