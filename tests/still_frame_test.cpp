// Frames only when the picture changes: the digest of a built frame and the rule that decides
// from it whether a frame is drawn. A paused run must stand still (the window and the page then
// spare every frame but one a second), a run in play must move every frame, and any change that
// reaches the screen (a place, a tint, a picture, a word, the camera, the sizes, a texture)
// must move the digest.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/gl/render_list.h"
#include "platform/gl/still_frame.h"
#include "platform/text.h"
#include "tests/run_fixture.h"

namespace kw {
namespace {

using test::run_field;

constexpr int FB_W = 1080, FB_H = 1920;

// The frame the renderer would hand to GL, built from the runtime as the frontends do.
struct frame_digest {
    baked_textures textures;
    render_list list;
    std::string err;
    bool ok = false;
    frame_digest() { ok = textures.load(std::string(KELPORA_BAKED_DIR) + "/atlas/sprites.json", err); }
    uint64_t of(const runtime& rt, int fb_w = FB_W, int fb_h = FB_H, uint64_t textures_changed = 0) {
        list.fit_view(rt.main_camera, fb_w, fb_h);
        list.build(rt, textures);
        return frame_signature(list, rt.main_camera, fb_w, fb_h, 0, 0, fb_w, fb_h, textures_changed);
    }
};

// A run in play moves every frame; paused, once the panel has slid in, it stands: the rule then
// draws one frame a second; the resume moves it again at once.
TEST(still_frame, a_paused_run_stands_still_and_a_run_in_play_moves) {
    run_field f(kanagawa);
    ASSERT_TRUE(f.ok()) << f.t.err;
    frame_digest d;
    ASSERT_TRUE(d.ok) << d.err;
    for (int i = 0; i < 90; ++i) f.t.frame();

    int moved = 0;
    uint64_t prev = d.of(*f.t.rt);
    for (int i = 0; i < 60; ++i) {
        f.t.frame();
        const uint64_t now = d.of(*f.t.rt);
        moved += now != prev;
        prev = now;
    }
    EXPECT_EQ(moved, 60) << "a frame of the run in play looked like the one before";

    ASSERT_TRUE(f.t.rt->ui.press("push_pause_on"));
    for (int i = 0; i < 150; ++i) f.t.frame();  // the panel's slide and the music's fade
    still_frame rule;
    int drawn = 0;
    const uint64_t paused = d.of(*f.t.rt);
    for (int i = 0; i < 180; ++i) {
        f.t.frame();
        const uint64_t now = d.of(*f.t.rt);
        EXPECT_EQ(now, paused) << "the paused picture changed at frame " << i;
        drawn += rule.should_draw(now, false);
    }
    EXPECT_EQ(drawn, 3) << "one frame a second of a standing picture";

    ASSERT_TRUE(f.t.rt->ui.press("push_pause_off"));
    f.t.frame();
    EXPECT_NE(d.of(*f.t.rt), paused) << "the resume must show at once";
}

// Every kind of change that reaches the screen moves the digest of the paused frame, and undoing
// it brings the same digest back (the digest reads the picture, nothing else).
TEST(still_frame, every_change_on_the_screen_moves_the_digest) {
    run_field f(redfuji);
    ASSERT_TRUE(f.ok()) << f.t.err;
    frame_digest d;
    ASSERT_TRUE(d.ok) << d.err;
    for (int i = 0; i < 60; ++i) f.t.frame();
    ASSERT_TRUE(f.t.rt->ui.press("push_pause_on"));
    for (int i = 0; i < 150; ++i) f.t.frame();
    runtime& rt = *f.t.rt;
    game_object* seal_p = rt.objects.find_child(f.pc->btn_pause_off, "button").get();
    ASSERT_NE(seal_p, nullptr);
    game_object& seal = *seal_p;  // the resume seal: a picture on the interface
    ASSERT_TRUE(seal.image.enabled);
    game_object& back = *f.pc->back_img.get();  // the sky behind the sea: a play-field sprite
    ASSERT_TRUE(back.renderer.enabled);
    game_object& words = *f.pc->pause_text.get();
    ASSERT_TRUE(words.label);
    const sprite* other = rt.sprites.in_sheet("image/kelpora_image1", "btn_ok");
    ASSERT_NE(other, nullptr);

    struct change_case {
        const char* what;
        std::function<void()> make, undo;
        int fb_w = FB_W, fb_h = FB_H;
        uint64_t textures = 0;
    };
    const Vector3 at = seal.local_position;
    const Color tint = seal.image.color;
    const sprite* image = seal.image.image;
    const Color sky_tint = back.renderer.color;
    const std::string text = words.label->text;
    const Color sky = rt.main_camera.background;
    const Vector3 eye = rt.main_camera.position;
    const float half = rt.main_camera.half_height;
    auto none = [] {};
    const change_case cases[] = {
        {"the seal moved a tenth of a unit", [&] { seal.local_position.x += 0.1f; },
         [&] { seal.local_position = at; }},
        {"the seal a little more see-through", [&] { seal.image.color.a *= 0.9f; },
         [&] { seal.image.color = tint; }},
        {"the seal showing another picture", [&] { seal.image.image = other; }, [&] { seal.image.image = image; }},
        {"the seal hidden", [&] { seal.active = false; }, [&] { seal.active = true; }},
        {"the sky mirrored", [&] { back.renderer.flip_x = !back.renderer.flip_x; },
         [&] { back.renderer.flip_x = !back.renderer.flip_x; }},
        {"the sky a shade darker", [&] { back.renderer.color.g *= 0.95f; }, [&] { back.renderer.color = sky_tint; }},
        {"the panel's words changed", [&] { words.label->set_text(text + "!"); }, [&] { words.label->set_text(text); }},
        {"the sky's colour", [&] { rt.main_camera.background.b += 0.02f; },
         [&] { rt.main_camera.background = sky; }},
        {"the camera moved", [&] { rt.main_camera.position.y += 1; }, [&] { rt.main_camera.position = eye; }},
        {"the camera zoomed", [&] { rt.main_camera.half_height += 1; }, [&] { rt.main_camera.half_height = half; }},
        {"the window resized", none, none, FB_W + 2, FB_H},
        {"a texture uploaded", none, none, FB_W, FB_H, 1},
    };
    const uint64_t still = d.of(rt);
    ASSERT_EQ(d.of(rt), still);
    for (const change_case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        // text labels lay out their glyphs in the frame's update
        rt.text.update_labels(rt.objects, rt.device.lang);
        EXPECT_NE(d.of(rt, c.fb_w, c.fb_h, c.textures), still);
        c.undo();
        rt.text.update_labels(rt.objects, rt.device.lang);
        EXPECT_EQ(d.of(rt), still);
    }
}

// The rule over a sequence of frames: D draws, . spares.
TEST(still_frame, draws_what_changed_what_is_forced_and_once_a_second) {
    struct frame {
        uint64_t digest;
        bool forced;
    };
    struct rule_case {
        const char* what;
        std::vector<frame> frames;
        std::string expect;
        bool forget_after_first = false;
    };
    auto same = [](int n, uint64_t d) { return std::vector<frame>(static_cast<size_t>(n), frame{d, false}); };
    std::vector<frame> long_still = same(130, 7);
    std::string long_expect = "D" + std::string(59, '.') + "D" + std::string(59, '.') + "D" + std::string(9, '.');
    const rule_case cases[] = {
        {"the first frame is drawn, a standing one spared", same(4, 7), "D..."},
        {"a change is drawn, and so is the change back", {{1, false}, {2, false}, {2, false}, {1, false}}, "DD.D"},
        {"forced frames are drawn though nothing moved", {{5, false}, {5, true}, {5, false}, {5, true}}, "DD.D"},
        {"a standing picture is drawn again once a second", long_still, long_expect},
        {"a forgotten screen is drawn again", same(3, 9), "DD.", true},
    };
    for (const rule_case& c : cases) {
        SCOPED_TRACE(c.what);
        still_frame rule;
        std::string got;
        for (size_t i = 0; i < c.frames.size(); ++i) {
            got += rule.should_draw(c.frames[i].digest, c.frames[i].forced) ? 'D' : '.';
            if (i == 0 && c.forget_after_first) rule.forget();
        }
        EXPECT_EQ(got, c.expect);
        EXPECT_EQ(rule.drawn() + rule.spared(), static_cast<int64_t>(c.frames.size()));
    }
}

}  // namespace
}  // namespace kw
