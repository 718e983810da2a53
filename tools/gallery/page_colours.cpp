// The gallery's page of colours: the night's ghost fires (in play and on the stock gauge, each
// with the ink it measures), the night's smoke with its key line, the sea monster's foot in his
// wave, the moonlight score over the moon and the frog on every stage. Each picture is a crop at
// full pixels of a 1080 x 1920 frame around the figure it shows, found in the run itself, so the
// crops follow the figures wherever a change of the game puts them.
#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/start.h"
#include "app/ticks.h"
#include "core/general.h"
#include "effects/anim_cont.h"
#include "loop/app.h"
#include "platform/gl/gl_renderer.h"
#include "platform/gl/png_file.h"
#include "platform/headless/headless.h"
#include "platform/runtime.h"
#include "player/play_cont.h"
#include "tools/gallery/gallery.h"
#include "waves/wave_controler.h"

namespace kw {

namespace {

constexpr int FRAME_W = 1080, FRAME_H = 1920;
// A fire's inks are measured within this many world units of its centre.
constexpr float FIRE_MEASURE_RADIUS = 22;
// A figure is looked for this many world units inside the picture's edges.
constexpr float EDGE_CLEARANCE = 40;

play_cont* the_run(runtime& rt) {
    game_object* g = rt.objects.find_child(rt.scenes.root_of("play"), "play_controler").get();
    return g ? g->get_component<play_cont>() : nullptr;
}

// Where the figure a crop shows stands this tick, in world units; false while there is none.
using finder = std::function<bool(app&, play_cont&, Vector3&)>;

bool npc_of(app&, play_cont& pc, Vector3& at, std::initializer_list<npctype> kinds, int settled_ticks) {
    if (!pc.wave_cont1) return false;
    const creature_table& ct = pc.wave_cont1->creatures;
    for (const npc_info& n : ct.npc) {
        if (std::find(kinds.begin(), kinds.end(), n.type) == kinds.end() || n.cnt < settled_ticks || !n.obj ||
            !n.obj->active)
            continue;
        at = pc.rt.objects.world_position(n.obj);
        return true;
    }
    return false;
}

bool object_at(play_cont& pc, obj_ref o, Vector3& at) {
    if (!o || !o->active) return false;
    at = pc.rt.objects.world_position(o);
    return true;
}

struct colour_frame {
    stagename stage;
    int character;
    bool crowd;
    int64_t from, to;   // the first tick from `from` on at which the figure is there, well inside the picture
    float box;          // the crop's side in world units
    Vector2 shift;      // the crop's centre from the figure, in world units
    bool measure_fire;  // the caption says the inks the fire's body measures
    finder find;
    std::string file, caption;
};

// The two most common strongly coloured inks within a radius of a point of the picture (pixels
// whose channels differ by more than 60: a flame's body and its shade, not its white core nor the
// sumi line), as "#rrggbb 52%, #rrggbb 31%" of those pixels.
std::string fire_inks(const rgba_image& img, int cx, int cy, int r) {
    std::map<int, std::pair<int, std::array<long, 3>>> buckets;
    int total = 0;
    for (int y = std::max(0, cy - r); y < std::min(img.height, cy + r + 1); ++y)
        for (int x = std::max(0, cx - r); x < std::min(img.width, cx + r + 1); ++x) {
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) > r * r) continue;
            const uint8_t* p = img.at(x, y);
            const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
            if (hi - lo <= 60) continue;
            auto& b = buckets[(p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4)];
            b.first += 1;
            for (int c = 0; c < 3; ++c) b.second[c] += p[c];
            ++total;
        }
    if (total == 0) return "no coloured ink";
    std::vector<std::pair<int, std::array<long, 3>>> inks;
    for (const auto& [key, b] : buckets) inks.push_back(b);
    std::sort(inks.begin(), inks.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::string out;
    for (size_t i = 0; i < inks.size() && i < 2; ++i) {
        const auto& [count, sum] = inks[i];
        char ink[32];
        std::snprintf(ink, sizeof ink, "#%02x%02x%02x %d%%", static_cast<int>(sum[0] / count),
                      static_cast<int>(sum[1] / count), static_cast<int>(sum[2] / count), 100 * count / total);
        out += (i ? ", " : "") + std::string(ink);
    }
    return out;
}

bool draw_colour_frame(gl_renderer& gl, const std::string& asset_dir, const std::string& out_dir,
                       const colour_frame& f, gallery_section& sec, std::string& err) {
    game_options opt;
    opt.asset_dir = asset_dir;
    opt.has_stage = true;
    opt.stage = f.stage;
    opt.character = f.character;
    opt.bot = true;
    opt.crowd = f.crowd;
    opt.screen_w = FRAME_W;
    opt.screen_h = FRAME_H;
    auto rt = std::make_unique<runtime>();
    make_headless(*rt);
    rt->device.screen_width = FRAME_W;
    rt->device.screen_height = FRAME_H;
    data_folder data;
    app a;
    if (!data.open("", "", "kelpora-gallery", err) || !start_game(*rt, opt, data.path(), a, err) ||
        !gl.load_fonts(rt->text, err))
        return false;
    tick_hooks hooks(*rt, a, opt, true);
    hooks.attach();
    const float px_per_unit = (FRAME_H * 0.5f) / rt->main_camera.half_height;
    const int side = static_cast<int>(f.box * px_per_unit);
    bool drawn = false;
    for (int64_t t = f.from; t <= f.to && !drawn; ++t) {
        if (run_to_tick(*rt, a, t, 1.0f / 60.0f) != run_end::ticks_done) break;
        play_cont* pc = the_run(*rt);
        Vector3 at;
        if (!pc || !f.find(a, *pc, at)) continue;
        const Vector2 c = rt->main_camera.world_to_screen({at.x + f.shift.x, at.y + f.shift.y}, FRAME_W, FRAME_H);
        // the figure on the picture, clear of its edges; a crop near an edge or a corner (the
        // score, the fire stock) keeps inside the picture
        const float margin = EDGE_CLEARANCE * px_per_unit;
        if (c.x < margin || c.y < margin || c.x > FRAME_W - margin || c.y > FRAME_H - margin) continue;
        const int x0 = std::clamp(static_cast<int>(c.x) - side / 2, 0, FRAME_W - side);
        const int y0 = std::clamp(static_cast<int>(c.y) - side / 2, 0, FRAME_H - side);

        if (!gl.make_target(FRAME_W, FRAME_H, err)) break;
        gl.bind_target();
        gl.draw(*rt, FRAME_W, FRAME_H, {0, 0, FRAME_W, FRAME_H});
        rgba_image frame;
        gl.read_pixels(FRAME_W, FRAME_H, frame);
        gl.unbind_target();
        rgba_image crop;
        crop.resize(side, side);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const uint8_t* p = frame.at(x0 + x, y0 + y);
                uint8_t* q = crop.at(x, y);
                q[0] = p[0], q[1] = p[1], q[2] = p[2], q[3] = 255;
            }
        std::string caption = f.caption + " (tick " + std::to_string(t) + ")";
        if (f.measure_fire) {
            const Vector2 fc = rt->main_camera.world_to_screen({at.x, at.y}, FRAME_W, FRAME_H);
            caption += ": its inks measure " +
                       fire_inks(frame, static_cast<int>(fc.x), static_cast<int>(fc.y),
                                static_cast<int>(FIRE_MEASURE_RADIUS * px_per_unit)) +
                       " (the art direction's ghost blue-green is #5fc7c9, its shade #3a9497)";
        }
        if (!write_png(out_dir + "/" + f.file, crop, err)) break;
        sec.shots.push_back({f.file, caption});
        drawn = true;
    }
    hooks.detach();
    if (!drawn && err.empty())
        err = f.file + ": no " + f.caption + " well inside the picture between ticks " + std::to_string(f.from) + " and " +
              std::to_string(f.to);
    rt.reset();
    return drawn;
}

}  // namespace

bool page_colours(gl_renderer& gl, const std::string& asset_dir, const std::string& out_dir,
                  std::vector<gallery_section>& sections, std::string& err) {
    gallery_section page{"Colours: the night's fires, smoke and sea monster, the moonlight score, the frog on every stage", {}};
    const finder ghost_fire = [](app& a, play_cont& pc, Vector3& at) {
        return npc_of(a, pc, at, {npctype::FIRE, npctype::UMIBOUZU_FIRE}, 20);
    };
    const finder fire_gauge = [](app&, play_cont& pc, Vector3& at) { return object_at(pc, pc.scoring.fire_gauge, at); };
    const finder smoke = [](app& a, play_cont&, Vector3& at) {
        for (const effect& e : a.anim->effdata)
            if (e.type == efftype::SMOKE && e.cnt >= 6 && e.obj && e.obj->active) {
                at = a.rt->objects.world_position(e.obj);
                return true;
            }
        return false;
    };
    const finder monster = [](app& a, play_cont& pc, Vector3& at) {
        return npc_of(a, pc, at, {npctype::UMIBOUZU}, 60);
    };
    const finder score = [](app&, play_cont& pc, Vector3& at) { return object_at(pc, pc.scoring.pf_score, at); };
    const finder surfer = [](app&, play_cont& pc, Vector3& at) { return object_at(pc, pc.player_sprite, at); };

    std::vector<colour_frame> frames = {
        {night, 0, false, 600, 6000, 160, {0, 0}, true, ghost_fire, "page_colours_night_fire.png", "night: a ghost fire in play"},
        {night, 0, true, 300, 900, 160, {0, 0}, true, ghost_fire, "page_colours_night_fire_crowd.png",
         "night under the heaviest load: a ghost fire"},
        {night, 0, false, 600, 6000, 200, {20, 0}, true, fire_gauge, "page_colours_night_fire_gauge.png",
         "night: the fire stock's flame"},
        {night, 0, false, 150, 6000, 260, {0, 0}, false, smoke, "page_colours_night_smoke.png",
         "night: a caught ghost's smoke with its key line"},
        {night, 0, true, 300, 900, 520, {0, -200}, false, monster, "page_colours_night_monster_crowd.png",
         "night under the heaviest load: the sea monster's foot in his wave"},
        {moonlight, 0, false, 600, 600, 420, {0, 0}, false, score, "page_colours_moonlight_score_600.png",
         "moonlight: the score over the moon"},
        {moonlight, 0, false, 3000, 3000, 420, {0, 0}, false, score, "page_colours_moonlight_score_3000.png",
         "moonlight: the score over the moon"},
    };
    const char* const stage_names[STAGE_COUNT] = {"kanagawa", "moonlight", "redfuji", "night"};
    for (int st = 0; st < STAGE_COUNT; ++st)
        for (int64_t t : {600, 2000})
            frames.push_back({stagename(st), 2, false, t, t + 600, 300, {0, 20}, false, surfer,
                              std::string("page_colours_frog_") + stage_names[st] + "_" + std::to_string(t) + ".png",
                              std::string(stage_names[st]) + ": the frog"});
    for (const colour_frame& f : frames)
        if (!draw_colour_frame(gl, asset_dir, out_dir, f, page, err)) return false;
    sections.push_back(page);
    return true;
}

}  // namespace kw
