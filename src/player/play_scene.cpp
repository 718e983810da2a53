// The play scene's objects as data: assets/scenes/play.json describes the play field's fixed
// pictures, the play camera and the interface canvas with its buttons, panels and labels in the
// scene file format (core/scene_file.h); the scene's controllers are made here and handed their
// objects.
#include "core/scene_file.h"
#include "platform/runtime.h"
#include "player/play_cont.h"
#include "waves/stage_data.h"
#include "waves/wave_controler.h"

namespace kw {

void build_play_scene(runtime& rt, obj_ref scene_root, const root_controllers& c) {
    build_scene_frame(rt, scene_root, "play.json", "play", "camera_play", "canvas_play");

    obj_ref pc = rt.objects.create("play_controler", scene_root);
    // in this order, so that the run's teardown finds the wave field still there where the
    // components go first to last
    play_cont* run = rt.objects.add_component<play_cont>(pc, rt);
    wave_controler* waves = rt.objects.add_component<wave_controler>(pc, rt);
    stage_data* stages = rt.objects.add_component<stage_data>(pc);

    auto find = [&](const char* name) { return find_below(rt, scene_root, name); };
    run->root = rt.objects.find_child(scene_root, "root");
    run->camera_play = rt.objects.find_child(scene_root, "camera_play");
    run->canvas_play = rt.objects.find_child(scene_root, "canvas_play");
    run->back_img = find("back_img");
    run->wave_mask = find("wave_mask");
    run->tutorial_mask = find("tutorial_mask");
    run->btn_pause_on = find("btn_pause_on");
    run->btn_pause_off = find("btn_pause_off");
    run->panel_quit = find("panel_quit");
    run->btn_quit = find("btn_quit");
    run->pause_text = find("pause_text");
    run->btn_ok = find("btn_ok");
    run->btn_share = find("btn_share");
    run->text_newrecord = find("text_newrecord");
    run->tutorial_text = find("tutorial_text");
    run->pf_ad_myapp = find("pf_ad_myapp");
    run->btn_ad_myapp = find("btn_ad_myapp");
    run->btn_retry = find("btn_retry");
    run->lesson_skip = find("lesson_skip");
    run->gentle_mark = find("gentle_mark");
    run->btn_watch = find("btn_watch");
    run->btn_send = find("btn_send");
    run->replay_seal = find("replay_seal");

    waves->root = run->root;
    run->created(c, waves);
    waves->created(c, *stages, run->scoring);
}

}  // namespace kw
