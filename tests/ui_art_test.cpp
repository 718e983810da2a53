// The interface's pictures as the game uses them: the title's cards, pages and hints have the
// sizes the title screen lays its labels and buttons out for; the play scene's buttons take taps
// over at least the area they always had and call the handler they always called; every
// picture of the play interface is baked; the result boards carry their counters, medal and
// new-record plate on the paper; the cross-promotion previews stay inside the panel's window
// and loop without a jump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/scene_file.h"
#include "platform/gl/render_list.h"
#include "platform/ui_input.h"
#include "tests/run_fixture.h"

namespace kw {
namespace {

using test::run_field;

constexpr const char* SHEET1 = "image/kelpora_image1";

// ---- sizes the title screen is laid out for -----------------------------------------------------

TEST(interface_art, title_pictures_have_the_sizes_the_title_is_laid_out_for) {
    test::test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    struct picture {
        bool in_sheet;  // sheet 1, else a sprite resource
        const char* name;
        float w, h;
    };
    const picture pictures[] = {
        {false, "image/title_pic_dev", 360, 480},      {false, "image/title_pic_settings", 360, 480},
        {false, "image/title_pic_player", 360, 480},   {false, "image/title_pic_kanagawa", 360, 480},
        {false, "image/title_pic_moonlight", 360, 480}, {false, "image/title_pic_redfuji", 360, 480},
        {false, "image/title_pic_night", 360, 480},    {false, "image/howto_page1", 600, 900},
        {false, "image/howto_page2", 600, 900},        {false, "image/howto_page3", 600, 900},
        {false, "image/howto_page4", 600, 900},        {false, "image/howto_page_cont1", 600, 900},
        {false, "image/howto_page_cont2", 600, 900},   {true, "btn_howto", 112, 80},
        {true, "eff_howto", 128, 128},                 {true, "sc_mark", 64, 96},
        {true, "img_touch", 96, 96},                   {true, "btn_mail", 112, 80},
        {true, "btn_link", 112, 80},
    };
    for (const picture& p : pictures) {
        SCOPED_TRACE(p.name);
        const sprite* s = p.in_sheet ? t.rt->sprites.in_sheet(SHEET1, p.name) : t.rt->sprites.resource(p.name);
        ASSERT_NE(s, nullptr) << "not in the sprite manifest";
        EXPECT_GE(s->texture, 0) << "registered but not baked: no drawing of that name";
        EXPECT_FLOAT_EQ(s->size.x, p.w);
        EXPECT_FLOAT_EQ(s->size.y, p.h);
        EXPECT_FLOAT_EQ(s->pivot.x, 0.5f) << "laid out about its centre";
        EXPECT_FLOAT_EQ(s->pivot.y, 0.5f);
    }
}

// ---- the play scene's buttons --------------------------------------------------------------------

TEST(interface_art, play_buttons_take_taps_over_their_whole_old_area) {
    run_field f(redfuji);
    ASSERT_TRUE(f.ok()) << f.t.err;
    runtime& rt = *f.t.rt;
    play_cont& pc = *f.pc;
    auto show_only = [&](obj_ref group) {
        for (obj_ref o : {pc.btn_pause_on, pc.btn_pause_off, pc.panel_quit, pc.btn_ok, pc.btn_share, pc.btn_ad_myapp})
            if (game_object* g = o.get()) g->active = o == group;
        if (game_object* g = group.get()) g->active = true;
    };
    // the panel at rest where the pause brings it, the promotion button where the result puts it
    pc.panel_quit->local_position = {0, f.gen().panel_quit_pos.y, 0};
    pc.btn_ad_myapp->local_position = {-210, -420, 0};
    struct area {
        const char* what;
        obj_ref group;
        const char* handler;
        float w, h;  // the smallest the touch area may be, around the button's position
    };
    const area areas[] = {
        {"pause", pc.btn_pause_on, "push_pause_on", 76, 76},
        {"resume", pc.btn_pause_off, "push_pause_off", 76, 76},
        {"quit", pc.panel_quit, "push_quit", 280, 64},
        {"ok", pc.btn_ok, "push_ok", 160, 84},
        {"share", pc.btn_share, "push_share", 112, 80},
        {"promotion", pc.btn_ad_myapp, "push_myapp", 204, 164},
    };
    ui_input input;
    for (const area& a : areas) {
        SCOPED_TRACE(a.what);
        show_only(a.group);
        obj_ref b = button_of(rt, a.group);
        ASSERT_TRUE(b) << "no button in the group";
        EXPECT_EQ(b->get_component<ui_button>()->handler, a.handler);
        const Vector3 c = rt.objects.world_position(b);
        const float hx = a.w * 0.5f - 0.5f, hy = a.h * 0.5f - 0.5f;
        for (Vector2 d : {Vector2{0, 0}, Vector2{-hx, -hy}, Vector2{hx, -hy}, Vector2{-hx, hy}, Vector2{hx, hy}})
            EXPECT_EQ(input.button_at(rt, {c.x + d.x, c.y + d.y}), b) << "a tap at (" << d.x << ", " << d.y << ") misses";
    }
}

// ---- every picture baked ------------------------------------------------------------------------------

// Every sprite an object of the subtree shows, with where it is, for the checks below.
void each_picture(const runtime& rt, obj_ref top, const std::function<void(const std::string&, const sprite*)>& fn) {
    std::function<void(obj_ref, std::string)> walk = [&](obj_ref o, std::string at) {
        at += "/" + o->name;
        if (o->renderer.enabled) fn(at + " (sprite)", o->renderer.image);
        if (o->image.enabled) fn(at + " (image)", o->image.image);
        if (o->skeleton)
            for (size_t i = 0; i < o->skeleton->slot_count(); ++i)
                if (const sprite* s = o->skeleton->slot_draw(i).image) fn(at + " (slot " + std::to_string(i) + ")", s);
        rt.objects.for_each_child(o, [&](obj_ref c) { walk(c, at); });
    };
    walk(top, "");
}

TEST(interface_art, every_picture_of_the_play_interface_is_baked) {
    run_field f(kanagawa);
    ASSERT_TRUE(f.ok()) << f.t.err;
    runtime& rt = *f.t.rt;
    std::vector<obj_ref> tops = {f.pc->canvas_play, f.pc->tutorial_mask};
    for (const char* name : {"pf_result1", "pf_result2", "pf_result3", "pf_result4", "pf_ad_plumo", "pf_ad_verto"}) {
        obj_ref o = rt.templates.instantiate(rt.objects, name, f.pc->root, &rt.log);
        ASSERT_TRUE(o) << name;
        if (obj_ref c = rt.objects.find_child(o, "newrecord")) c->active = true;
        tops.push_back(o);
    }
    int pictures = 0;
    for (obj_ref top : tops) {
        ASSERT_TRUE(top);
        each_picture(rt, top, [&](const std::string& at, const sprite* s) {
            // the medal's sprite is the result's to set
            if (s && s->name == "dummy_clear") return;
            ASSERT_NE(s, nullptr) << at << " shows nothing";
            EXPECT_GE(s->texture, 0) << at << ": \"" << s->name << "\" has no drawing";
            EXPECT_GT(s->size.x * s->size.y, 0) << at;
            ++pictures;
        });
    }
    EXPECT_GT(pictures, 0);
}

// ---- the result boards ----------------------------------------------------------------------------------

struct rect {
    float x0, y0, x1, y1;
    bool holds(float x, float y, float hw = 0, float hh = 0) const {
        return x - hw >= x0 && x + hw <= x1 && y - hh >= y0 && y + hh <= y1;
    }
};

// The rectangle a sprite renderer covers, in its parent's space (no rotation).
rect covered(const game_object& g) {
    const sprite& s = *g.renderer.image;
    const float w = s.size.x * g.local_scale.x, h = s.size.y * g.local_scale.y;
    const float x0 = g.local_position.x - s.pivot.x * w, y0 = g.local_position.y - s.pivot.y * h;
    return {x0, y0, x0 + w, y0 + h};
}

TEST(interface_art, result_boards_carry_their_counters_medal_and_new_record_plate) {
    for (stagename st : {kanagawa, moonlight, redfuji, night}) {
        SCOPED_TRACE(static_cast<int>(st));
        run_field f(st);
        ASSERT_TRUE(f.ok()) << f.t.err;
        runtime& rt = *f.t.rt;
        f.pd().flg_new_record = true;
        f.pc->scoring.result_disp();
        obj_ref board = f.pc->scoring.result_board;
        ASSERT_TRUE(board);
        obj_ref frame = rt.objects.find_child(board, "frame");
        ASSERT_TRUE(frame && frame->renderer.image);
        // the paper inside the key line and the vermilion rule: 24 units in from the drawing's edge
        rect r = covered(*frame.get());
        rect paper{r.x0 + 24, r.y0 + 24, r.x1 - 24, r.y1 - 24};
        int rows = 0;
        for (const effect& e : f.t.anim().effdata) {
            if (e.type != efftype::POINT_RESULT) continue;
            ++rows;
            // a figure of up to four brush digits at scale 0.6: 72-unit pitch, 96 tall
            const Vector3 p = e.obj->local_position;
            EXPECT_TRUE(paper.holds(p.x, p.y, 2 * 72 * 0.6f, 96 * 0.6f * 0.5f)) << "figure at " << p.x << ", " << p.y;
            obj_ref cap = rt.objects.find_child(board, "caption" + std::to_string(rows - 1));
            ASSERT_TRUE(cap && cap->label);
            const Vector3 c = cap->local_position;
            EXPECT_TRUE(paper.holds(c.x, c.y, 110, 30)) << "caption at " << c.x << ", " << c.y;
        }
        EXPECT_GE(rows, 2);
        obj_ref medal = rt.objects.find_child(board, "medal");
        ASSERT_TRUE(medal);
        // the 128-unit seal lies on the board (its cartouche may break the rule)
        EXPECT_TRUE(r.holds(medal->local_position.x, medal->local_position.y, 64, 64));
        // the plate under the new-record caption shows with the board's mark and sits where the
        // canvas shows the caption (the play camera never moves, so canvas and field agree)
        obj_ref mark = rt.objects.find_child(board, "newrecord");
        ASSERT_TRUE(mark);
        EXPECT_TRUE(rt.objects.active_in_hierarchy(mark));
        obj_ref plate = rt.objects.find_child(mark, "plate");
        ASSERT_TRUE(plate && plate->renderer.image);
        const Vector3 pw = rt.objects.world_position(plate), lw = rt.objects.world_position(f.pc->text_newrecord);
        EXPECT_NEAR(pw.x, lw.x, 0.01f);
        EXPECT_NEAR(pw.y, lw.y, 0.01f);
    }
}

// ---- the cross-promotion previews -------------------------------------------------------------------------

struct box {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
};

// What the preview draws, in the units of the panel it is laid on.
box drawn(const skeleton_player& p) {
    box b;
    for (size_t i = 0; i < p.slot_count(); ++i) {
        skeleton_slot_draw d = p.slot_draw(i);
        if (!d.image || d.color.a <= 0.02f) continue;
        const sprite& s = *d.image;
        const float xa = -s.pivot.x * s.size.x, xb = (1 - s.pivot.x) * s.size.x;
        const float ya = -s.pivot.y * s.size.y, yb = (1 - s.pivot.y) * s.size.y;
        for (Vector2 c : {Vector2{xa, ya}, Vector2{xb, ya}, Vector2{xa, yb}, Vector2{xb, yb}}) {
            Vector2 q = d.transform.apply(c);
            b.x0 = std::min(b.x0, q.x), b.x1 = std::max(b.x1, q.x);
            b.y0 = std::min(b.y0, q.y), b.y1 = std::max(b.y1, q.y);
        }
    }
    return b;
}

TEST(interface_art, promotion_previews_loop_inside_the_panel_window) {
    run_field f(kanagawa);
    ASSERT_TRUE(f.ok()) << f.t.err;
    runtime& rt = *f.t.rt;
    // the picture window of "ad_frame": 190 x 112 centred 19 above the panel's middle; the
    // renderer clips nothing, so a preview must keep inside it by itself
    const rect window{-95, 19 - 56, 95, 19 + 56};
    for (const char* name : {"pf_ad_plumo", "pf_ad_verto"}) {
        SCOPED_TRACE(name);
        obj_ref o = rt.templates.instantiate(rt.objects, name, f.pc->root, &rt.log);
        ASSERT_TRUE(o && o->skeleton);
        skeleton_player& p = *o->skeleton;
        ASSERT_TRUE(p.set_animation(0, "loop", true));
        const skeleton_animation* anim = p.data()->find_animation("loop");
        ASSERT_NE(anim, nullptr);
        const float length = anim->duration;
        ASSERT_GT(length, 0.5f);
        const box first = drawn(p);
        const int steps = static_cast<int>(std::lround(length * 60));
        for (int i = 0; i < steps; ++i) {
            const box b = drawn(p);
            EXPECT_TRUE(window.holds(b.x0, b.y0) && window.holds(b.x1, b.y1))
                << "at " << i << "/60 s it draws " << b.x0 << ".." << b.x1 << " x " << b.y0 << ".." << b.y1;
            p.update(1.0f / 60.0f);
        }
        // a whole loop later it draws as it began
        const box again = drawn(p);
        EXPECT_NEAR(again.x0, first.x0, 0.5f);
        EXPECT_NEAR(again.x1, first.x1, 0.5f);
        EXPECT_NEAR(again.y0, first.y0, 0.5f);
        EXPECT_NEAR(again.y1, first.y1, 0.5f);
    }
}

}  // namespace
}  // namespace kw

namespace kw {
namespace {

// The boards and every number figure are drawn over the play field whatever a creature's or an
// effect's depth, so no flying fish or spray ever crosses a score; the numbers lie over the board.
TEST(interface_art, boards_and_number_figures_lie_over_the_play_field) {
    test::test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    struct figure {
        const char* name;
        int lowest;  // the least sorting order any of its pictures and labels may have
    };
    const figure figures[] = {{"pf_number", FRONT_ORDER + 1}, {"pf_result1", FRONT_ORDER}, {"pf_result2", FRONT_ORDER},
                              {"pf_result3", FRONT_ORDER},    {"pf_result4", FRONT_ORDER}};
    for (const figure& f : figures) {
        SCOPED_TRACE(f.name);
        obj_ref o = t.rt->templates.instantiate(t.rt->objects, f.name, {}, &t.rt->log);
        ASSERT_TRUE(o.alive());
        int drawn = 0;
        std::function<void(obj_ref)> walk = [&](obj_ref r) {
            const game_object& g = *r.get();
            if (g.renderer.enabled) {
                ++drawn;
                EXPECT_GE(g.renderer.sorting_order, f.lowest) << g.name;
                EXPECT_LT(g.renderer.sorting_order, OVERLAY_ORDER) << g.name << ": under the interface";
            }
            if (g.label) {
                ++drawn;
                EXPECT_GT(g.label->sorting_order, FRONT_ORDER) << g.name << ": a caption over its board";
            }
            t.rt->objects.for_each_child(r, [&](obj_ref c) { walk(c); });
        };
        walk(o);
        EXPECT_GT(drawn, 0);
        t.rt->objects.destroy(o);
    }
}

}  // namespace
}  // namespace kw
