// The gallery's page of edges and inks: the surfer held against either side on every screen
// shape the layout serves (and paused there), every result board in the six languages, and the
// night's and moonlight's colours with the frog on kanagawa.
#include <memory>
#include <string>
#include <vector>

#include "app/input_script.h"
#include "app/options.h"
#include "app/start.h"
#include "app/ticks.h"
#include "core/general.h"
#include "loop/main_cont.h"
#include "platform/gl/gl_renderer.h"
#include "platform/gl/png_file.h"
#include "platform/headless/headless.h"
#include "platform/runtime.h"
#include "player/play_cont.h"
#include "tools/gallery/gallery.h"

namespace kw {

namespace {

struct screen_shape {
    int w, h;
};
// every shape the layout rules serve, drawn at half their pixels
const screen_shape SHAPES[] = {{1080, 1920}, {1080, 2400}, {1440, 1920}, {1536, 2048}, {1000, 1334}};
const char* const STAGE_NAMES[] = {"kanagawa", "moonlight", "redfuji", "night"};
const char* const LANGS[] = {"ja", "en", "zh-Hant", "zh-Hans", "ko", "fr"};

// One run of the game as the shot runs it, drawn after each of the ticks asked for.
struct frame_request {
    int64_t tick;
    std::string file, caption;
};
struct run_request {
    game_options opt;
    std::string script;                        // input lines, as docs/sim.md gives them
    std::function<void(app&)> at_tick;         // called before every tick (after the script)
    std::vector<frame_request> frames;
};

bool run_and_draw(gl_renderer& gl, const std::string& asset_dir, const std::string& out_dir, run_request& req,
                  gallery_section& sec, std::string& err) {
    game_options& opt = req.opt;
    opt.asset_dir = asset_dir;
    if (!req.script.empty() && !parse_sim_input(req.script, opt.events, err)) return false;
    const int W = opt.screen_w / 2, H = opt.screen_h / 2;
    auto rt = std::make_unique<runtime>();
    make_headless(*rt);
    rt->device.screen_width = W;
    rt->device.screen_height = H;
    data_folder data;
    app a;
    if (!data.open("", "", "kelpora-gallery", err) || !start_game(*rt, opt, data.path(), a, err) ||
        !gl.load_fonts(rt->text, err))
        return false;
    bool ok = true;
    {
        tick_hooks hooks(*rt, a, opt, true);
        if (req.at_tick) {
            hooks.first = [&] { req.at_tick(a); };
        }
        hooks.attach();
        for (const frame_request& f : req.frames) {
            if (run_to_tick(*rt, a, f.tick, 1.0f / 60.0f) == run_end::stalled) {
                err = f.file + ": the game stopped ticking";
                ok = false;
                break;
            }
            if (!(ok = gallery_frame_to_png(gl, *rt, W, H, out_dir + "/" + f.file, err))) break;
            sec.shots.push_back({f.file, f.caption});
        }
        hooks.detach();
    }
    rt.reset();
    return ok;
}

std::string shape_name(screen_shape s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }

play_cont* the_run(runtime& rt) {
    game_object* g = rt.objects.find_child(rt.scenes.root_of("play"), "play_controler").get();
    return g ? g->get_component<play_cont>() : nullptr;
}

}  // namespace

bool page_edges(gl_renderer& gl, const std::string& asset_dir, const std::string& out_dir,
                std::vector<gallery_section>& sections, std::string& err) {
    // held to each side from tick 40; the pause frame 30 ticks after Escape at 300
    gallery_section edges{"Edges: the surfer held against each side, on every screen shape", {}};
    for (screen_shape s : SHAPES) {
        for (const char* side : {"ArrowLeft", "ArrowRight"}) {
            run_request r;
            r.opt.has_stage = true;
            r.opt.stage = kanagawa;
            r.opt.screen_w = s.w;
            r.opt.screen_h = s.h;
            r.script = std::string("{\"tick\": 40, \"key\": \"") + side + "\", \"down\": true}\n" +
                       "{\"tick\": 300, \"key\": \"Escape\", \"down\": true}\n"
                       "{\"tick\": 301, \"key\": \"Escape\", \"down\": false}\n";
            const std::string stem = "shot_edges_" + shape_name(s) + "_" + (side[5] == 'L' ? "left" : "right");
            r.frames = {{299, stem + ".png", shape_name(s) + (side[5] == 'L' ? " held left" : " held right")},
                        {330, stem + "_pause.png", shape_name(s) + " paused there"}};
            if (!run_and_draw(gl, asset_dir, out_dir, r, edges, err)) return false;
        }
    }
    sections.push_back(edges);

    // every board: the autopilot past the lesson, then the run ended at tick 900 with four-digit
    // counters and a new record
    gallery_section boards{"Result boards in six languages (four-digit counters, a new record)", {}};
    for (int st = 0; st < STAGE_COUNT; ++st) {
        for (const char* lang : LANGS) {
            run_request r;
            r.opt.has_stage = true;
            r.opt.stage = stagename(st);
            r.opt.lang = lang;
            r.opt.bot = true;
            r.at_tick = [](app& a) {
                playdata& pd = a.gen->pdata;
                if (a.main->tick_count != 900 || pd.pstatus == player_status::RESULT ||
                    pd.pstatus == player_status::FADEOUT)
                    return;
                play_cont* pc = the_run(*a.rt);
                if (!pc) return;
                for (score_genre c : {COUNT_WAVE, COUNT_FAN, COUNT_WING, COUNT_HAT, COUNT_CHIDORI, COUNT_COMBOMAX,
                                      COUNT_ARCHO, COUNT_BONUSMAX})
                    pd.score[c] = 1888;
                pd.score[SCORE_TOTAL] = 4321;
                pc->go_gameover();
            };
            const std::string stem = std::string("shot_board_") + STAGE_NAMES[st] + "_" + lang;
            r.frames = {{1020, stem + ".png", std::string(STAGE_NAMES[st]) + " " + lang}};
            if (!run_and_draw(gl, asset_dir, out_dir, r, boards, err)) return false;
        }
    }
    sections.push_back(boards);

    // the inks: night's ghost fires (the crowd brings every creature), the moonlight score over
    // the moon, the frog on kanagawa's cream sky
    gallery_section inks{"Inks: night's ghost fires, the moonlight score, the frog on kanagawa", {}};
    struct ink_run {
        stagename st;
        int character;
        bool bot, crowd;
        std::vector<int64_t> ticks;
        const char* what;
    };
    const ink_run runs[] = {{night, 0, true, true, {300}, "night crowd"},
                            {night, 0, true, false, {1500, 3000}, "night"},
                            {moonlight, 0, true, false, {600, 3000}, "moonlight"},
                            {kanagawa, 2, true, false, {600, 2000}, "kanagawa frog"},
                            {redfuji, 2, true, false, {2000}, "redfuji frog"}};
    for (const ink_run& k : runs) {
        run_request r;
        r.opt.has_stage = true;
        r.opt.stage = k.st;
        r.opt.character = k.character;
        r.opt.bot = k.bot;
        r.opt.crowd = k.crowd;
        std::string stem = std::string("shot_inks_") + k.what;
        for (char& c : stem)
            if (c == ' ') c = '_';
        for (int64_t t : k.ticks)
            r.frames.push_back({t, stem + "_" + std::to_string(t) + ".png", std::string(k.what) + " at tick " + std::to_string(t)});
        if (!run_and_draw(gl, asset_dir, out_dir, r, inks, err)) return false;
    }
    sections.push_back(inks);
    return true;
}

}  // namespace kw
