// Measuring the game's flashes off screen, frame after frame.
#include "tools/flash/flash_run.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/start.h"
#include "app/ticks.h"
#include "core/general.h"
#include "loop/main_cont.h"
#include "platform/desktop/gl_window.h"
#include "platform/gl/gl_renderer.h"
#include "platform/gl/png_file.h"
#include "platform/headless/headless.h"
#include "platform/data_paths.h"
#include "platform/runtime.h"
#include "player/play_cont.h"
#include "waves/wave_controler.h"

namespace kw::flash {

namespace {

// One rate serves as the step handed to run_to_tick, as the length of the meter's window and as
// the divisor that turns frames into seconds. They have to agree, or the meter's window would no
// longer be one second of the run.
constexpr int FPS = 60;
constexpr int LIGHTNING_TICK = 2 * FPS;   // run ticks
constexpr int MONSTER_TICK = 3 * FPS;
constexpr int MONSTER_HIT_EVERY = 40;     // the monster throws a fire every 40 ticks: hits come no faster
constexpr int MONSTER_HITS = 4;           // the fifth would end it
constexpr int64_t LEAVE_TICK = 7 * FPS;   // root ticks: the pause button, then quit
constexpr int64_t TITLE_CHOICE_TICK = 60; // root ticks: the first stage's card pressed on the title

// Looked up afresh on each call, and null while there is no such object or component; stager::tick
// then does nothing for that tick.
play_cont* run_controller(runtime& rt) {
    game_object* g = rt.objects.find_child(rt.scenes.root_of("play"), "play_controler").get();
    return g ? g->get_component<play_cont>() : nullptr;
}

// The staged moments of a run, before each root tick, by the run's own tick count.
struct stager {
    // The stager holds references only, so the plan, the runtime and the app must outlive its last
    // tick.
    const run_plan& plan;
    runtime& rt;
    app& a;
    // Index into the creature table, -1 until the monster has been formed; the hits wait for it.
    int monster = -1;
    int hits = 0;

    void tick() {
        play_cont* pc = run_controller(rt);
        if (!pc || !pc->wave_cont1 || a.gen->pdata.mode_now != playmode::PLAY1) return;
        const int t = a.gen->pdata.cnt;
        if (plan.lightning && t == LIGHTNING_TICK) {
            a.gen->pdata.fire_stock = 20;  // a stock this large is cashed in with a thunderbolt
            pc->scoring.firecombo_set_fan();
        }
        wave_controler& wc = *pc->wave_cont1;
        if (plan.monster && t == MONSTER_TICK) {
            // on the wave that came last, where it stands longest in view
            int slot = -1;
            // Takes the active wave with the highest num. With no active wave slot stays -1, no
            // monster is formed and no hits follow.
            for (int i = 0; i < wave_controler::W_ALOT; ++i)
                if (wc.waved[static_cast<size_t>(i)].active &&
                    (slot < 0 || wc.waved[static_cast<size_t>(i)].num > wc.waved[static_cast<size_t>(slot)].num))
                    slot = i;
            if (slot >= 0) {
                wc.creatures.npc_form(npcset::UMIBOUZU, slot, wc.waved[static_cast<size_t>(slot)].num);
                // The monster's place is found by searching the table for its type; if several
                // entries match, the last one is kept.
                for (int i = 0; i < creature_table::NPCMAX; ++i)
                    if (wc.creatures.npc[static_cast<size_t>(i)].type == npctype::UMIBOUZU) monster = i;
            }
        }
        // With the monster formed at tick 180, the hits fall at ticks 220, 260, 300 and 340.
        if (monster >= 0 && t > MONSTER_TICK && (t - MONSTER_TICK) % MONSTER_HIT_EVERY == 0 && hits < MONSTER_HITS) {
            wc.creatures.umibouzu_damage(monster);
            ++hits;
        }
    }
};

void add_press(game_options& opt, int64_t tick, const char* handler, int arg = 0) {
    sim_event e;
    e.tick = tick;
    e.kind = sim_event::press_ev;
    e.press = handler;
    e.arg = arg;
    opt.events.push_back(e);
}

}  // namespace

// Starts the game on an off-screen window, draws each frame into a grid_w x grid_h target, reduces
// it to one mean luminance per block and feeds that to the meter. Answers false with err set if
// the window, the renderer, the data folder, the game or the fonts fail to start.
bool measure(const run_plan& plan, run_report& out, std::string& err) {
    game_options opt;
    opt.asset_dir = plan.asset_dir.empty() ? default_asset_dir() : plan.asset_dir;
    opt.screen_w = plan.screen_w;
    opt.screen_h = plan.screen_h;
    opt.bot = true;
    for (const std::string& p : plan.prefs) {
        // Split at the first '=' only: "a=b=c" sets a to "b=c", and a text without '=' is a name
        // with an empty value.
        const size_t eq = p.find('=');
        opt.prefs.emplace_back(p.substr(0, eq), eq == std::string::npos ? "" : p.substr(eq + 1));
    }
    const int64_t start_tick = plan.from_title ? TITLE_CHOICE_TICK : 0;
    if (plan.from_title) {
        add_press(opt, TITLE_CHOICE_TICK, "push_play_start", static_cast<int>(plan.stage));
    } else {
        opt.has_stage = true;
        opt.stage = plan.stage;
    }
    if (plan.leave) {
        // Counted from the start of the stage: from the title the pause falls at root tick 60 +
        // 420 = 480 and the quit at 490, otherwise at 420 and 430.
        add_press(opt, start_tick + LEAVE_TICK, "push_pause_on");
        add_press(opt, start_tick + LEAVE_TICK + 10, "push_quit");
    }

    gl_window win;
    if (!win.open(gl_window_options::off_screen(), err)) return false;
    gl_renderer gl;
    auto rt = std::make_unique<runtime>();
    if (!gl.init(&gl_window::get_proc, win.is_es(), err) || !gl.load_baked(rt->baked_folder(), err) ||
        !gl.make_target(plan.grid_w, plan.grid_h, err)) {
        err = "no OpenGL: " + err;
        return false;
    }
    make_headless(*rt);
    rt->device.screen_width = plan.screen_w;
    rt->device.screen_height = plan.screen_h;
    data_folder data;
    app a;
    if (!data.open("", "", "kelpora-flash", err) || !start_game(*rt, opt, data.path(), a, err) ||
        !gl.load_fonts(rt->text, err))
        return false;

    tick_hooks hooks(*rt, a, opt, true);
    stager st{plan, *rt, a};
    // The hook keeps a reference to st, so it is detached after the loop, while st and the runtime
    // still exist.
    hooks.first = [&st] { st.tick(); };
    hooks.attach();

    // Whole blocks only: a grid 100 pixels wide with blocks of 8 gives 12 cells, and the last 4
    // columns are not measured. The block size must not be zero.
    const int bw = plan.grid_w / plan.block, bh = plan.grid_h / plan.block;
    meter m(bw * bh, FPS);
    std::vector<float> lum(static_cast<size_t>(bw * bh));
    rgba_image img;
    int frame = 0;
    const int frames = plan.seconds * FPS;
    if (!plan.keep_frames.empty()) std::filesystem::create_directories(plan.keep_frames);
    // The callback ends the run by answering false on the last wanted frame, the 600th for 10
    // seconds; the limit of frames + 10 leaves it room to do so.
    run_to_tick(*rt, a, frames + 10, 1.0f / FPS, [&] {
        gl.bind_target();
        gl.draw(*rt, plan.grid_w, plan.grid_h, {0, 0, plan.grid_w, plan.grid_h});
        gl.read_pixels(plan.grid_w, plan.grid_h, img);
        gl.unbind_target();
        std::fill(lum.begin(), lum.end(), 0.f);
        for (int y = 0; y < bh * plan.block; ++y)
            for (int x = 0; x < bw * plan.block; ++x) {
                // The row stride is the full grid width, not bw * block, so the columns left out
                // at the right are stepped over.
                const uint8_t* p = &img.pixels[(static_cast<size_t>(y) * static_cast<size_t>(plan.grid_w) + static_cast<size_t>(x)) * 4];
                // Each pixel is converted before averaging, because the sRGB curve is not linear
                // and a mean of raw bytes would give another luminance. With blocks of 8 and 12
                // cells a row, pixel (17, 9) goes to cell 1 * 12 + 2 = 14.
                lum[static_cast<size_t>((y / plan.block) * bw + x / plan.block)] += relative_luminance(p[0], p[1], p[2]);
            }
        for (float& v : lum) v /= static_cast<float>(plan.block * plan.block);
        m.feed(lum);
        if (!plan.keep_frames.empty() && true) {
            // Makes the kept picture opaque. The luminance was taken earlier and from colour
            // alone, so keeping frames does not alter the figures.
            for (size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 255;
            char name[32];
            std::snprintf(name, sizeof name, "/frame%04d.png", frame);
            std::string werr;
            write_png(plan.keep_frames + name, img, werr);
        }
        return ++frame < frames;
    });
    hooks.detach();
    out.fig = m.result();
    // Seconds from the first measured frame, so a window starting at frame 90 gives 1.5; -1 stands
    // for no such window.
    out.peak_second = out.fig.peak_window_start < 0 ? -1.f : static_cast<float>(out.fig.peak_window_start) / FPS;
    out.failing_second = out.fig.first_failing_window < 0 ? -1.f : static_cast<float>(out.fig.first_failing_window) / FPS;
    // GL calls need a current context, so the renderer is shut down while the window is still
    // open.
    gl.shutdown();
    rt.reset();
    win.close();
    return true;
}

// Flashes are half the transitions: six give 3.0 and pass, seven give 3.5 and fail. In the failing
// text the time is that of the first failing window, while the figure in brackets is the peak of
// the whole run, which may lie in a later one.
std::string describe(const run_plan& plan, const run_report& r) {
    char line[256];
    const char* where = name_of(plan.stage);
    if (r.fig.passes())
        std::snprintf(line, sizeof line, "%s%s: at most %.1f flashes in a second over a quarter of the screen (%s%.2f s), "
                      "within three", plan.from_title ? "title to " : "", where, static_cast<double>(r.fig.peak_flashes()),
                      r.peak_second < 0 ? "none; " : "from ", static_cast<double>(r.peak_second < 0 ? 0 : r.peak_second));
    else
        std::snprintf(line, sizeof line, "%s%s: more than three flashes in the second from %.2f s over a quarter of "
                      "the screen (%.1f at the most)", plan.from_title ? "title to " : "", where,
                      static_cast<double>(r.failing_second), static_cast<double>(r.fig.peak_flashes()));
    return line;
}

}  // namespace kw::flash
