// The surfer drawn inside the picture at the side limits on every screen shape, every surfer,
// riding at both sides; the rules keep the surfer where it is. And the small pieces of geometry
// that keep it there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/skeleton.h"
#include "platform/sprite.h"
#include "player/figure_frame.h"
#include "tests/run_fixture.h"

namespace kw {
namespace {

TEST(figure_frame, inside_shift_pushes_back_only_what_sticks_out) {
    struct shift_case {
        const char* name;
        float x;
        figure_reach r;
        float want;
    };
    // a picture 640 wide (half 320) with a margin of 5: room from -315 to 315
    const shift_case cases[] = {
        {"in the middle", 0, {80, 80}, 0},
        {"touching the right of the room", 235, {70, 80}, 0},
        {"past the right edge", 320, {70, 80}, -85},
        {"past the left edge", -320, {90, 60}, 95},
        {"a lopsided figure by its long side", 300, {100, 10}, 0},
        {"wider than the room: centred", 100, {400, 400}, -100},
        {"wider and lopsided: its middle on the centre", 0, {500, 300}, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(inside_shift(c.x, c.r, 320, 5), c.want, 1e-3f);
    }
}

TEST(figure_frame, surface_height_between_points_and_past_the_ends) {
    const Vector2 pts[] = {{-100, 10}, {0, 30}, {0, 50}, {100, -10}};
    struct at_case {
        float x, want;
    };
    const at_case cases[] = {{-200, 10}, {-100, 10}, {-50, 20}, {0, 30}, {50, 20}, {100, -10}, {400, -10}};
    for (const auto& c : cases) EXPECT_NEAR(surface_height_at(pts, 4, c.x), c.want, 1e-4f) << c.x;
    EXPECT_EQ(surface_height_at(pts, 0, 5), 0);
}

// The drawn figure's horizontal extent in the play field, from the object's own world matrix and
// the pose its skeleton holds: the picture as the renderer would place it.
struct extent {
    float lo = 1e9f, hi = -1e9f;
};
extent drawn_extent(const runtime& rt, obj_ref figure) {
    extent e;
    const game_object& g = *figure.get();
    const mat4 m = rt.objects.world_matrix(figure);
    const skeleton_player& sp = *g.skeleton;
    for (size_t i = 0; i < sp.slot_count(); ++i) {
        const skeleton_slot_draw d = sp.slot_draw(i);
        if (!d.image || d.color.a <= 0) continue;
        const sprite& s = *d.image;
        const float xs[] = {(s.trim_x0 - s.pivot.x) * s.size.x, (s.trim_x1 - s.pivot.x) * s.size.x};
        const float ys[] = {(s.trim_y0 - s.pivot.y) * s.size.y, (s.trim_y1 - s.pivot.y) * s.size.y};
        for (float x : xs)
            for (float y : ys) {
                const Vector2 k = d.transform.apply({x, y});
                const Vector3 w = m.apply({k.x, k.y, 0});
                e.lo = std::min(e.lo, w.x);
                e.hi = std::max(e.hi, w.x);
            }
    }
    return e;
}

TEST(figure_frame, every_surfer_at_either_limit_is_drawn_inside_every_screen_shape) {
    struct shape {
        int w, h;
    };
    const shape shapes[] = {{1080, 1920}, {1080, 2400}, {1440, 1920}, {1536, 2048}, {1000, 1334}};
    constexpr float SLOPE_DEG = 12;
    int pushed_inside = 0;  // poses that would have been cut without the push
    for (const shape& sh : shapes) {
        test::run_field f(kanagawa, 0, sh.w, sh.h);
        ASSERT_TRUE(f.ok()) << f.t.err;
        const float half_w = f.t.rt->main_camera.half_height * static_cast<float>(sh.w) / static_cast<float>(sh.h);
        for (int ch = 0; ch < 5; ++ch) {
            f.gen().save1.character = ch;
            f.load(kanagawa);
            ASSERT_TRUE(f.ok());
            int slot = 0;
            while (slot < wave_controler::W_ALOT && !f.wc->waved[slot].active) ++slot;
            ASSERT_LT(slot, wave_controler::W_ALOT);
            f.only({slot});
            f.surface(slot, -100, SLOPE_DEG);
            const float limit = f.gen().PLAYER_LIMITX;
            for (float side : {-1.f, 1.f}) {
                SCOPED_TRACE(std::to_string(sh.w) + "x" + std::to_string(sh.h) + " surfer " + std::to_string(ch) +
                             (side < 0 ? " left" : " right"));
                const float x = side * limit;
                const float surf = -100 + std::tan(SLOPE_DEG * 0.017453292f) * x;
                f.surfer(player_status::ONWAVE, f.wc->waved[slot].num, {x, surf + 48, 0}, {}, SLOPE_DEG);
                game_object* p = f.pc->player_sprite.get();
                ASSERT_TRUE(p && p->skeleton);
                p->local_scale.x = side > 0 ? 150.f : (f.gen().ch_param[ch].flip_disp ? -150.f : 150.f);
                // through the riding animation's poses, the drawing following each
                for (int step = 0; step < 40; ++step) {
                    p->skeleton->update(0.05f);
                    f.pc->disp_player();
                    f.pc->disp_player();
                    const extent e = drawn_extent(*f.t.rt, f.pc->player_sprite);
                    ASSERT_LT(e.lo, e.hi);
                    EXPECT_GE(e.lo, -half_w) << "step " << step;
                    EXPECT_LE(e.hi, half_w) << "step " << step;
                    // where the figure fits as it stands it is not moved
                    const float shift = p->local_position.x - f.pd().ch_pos_sub.x - x;
                    if (e.lo - shift > 8 - half_w && e.hi - shift < half_w - 8) {
                        EXPECT_NEAR(shift, 0, 0.5f) << "step " << step;
                    } else {
                        ++pushed_inside;
                    }
                }
                // the rules' surfer is where it was; only the drawing moved, and only where it had to
                EXPECT_EQ(f.pd().ch_pos.x, x);
                EXPECT_NEAR(f.pd().ch_hit_pos.x, x, 60);
                // drawn on the wave under the drawn place: the same height over the surface
                const float dx = p->local_position.x - f.pd().ch_pos_sub.x;
                const float drawn_surf = -100 + std::tan(SLOPE_DEG * 0.017453292f) * dx;
                EXPECT_NEAR(p->local_position.y - f.pd().ch_pos_sub.y - drawn_surf, 48, 1.5f);
            }
            // back in the middle the figure is drawn where the surfer is
            f.surfer(player_status::ONWAVE, f.wc->waved[slot].num, {0, -100 + 48, 0}, {}, SLOPE_DEG);
            for (int step = 0; step < 60; ++step) f.pc->disp_player();
            game_object* p = f.pc->player_sprite.get();
            EXPECT_NEAR(p->local_position.x - f.pd().ch_pos_sub.x, 0, 0.5f);
            EXPECT_NEAR(p->local_position.y - f.pd().ch_pos_sub.y, -100 + 48, 0.5f);
        }
    }
    EXPECT_GT(pushed_inside, 0);  // the 9:16 and 4:3 shapes need it
}

}  // namespace
}  // namespace kw
