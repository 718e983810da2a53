// The small "quit?" panel that Escape opens on the title where the game can end itself (the
// desktop window): quit (saving first, as the window's close button does) or stay. Its objects
// come from assets/scenes/quit_panel.json and are built the first time it opens.
#include <string>

#include "controls/key_controls.h"
#include "core/general.h"
#include "core/scene_file.h"
#include "platform/runtime.h"
#include "sound/sound.h"

namespace kw {

namespace {

void set_text(const runtime& rt, obj_ref panel, const char* name, const std::string& text) {
    if (obj_ref o = find_below(rt, panel, name))
        if (o->label) o->label->set_text(text);
}

}  // namespace

void key_controls::open_quit_panel() {
    make_overlay();
    if (!quit_panel_) {
        std::string err;
        if (!build_play_objects(rt, rt.asset_dir + "/scenes/quit_panel.json", overlay_, err)) {
            rt.log.write("quit panel: " + err);
            return;
        }
        quit_panel_ = rt.objects.find_child(overlay_, "quit_panel");
        if (!quit_panel_) return;
        rt.objects.set_parent(ring_, overlay_);  // the ring is drawn over the panel, last
        rt.ui.set_handler("push_quit_yes", overlay_, [this](int) {
            if (!quit_open_) return;
            general1->data_save();
            rt.device.quit_requested = true;
        });
        auto stay = [this](int) {
            if (quit_open_) close_quit_panel();
        };
        rt.ui.set_handler("push_quit_no", overlay_, stay);
        rt.ui.set_handler("push_quit_outside", overlay_, stay);
    }
    // the texts follow the language of the moment
    const general& g = *general1;
    set_text(rt, quit_panel_, "question",
             g.string_localize("ゲームを終了しますか？", "Quit the game?", "要結束遊戲嗎？", "要退出游戏吗？",
                               "게임을 종료할까요?", "Quitter le jeu ?"));
    set_text(rt, quit_panel_, "yes_text", g.string_localize("終了", "Quit", "結束", "退出", "종료", "Quitter"));
    set_text(rt, quit_panel_, "no_text", g.string_localize("もどる", "Stay", "返回", "返回", "계속", "Rester"));
    quit_panel_->active = true;
    quit_open_ = true;
    ring_shown_ = true;
    focus_ = {};
    if (sound1) sound1->PlaySound(se_name::BTN2);
    show_ring();
}

void key_controls::close_quit_panel() {
    if (game_object* p = quit_panel_.get()) p->active = false;
    quit_open_ = false;
    focus_ = {};
    if (sound1) sound1->PlaySound(se_name::BTN2);
    if (ring_shown_) show_ring();
}

}  // namespace kw
