// The creatures', props' and effects' figures as the game shows them: every animation the game
// asks for plays, each drawing lies on its touch circle and has its intended size, loops come
// back to where they began, one-shot effects have gone by the tick the pool frees them, the
// archer's fan is shown exactly while it can be hit, and the combo gauge empties with the combo.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/runtime.h"

namespace kw {
namespace {

// The smallest touch radius of the five surfers (the frog): a figure's middle must lie within
// the catch circle for every one of them.
constexpr float SMALLEST_SURFER_RADIUS = 56;

struct drawn_box {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    bool any = false;
    float w() const { return x1 - x0; }
    float h() const { return y1 - y0; }
    Vector2 centre() const { return {(x0 + x1) * 0.5f, (y0 + y1) * 0.5f}; }
};

bool visible(const skeleton_slot_draw& d) {
    if (!d.image || d.image->size.x <= 0 || d.image->size.y <= 0) return false;
    if (d.color.a <= 0.02f) return false;
    return std::fabs(d.transform.a * d.transform.d - d.transform.b * d.transform.c) > 1e-10f;
}

// The box of everything the skeleton draws, in world units around its owner's position, for an
// owner scaled (sx, sy).
drawn_box box_of(const skeleton_player& p, float sx, float sy) {
    drawn_box b;
    for (size_t i = 0; i < p.slot_count(); ++i) {
        skeleton_slot_draw d = p.slot_draw(i);
        if (!visible(d)) continue;
        const sprite& s = *d.image;
        float xa = -s.pivot.x * s.size.x, xb = (1 - s.pivot.x) * s.size.x;
        float ya = -s.pivot.y * s.size.y, yb = (1 - s.pivot.y) * s.size.y;
        for (Vector2 c : {Vector2{xa, ya}, Vector2{xb, ya}, Vector2{xa, yb}, Vector2{xb, yb}}) {
            Vector2 q = d.transform.apply(c);
            float x = q.x * sx, y = q.y * sy;
            b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
            b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
            b.any = true;
        }
    }
    return b;
}

int visible_slots(const skeleton_player& p) {
    int n = 0;
    for (size_t i = 0; i < p.slot_count(); ++i) n += visible(p.slot_draw(i)) ? 1 : 0;
    return n;
}

// Advances the player by t seconds of animation in frame-sized steps, as the runtime would.
void advance(skeleton_player& p, float t) {
    const float step = 1.0f / 60.0f;
    while (t > 1e-6f) {
        float d = std::min(t, step);
        p.update(d);
        t -= d;
    }
}

class creature_figures : public ::testing::Test {
protected:
    static runtime* rt;
    static std::string err;
    static bool loaded;

    static void SetUpTestSuite() {
        rt = new runtime;
        loaded = rt->load_assets(KELPORA_ASSET_DIR, err);
    }
    static void TearDownTestSuite() {
        delete rt;
        rt = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(loaded) << err; }

    // A fresh copy of the template; its skeleton player or a failure.
    skeleton_player* make(const std::string& name, obj_ref* out = nullptr) {
        obj_ref o = rt->templates.instantiate(rt->objects, name, {}, &rt->log);
        EXPECT_TRUE(o) << name;
        if (!o) return nullptr;
        if (out) *out = o;
        EXPECT_NE(o->skeleton, nullptr) << name;
        return o->skeleton.get();
    }
    // Whether the build baked the drawings (sizes come from the bake); without it the sizes are 0.
    bool baked(const std::string& sheet_sprite) const {
        const sprite* s = rt->sprites.in_sheet("image/kelpora_image1", sheet_sprite);
        return s && s->size.x > 0;
    }
};
runtime* creature_figures::rt = nullptr;
std::string creature_figures::err;
bool creature_figures::loaded = false;

TEST_F(creature_figures, every_animation_the_game_names_plays) {
    struct named {
        const char* tpl;
        std::vector<const char*> animations;
    };
    const named all[] = {
        {"pf_fish", {"move1"}},
        {"pf_octopus", {"animation"}},
        {"pf_fan", {"open", "wait", "close"}},
        {"pf_oiwa", {"open", "wait"}},
        {"pf_azarashi", {"normal", "dive", "after_get"}},
        {"pf_heike", {"anim1", "anim2", "anim3", "anim4"}},
        {"pf_heike_woman", {"woman1", "woman2", "woman3"}},
        {"pf_fire", {"normal"}},
        {"pf_archo", {"mato_nashi", "mato_up", "main_wait", "after_hit"}},
        {"pf_wing", {"start_r", "start_l", "wait1", "wait2"}},
        {"pf_tsuru", {"normal"}},
        {"pf_combo", {"anim1"}},
        {"pf_chakusui", {"animation"}},
        {"pf_rock_sp", {"anim1"}},
        {"pf_fish_sp", {"anim1"}},
        {"pf_kaminari", {"anim1"}},
        {"pf_cloudblack", {"normal"}},
        {"pf_cloud_title", {"anim1"}},
    };
    for (const named& n : all) {
        SCOPED_TRACE(n.tpl);
        skeleton_player* p = make(n.tpl);
        ASSERT_NE(p, nullptr);
        for (const char* a : n.animations) {
            SCOPED_TRACE(a);
            const skeleton_animation* anim = p->data()->find_animation(a);
            ASSERT_NE(anim, nullptr);
            ASSERT_TRUE(p->set_animation(0, a, false));
            int shown = visible_slots(*p);
            for (float t = 0; t < anim->duration; t += 1.0f / 60.0f) {
                advance(*p, 1.0f / 60.0f);
                shown = std::max(shown, visible_slots(*p));
                for (size_t b = 0; b < p->data()->bones.size(); ++b) {
                    ASSERT_TRUE(std::isfinite(p->bone_transform(static_cast<int>(b)).tx));
                    ASSERT_TRUE(std::isfinite(p->bone_transform(static_cast<int>(b)).ty));
                }
            }
            EXPECT_TRUE(p->complete());
            if (baked("fish_body")) { EXPECT_GT(shown, 0) << "the animation never shows anything"; }
        }
    }
    skeleton_player* archer = make("pf_archo");
    ASSERT_NE(archer, nullptr);
    EXPECT_GE(archer->data()->find_bone("mato"), 0);
    EXPECT_TRUE(rt->log.recent().empty());
}

// Touch circles: centre offset from the creature's position and the radius added to the surfer's.
TEST_F(creature_figures, each_drawing_lies_on_its_touch_circle_at_its_size) {
    if (!baked("fish_body")) GTEST_SKIP() << "the drawings were not baked (rsvg-convert missing)";
    struct figure {
        const char* tpl;
        const char* animation;
        float time;
        float sx, sy;  // the scale the game gives it; 0: the template's own (the fire-stock gauge)
        float dx, dy, r;
        float lo, hi;  // the larger side of the drawing, world units
    };
    const figure all[] = {
        {"pf_fish", "move1", 0.2f, 100, 100, 0, 40, 24, 45, 80},
        {"pf_fan", "wait", 0.5f, 100, 100, 0, 48, 32, 85, 125},
        {"pf_oiwa", "wait", 0.3f, 100, 100, 0, 20, 32, 110, 160},
        // the seal's catch offset is not mirrored: it must sit on the seal either way it swims
        {"pf_azarashi", "normal", 0.3f, 80, 80, 24, 32, 32, 85, 130},
        {"pf_azarashi", "normal", 0.3f, -80, 80, 24, 32, 32, 85, 130},
        {"pf_azarashi", "dive", 0.1f, 80, 80, 24, 32, 32, 85, 130},
        {"pf_heike", "anim1", 0.4f, 100, 100, 0, 0, 44, 75, 125},
        {"pf_heike", "anim4", 0.4f, 100, 100, 0, 0, 44, 75, 140},
        {"pf_heike_woman", "woman1", 0.4f, -130, 130, 0, 0, 44, 100, 150},
        {"pf_heike_woman", "woman3", 0.4f, 130, 130, 0, 0, 44, 100, 150},
        {"pf_fire", "normal", 0.3f, 80, 80, 0, 0, 30, 40, 75},
        {"pf_fire", "normal", 0.3f, 0, 0, 0, 0, 30, 40, 75},
        {"pf_wing", "wait1", 0.6f, 100, 100, 0, -30, 40, 60, 110},
        {"pf_wing", "wait2", 0.2f, 100, 100, 0, -30, 30, 60, 110},
        {"pf_tsuru", "normal", 0.2f, 100, 100, 0, 0, 0, 160, 240},
    };
    for (const figure& f : all) {
        SCOPED_TRACE(std::string(f.tpl) + " " + f.animation + (f.sx < 0 ? " mirrored" : ""));
        obj_ref o;
        skeleton_player* p = make(f.tpl, &o);
        ASSERT_NE(p, nullptr);
        float sx = f.sx, sy = f.sy;
        if (sx == 0) sx = o->local_scale.x, sy = o->local_scale.y;
        ASSERT_TRUE(p->set_animation(0, f.animation, true));
        advance(*p, f.time);
        drawn_box b = box_of(*p, sx, sy);
        ASSERT_TRUE(b.any);
        float side = std::max(b.w(), b.h());
        EXPECT_GE(side, f.lo) << b.w() << " x " << b.h();
        EXPECT_LE(side, f.hi) << b.w() << " x " << b.h();
        if (f.r <= 0) continue;  // the crane is not touched
        EXPECT_TRUE(f.dx > b.x0 && f.dx < b.x1 && f.dy > b.y0 && f.dy < b.y1)
            << "the touch centre (" << f.dx << ", " << f.dy << ") misses the drawing " << b.x0 << ".." << b.x1
            << " x " << b.y0 << ".." << b.y1;
        Vector2 c = b.centre();
        EXPECT_LT(std::hypot(c.x - f.dx, c.y - f.dy), f.r + SMALLEST_SURFER_RADIUS)
            << "the middle of the drawing (" << c.x << ", " << c.y << ") lies outside the smallest catch circle";
    }
}

TEST_F(creature_figures, loops_come_back_to_where_they_began) {
    struct loop_case {
        const char* tpl;
        const char* animation;
    };
    const loop_case all[] = {
        {"pf_fish", "move1"},           {"pf_octopus", "animation"},     {"pf_oiwa", "wait"},
        {"pf_azarashi", "normal"},      {"pf_azarashi", "after_get"},    {"pf_heike", "anim1"},
        {"pf_heike", "anim2"},          {"pf_heike", "anim3"},           {"pf_heike", "anim4"},
        {"pf_heike_woman", "woman1"},   {"pf_heike_woman", "woman2"},    {"pf_heike_woman", "woman3"},
        {"pf_fire", "normal"},          {"pf_archo", "mato_nashi"},      {"pf_archo", "main_wait"},
        {"pf_wing", "wait1"},           {"pf_tsuru", "normal"},          {"pf_cloudblack", "normal"},
        {"pf_cloud_title", "anim1"},
    };
    for (const loop_case& c : all) {
        SCOPED_TRACE(std::string(c.tpl) + " " + c.animation);
        skeleton_player* p = make(c.tpl);
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(p->set_animation(0, c.animation, false));
        std::vector<skeleton_slot_draw> first;
        for (size_t i = 0; i < p->slot_count(); ++i) first.push_back(p->slot_draw(i));
        advance(*p, p->data()->find_animation(c.animation)->duration + 1e-3f);  // a one-shot stops on its end
        ASSERT_TRUE(p->complete());
        for (size_t i = 0; i < p->slot_count(); ++i) {
            SCOPED_TRACE(p->data()->slots[i].name);
            skeleton_slot_draw last = p->slot_draw(i);
            EXPECT_EQ(last.image, first[i].image);
            const affine2 &a = first[i].transform, &b = last.transform;
            for (auto [u, v] : {std::pair{a.a, b.a}, {a.b, b.b}, {a.c, b.c}, {a.d, b.d}, {a.tx, b.tx}, {a.ty, b.ty}})
                EXPECT_NEAR(u, v, 1e-3f);
            EXPECT_NEAR(last.color.a, first[i].color.a, 1e-3f);
            EXPECT_NEAR(last.color.r, first[i].color.r, 1e-3f);
        }
    }
}

TEST_F(creature_figures, what_must_vanish_has_vanished) {
    if (!baked("fish_body")) GTEST_SKIP() << "the drawings were not baked (rsvg-convert missing)";
    struct gone_case {
        const char* tpl;
        const char* animation;
        float speed;  // the track's time scale the game sets
        int ticks;    // when the figure must be gone
        const char* why;
    };
    const gone_case all[] = {
        {"pf_chakusui", "animation", 1.8f, 60, "the landing splash is freed at tick 60"},
        {"pf_fish_sp", "anim1", 2, 30, "the fish splash is freed at tick 30"},
        {"pf_rock_sp", "anim1", 1, 120, "the rock spray is freed at tick 120"},
        {"pf_kaminari", "anim1", 0.5f, 60, "the lightning is freed at tick 60"},
        {"pf_fan", "close", 1, 90, "a caught fan is removed at tick 90"},
        {"pf_azarashi", "dive", 1.5f, 60, "the diving seal stays under water until it turns"},
        {"pf_archo", "after_hit", 1, 480, "the burnt archer is replaced at tick 480"},
    };
    for (const gone_case& c : all) {
        SCOPED_TRACE(std::string(c.tpl) + ": " + c.why);
        skeleton_player* p = make(c.tpl);
        ASSERT_NE(p, nullptr);
        ASSERT_TRUE(p->set_animation(0, c.animation, false));
        p->time_scale = c.speed;
        EXPECT_GT(visible_slots(*p), 0);
        for (int t = 0; t < c.ticks; ++t) p->update(1.0f / 60.0f);
        EXPECT_EQ(visible_slots(*p), 0);
    }
    // a big rock waits unseen at its spot until the game opens it
    skeleton_player* rock = make("pf_oiwa");
    ASSERT_NE(rock, nullptr);
    EXPECT_EQ(visible_slots(*rock), 0);
    ASSERT_TRUE(rock->set_animation(0, "open", false));
    advance(*rock, 11.0f / 60.0f);  // touchable from tick 51, 11 ticks after "open"
    EXPECT_GT(box_of(*rock, 100, 100).w(), 60);
}

// The target is the fan on the pole: shown exactly while it can be hit, centred on "mato".
TEST_F(creature_figures, the_archers_fan_is_the_target) {
    if (!baked("archo_pole")) GTEST_SKIP() << "the drawings were not baked (rsvg-convert missing)";
    obj_ref o;
    skeleton_player* p = make("pf_archo", &o);
    ASSERT_NE(p, nullptr);
    const sprite* fan = rt->sprites.in_sheet("image/kelpora_image1", "fan_dark");
    ASSERT_NE(fan, nullptr);
    auto fan_draw = [&](bool& shown) {
        for (size_t i = 0; i < p->slot_count(); ++i) {
            skeleton_slot_draw d = p->slot_draw(i);
            if (d.image == fan && visible(d)) {
                shown = true;
                return d;
            }
        }
        shown = false;
        return skeleton_slot_draw{};
    };
    bool shown = true;
    ASSERT_TRUE(p->set_animation(0, "mato_nashi", true));
    for (int t = 0; t < 120; t += 7) {
        advance(*p, 7.0f / 60.0f);
        fan_draw(shown);
        EXPECT_FALSE(shown) << "no target while the archer rises";
    }
    ASSERT_TRUE(p->set_animation(0, "mato_up", false));
    advance(*p, 30.0f / 60.0f);  // the game moves on to "main_wait" 30 ticks later
    fan_draw(shown);
    EXPECT_TRUE(shown);
    ASSERT_TRUE(p->set_animation(0, "main_wait", true));
    for (int t = 0; t < 200; t += 9) {
        advance(*p, 9.0f / 60.0f);
        skeleton_slot_draw d = fan_draw(shown);
        ASSERT_TRUE(shown) << "tick " << t;
        Vector2 mato;
        ASSERT_TRUE(p->bone_local_position("mato", mato));
        // the fan's middle, where the hit spawns the falling fan, is the bone (world units at 100)
        Vector2 mid = d.transform.apply({(0.5f - fan->pivot.x) * fan->size.x, (0.5f - fan->pivot.y) * fan->size.y});
        EXPECT_NEAR(mid.x * 100, mato.x * 100, 1.0f);
        EXPECT_NEAR(mid.y * 100, mato.y * 100, 1.0f);
        // held up: the target is well above the boat and left of the archer, towards the play field
        EXPECT_GT(mato.y * 100, 150);
        EXPECT_LT(mato.x * 100, 0);
    }
    ASSERT_TRUE(p->set_animation(0, "after_hit", false));
    advance(*p, 1.0f / 60.0f);
    fan_draw(shown);
    EXPECT_FALSE(shown) << "the fan has been knocked off";
}

// "anim1" restarts at every catch and runs at 2/3 speed; the combo closes 180 ticks later.
TEST_F(creature_figures, the_combo_gauge_empties_with_the_combo) {
    skeleton_player* p = make("pf_combo");
    ASSERT_NE(p, nullptr);
    const sprite* lit = rt->sprites.in_sheet("image/kelpora_image1", "combo_bead");
    ASSERT_NE(lit, nullptr);
    auto lit_beads = [&] {
        int n = 0;
        for (size_t i = 0; i < p->slot_count(); ++i) n += p->slot_draw(i).image == lit ? 1 : 0;
        return n;
    };
    ASSERT_TRUE(p->set_animation(0, "anim1", false));
    p->time_scale = 2.0f / 3.0f;
    const int full = lit_beads();
    EXPECT_GE(full, 8);
    // one bead goes out every 180 / full ticks (the last ones blink first)
    for (int t = 1; t <= 180; ++t) {
        p->update(1.0f / 60.0f);
        float left = full * (180.0f - t) / 180.0f;
        EXPECT_NEAR(lit_beads(), left, 1.01f) << "tick " << t;
    }
    EXPECT_EQ(lit_beads(), 0) << "the gauge is empty when the combo closes";
    // a catch restarts it full
    ASSERT_TRUE(p->set_animation(0, "anim1", false));
    EXPECT_EQ(lit_beads(), full);
}

}  // namespace
}  // namespace kw
