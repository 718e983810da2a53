// Root scene assembly and the registry of the title and play scenes.
#include "loop/app.h"

#include <nlohmann/json.hpp>

#include "controls/key_controls.h"
#include "core/general.h"
#include "core/notice.h"
#include "core/prefs.h"
#include "core/root_controllers.h"
#include "effects/anim_cont.h"
#include "loop/main_cont.h"
#include "platform/file_read.h"
#include "player/play_cont.h"
#include "replay/replay.h"
#include "sound/sound.h"
#include "title/title.h"

namespace kw {

namespace {

struct root_values {
    float wave_width = 0;
    int divison = 0;
};

bool read_root_scene(const std::string& path, root_values& v, std::string& err) {
    std::string text;
    if (!read_whole_file(path, text)) {
        err = path + ": cannot be opened";
        return false;
    }
    try {
        auto j = nlohmann::json::parse(text);
        if (!j.contains("WAVE_WIDTH") || !j["WAVE_WIDTH"].is_number() || !(j["WAVE_WIDTH"].get<float>() > 0)) {
            err = path + ": \"WAVE_WIDTH\" must be a positive number";
            return false;
        }
        if (!j.contains("DIVISON") || !j["DIVISON"].is_number_integer() || j["DIVISON"].get<int>() < 12 ||
            j["DIVISON"].get<int>() > 256) {
            err = path + ": \"DIVISON\" must be an integer from 12 to 256";
            return false;
        }
        v.wave_width = j["WAVE_WIDTH"].get<float>();
        v.divison = j["DIVISON"].get<int>();
    } catch (const nlohmann::json::exception& e) {
        err = path + ": " + e.what();
        return false;
    }
    return true;
}

// The scenes loaded on top of the root scene; their controllers are handed the root's.
void register_game_scenes(runtime& rt, const root_controllers& c) {
    rt.scenes.register_scene("title", [c](runtime& r, obj_ref scene_root) { build_title_scene(r, scene_root, c); });
    rt.scenes.register_scene("play", [c](runtime& r, obj_ref scene_root) { build_play_scene(r, scene_root, c); });
}

}  // namespace

bool start_app(runtime& rt, const std::string& asset_dir, app& out, std::string& err, const app_hook& before_sound) {
    if (!rt.load_assets(asset_dir, err)) return false;
    root_values rv;
    if (!read_root_scene(asset_dir + "/scenes/root.json", rv, err)) return false;

    out.rt = &rt;
    // room for the busiest run (waves, creatures, effects, interface) without growing mid-run
    rt.objects.reserve(4096);
    out.main_controler = rt.objects.create("main_controler");
    obj_ref cam = rt.objects.create("Main Camera");
    (void)cam;
    // full-screen white above everything: a stretched dummy sprite
    obj_ref mask = rt.objects.create("mask_fade");
    if (game_object* m = mask.get()) {
        m->renderer.enabled = true;
        m->renderer.image = rt.sprites.resource("image/dummy");
        m->renderer.sorting_order = 32000;
        m->local_position = {0, 0, -500};
        m->local_scale = {2000, 4000, 1};
        m->active = false;
    }

    out.gen = rt.objects.add_component<general>(out.main_controler, rt, rv.wave_width, rv.divison);
    // after general: its settings.json may replace the device's language, which an empty
    // language preference then stands for
    out.prefs = rt.objects.add_component<prefs_store>(out.main_controler, rt);
    out.main = rt.objects.add_component<main_cont>(out.main_controler, rt);
    out.anim = rt.objects.add_component<anim_cont>(out.main_controler, rt);
    out.snd = rt.objects.add_component<sound>(out.main_controler, rt);
    // shows what the record's store had to say at start-up (a restored record, say) on the title
    rt.objects.add_component<notice_board>(out.main_controler, rt);
    out.replays = rt.objects.add_component<replay_desk>(out.main_controler, rt);
    out.replays->setup(*out.gen, out.prefs, out.anim);
    out.main->replays1 = out.replays;
    register_game_scenes(rt, root_controllers{out.main_controler, out.gen, out.snd, out.anim, out.prefs, out.replays});

    out.main->created(*out.gen, *out.anim, mask);
    out.anim->setup(*out.gen, out.main_controler);
    // the frontend's clip provider (the synthesizer) goes in before the sound controller loads
    if (before_sound && !before_sound(out, err)) return false;
    out.snd->setup(*out.gen);
    out.keys = rt.objects.add_component<key_controls>(out.main_controler, rt);
    out.keys->setup(*out.gen, *out.snd, out.prefs);
    out.main->controls1 = out.keys;
    return true;
}

void send_background(runtime& rt, bool paused) {
    // copy: a handler may change the list
    std::vector<behaviour*> list(rt.objects.behaviours().begin(), rt.objects.behaviours().end());
    for (behaviour* b : list) b->on_background(paused);
}

}  // namespace kw
