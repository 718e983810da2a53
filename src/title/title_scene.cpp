// The title scene's objects as data: assets/scenes/title.json lays out the sky ("root", the
// clouds' parent), the title camera and the menu canvas with the carousel cards, the selectors,
// the caption and the how-to pages, in the same format as the play scene ("canvas", "button"
// and "ruby" keys). The pictures themselves are given by name in the controller.
#include <string>

#include "core/ruby_text.h"
#include "core/scene_file.h"
#include "platform/runtime.h"
#include "title/title.h"

namespace kw {

void build_title_scene(runtime& rt, obj_ref scene_root, const root_controllers& c) {
    build_scene_frame(rt, scene_root, "title.json", "title", "camera_title", "canvas_title");
    // the settings seal and its panel, over everything else of the menu canvas
    {
        std::string err;
        if (!build_play_objects(rt, rt.asset_dir + "/scenes/settings_panel.json",
                                rt.objects.find_child(scene_root, "canvas_title"), err))
            rt.log.write("title scene: " + err + ": the title goes on without its settings panel");
    }

    obj_ref tc = rt.objects.create("title_controler", scene_root);
    title* t = rt.objects.add_component<title>(tc, rt, c);
    auto find = [&](std::string_view name) { return find_below(rt, scene_root, name); };
    t->root = rt.objects.find_child(scene_root, "root");
    t->camera_title = rt.objects.find_child(scene_root, "camera_title");
    t->canvas1 = rt.objects.find_child(scene_root, "canvas_title");
    t->logo = find("logo");
    t->scroll_root = find("scroll_root");
    t->img_se = find("img_se");
    t->img_bgm = find("img_bgm");
    t->pic1 = find("pic1");
    t->pic2 = find("pic2");
    t->pic4 = find("pic4");
    t->pic5 = find("pic5");
    t->pic6 = find("pic6");
    t->pic7 = find("pic7");
    t->pic8 = find("pic8");
    t->pic_text = find("pic_text");
    t->cha_img = find("cha_img");
    t->btn_howto = find("btn_howto");
    t->eff_howto = find("eff_howto");
    t->img_sc1 = find("img_sc1");
    t->img_sc2 = find("img_sc2");
    t->howto1 = find("howto1");
    t->howto2 = find("howto2");
    t->howto3 = find("howto3");
    t->howto4 = find("howto4");
    t->howto_cont1 = find("howto_cont1");
    t->howto_cont2 = find("howto_cont2");
    for (int k = 0; k < 15; ++k) t->howto_txt[k] = find("howto_txt" + std::to_string(k + 1));
    t->meadal_kanagawa = find("meadal_kanagawa");
    t->meadal_moon = find("meadal_moon");
    t->meadal_redfuji = find("meadal_redfuji");
    t->meadal_dannoura = find("meadal_dannoura");
    t->img_touch = find("img_touch");
    t->btn_mail = find("btn_mail");
    t->btn_link = find("btn_link");
    if (game_object* p = t->pic_text.get()) t->pic_text_ruby = p->get_component<ruby_text>();
}

}  // namespace kw
