// The stages' inks as they are drawn: the ghost fires in their own blue-green under the tint the
// rules give them, and the moonlight score on a cartouche as wide as its figure.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/skeleton.h"
#include "platform/sprite.h"
#include "scoring/run_scoring.h"
#include "tests/run_fixture.h"

namespace kw {
namespace {

// The rules tint every ghost fire (0.2, 0.6, 0.8); multiplied into the art that made them sky
// blue. Under that tint each of the fire's parts must show the art's own ink.
TEST(stage_inks, ghost_fires_show_their_own_ink_under_the_rules_tint) {
    test::one_wave_field f(night);
    ASSERT_TRUE(f.ok() && f.ready()) << f.t.err;
    const int n = f.form(npctype::FIRE);
    ASSERT_GE(n, 0);
    f.tick(12);  // past its fade-in
    ASSERT_EQ(f.c(n).type, npctype::FIRE);
    obj_ref gauge = f.pc->scoring.fire_gauge;
    ASSERT_TRUE(gauge && gauge->skeleton);
    for (const game_object* g : {&f.obj(n), gauge.get()}) {
        ASSERT_TRUE(g->skeleton);
        const skeleton_player& sp = *g->skeleton;
        EXPECT_FLOAT_EQ(sp.tint.r, 0.2f);  // the rules' tint stands
        int drawn = 0;
        for (size_t i = 0; i < sp.slot_count(); ++i) {
            const skeleton_slot_draw d = sp.slot_draw(i);
            // the loose tongue above the flame flickers out and back by its animation
            if (!d.image || d.image->name == "fire_wisp") continue;
            ++drawn;
            EXPECT_NEAR(d.color.r, 1, 1e-4f) << d.image->name;
            EXPECT_NEAR(d.color.g, 1, 1e-4f) << d.image->name;
            EXPECT_NEAR(d.color.b, 1, 1e-4f) << d.image->name;
            EXPECT_NEAR(d.color.a, 1, 1e-4f) << d.image->name;  // flat ink, not see-through
        }
        EXPECT_GE(drawn, 2);
    }
}

// The score's figure and its cartouche: the plate reaches past the outer digits on both sides
// whatever the figure's length, and sits behind it.
TEST(stage_inks, the_moonlight_score_sits_on_a_cartouche_as_wide_as_its_figure) {
    test::run_field f(moonlight);
    ASSERT_TRUE(f.ok()) << f.t.err;
    obj_ref plate = f.pc->scoring.score_plate;
    ASSERT_TRUE(plate && plate->renderer.enabled && plate->renderer.image);
    ASSERT_GT(plate->renderer.image->size.x, 0);
    for (int total : {0, 7, 42, 999, 9999}) {
        SCOPED_TRACE(total);
        f.pd().score[SCORE_TOTAL] = total;
        for (int k = 0; k < 400 && f.pc->scoring.scdisp != total; ++k) {
            ++f.pd().cnt;
            f.pc->scoring.score_disp();
        }
        ASSERT_EQ(f.pc->scoring.scdisp, total);
        float reach = 0;
        int digits = 0;
        for (int i = 0; i < 4; ++i) {
            obj_ref d = f.t.rt->objects.find_child(f.pc->scoring.pf_score, "num" + std::to_string(i));
            if (!d || !d->active || !d->renderer.image) continue;
            ++digits;
            reach = std::max(reach, std::abs(d->local_position.x) + d->renderer.image->size.x * 0.5f);
            EXPECT_GE(d->renderer.sorting_order, plate->renderer.sorting_order);
            EXPECT_LT(d->local_position.z, plate->local_position.z);  // nearer the camera
        }
        EXPECT_EQ(digits, total < 10 ? 1 : total < 100 ? 2 : total < 1000 ? 3 : 4);
        const float half = plate->renderer.image->size.x * plate->local_scale.x * 0.5f;
        EXPECT_GE(half, reach + 4);
        EXPECT_LE(half, reach + 40);  // not a long empty band beside a short figure
    }
}

TEST(stage_inks, only_moonlight_puts_its_score_on_a_cartouche) {
    for (stagename st : {kanagawa, redfuji, night}) {
        test::run_field f(st);
        ASSERT_TRUE(f.ok()) << f.t.err;
        EXPECT_FALSE(f.pc->scoring.score_plate) << static_cast<int>(st);
    }
}

}  // namespace
}  // namespace kw
