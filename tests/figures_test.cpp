// The five playable surfers and the gesture guide: their templates load from the game's assets,
// play every animation the game asks for, and draw a figure that matches the character's hit
// circle and rides its board on the water line 48 units below the surfer's position.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "core/general.h"
#include "platform/runtime.h"
#include "platform/skeleton.h"
#include "test_app.h"

namespace kw {
namespace {

constexpr float SURFER_SCALE = 150;  // the play scene shows the surfer at (150, 150, 1)
constexpr float GUIDE_SCALE = 100;

struct box {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    void add(Vector2 p) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    bool empty() const { return x1 < x0; }
};

// What the slots draw, in world units of an owner scaled by `scale`; transparent slots left out.
box drawn_box(const skeleton_player& sp, float scale) {
    box b;
    for (size_t i = 0; i < sp.slot_count(); ++i) {
        skeleton_slot_draw d = sp.slot_draw(i);
        if (!d.image || d.color.a <= 0.01f) continue;
        const sprite& s = *d.image;
        float l = -s.pivot.x * s.size.x, r = (1 - s.pivot.x) * s.size.x;
        float bo = -s.pivot.y * s.size.y, t = (1 - s.pivot.y) * s.size.y;
        for (Vector2 c : {Vector2{l, bo}, Vector2{r, bo}, Vector2{l, t}, Vector2{r, t}}) {
            Vector2 p = d.transform.apply(c);
            b.add({p.x * scale, p.y * scale});
        }
    }
    return b;
}

void play_to(skeleton_player& sp, const std::string& anim, bool loop, float t) {
    sp.mix_duration = 0;
    ASSERT_TRUE(sp.set_animation(0, anim, loop)) << anim;
    while (t > 1e-6f) {  // in frame-sized steps, as the runtime does
        float dt = std::min(t, 1.f / 60);
        sp.update(dt);
        t -= dt;
    }
}

// Game assets with the build's own bake: sprite sizes come from the drawings.
class figures : public ::testing::Test {
protected:
    static runtime* rt;
    static test::temp_folder* data;
    static general* g;
    static bool baked;
    static std::string load_err;

    static void SetUpTestSuite() {
        rt = new runtime;
        data = new test::temp_folder;
        rt->data.set_folder(data->path);
        if (!rt->load_assets(KELPORA_ASSET_DIR, load_err)) return;
        baked = std::filesystem::exists(rt->baked_folder() + "/atlas/sprites.json");
        g = new general(*rt, 640, 29);  // the character table
    }
    static void TearDownTestSuite() {
        delete g;
        delete rt;
        delete data;
        g = nullptr;
        rt = nullptr;
        data = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(load_err.empty()) << load_err; }

    obj_ref make(const std::string& name, float scale) {
        obj_ref o = rt->templates.instantiate(rt->objects, name, {});
        if (o) o->local_scale = {scale, scale, 1};
        return o;
    }
};
runtime* figures::rt = nullptr;
test::temp_folder* figures::data = nullptr;
general* figures::g = nullptr;
bool figures::baked = false;
std::string figures::load_err;

struct surfer_case {
    int character;  // index into the character table
    std::vector<const char*> loops;
    std::vector<const char*> once;
};

const surfer_case SURFERS[] = {
    {0, {"normal", "hi_speed"}, {"jump1", "landing"}},
    {1, {"normal_r", "normal_l"}, {"jump_r", "jump_l", "landing"}},
    {2, {"normal", "hi_speed"}, {"jump1", "landing"}},
    {3, {"normal_r", "normal_l"}, {"jump_r", "jump_l", "landing"}},
    {4, {"normal_r", "normal_l"}, {"jump_r", "jump_l", "landing"}},
};

TEST_F(figures, every_surfer_has_the_animations_its_handling_plays) {
    for (const auto& c : SURFERS) {
        const character_parameter& ch = g->ch_param[c.character];
        SCOPED_TRACE(ch.pf_name);
        obj_ref o = make(ch.pf_name, SURFER_SCALE);
        ASSERT_TRUE(o && o->skeleton) << "no template with a skeleton";
        skeleton_player& sp = *o->skeleton;
        const skeleton_data& d = *sp.data();
        EXPECT_GE(d.bones.size(), 10u);
        EXPECT_LE(d.bones.size(), 40u);
        EXPECT_GE(d.slots.size(), 10u);
        EXPECT_LE(d.slots.size(), 40u);
        // a mirrored character has one set, the others turn by animation
        EXPECT_EQ(d.find_animation("normal") != nullptr, ch.flip_disp);
        EXPECT_EQ(d.find_animation("normal_r") != nullptr, !ch.flip_disp);
        for (auto* a : c.loops) EXPECT_NE(d.find_animation(a), nullptr) << a;
        for (auto* a : c.once) EXPECT_NE(d.find_animation(a), nullptr) << a;
        // every slot shows a drawing the bake has given a size
        if (baked)
            for (size_t i = 0; i < sp.slot_count(); ++i) {
                skeleton_slot_draw sd = sp.slot_draw(i);
                ASSERT_NE(sd.image, nullptr) << d.slots[i].name;
                EXPECT_GT(sd.image->size.x * sd.image->size.y, 0) << sd.image->name << " has not been drawn";
            }
        rt->objects.destroy(o);
    }
}

TEST_F(figures, loops_close_and_one_shots_hold_their_last_frame) {
    for (const auto& c : SURFERS) {
        const character_parameter& ch = g->ch_param[c.character];
        obj_ref o = make(ch.pf_name, SURFER_SCALE);
        ASSERT_TRUE(o && o->skeleton);
        skeleton_player& sp = *o->skeleton;
        const skeleton_data& d = *sp.data();
        for (auto* a : c.loops) {
            SCOPED_TRACE(std::string(ch.pf_name) + " " + a);
            const skeleton_animation* an = d.find_animation(a);
            ASSERT_NE(an, nullptr);
            play_to(sp, a, true, 0);
            std::vector<affine2> start(d.bones.size());
            for (size_t b = 0; b < d.bones.size(); ++b) start[b] = sp.bone_transform(static_cast<int>(b));
            play_to(sp, a, true, an->duration - 1e-4f);
            for (size_t b = 0; b < d.bones.size(); ++b) {
                const affine2 &p = start[b], &q = sp.bone_transform(static_cast<int>(b));
                // within a world unit and about a degree: no jump at the loop point
                EXPECT_NEAR(p.tx * SURFER_SCALE, q.tx * SURFER_SCALE, 1.0f) << d.bones[b].name;
                EXPECT_NEAR(p.ty * SURFER_SCALE, q.ty * SURFER_SCALE, 1.0f) << d.bones[b].name;
                EXPECT_NEAR(p.a, q.a, 0.02f) << d.bones[b].name;
                EXPECT_NEAR(p.b, q.b, 0.02f) << d.bones[b].name;
            }
        }
        for (auto* a : c.once) {
            SCOPED_TRACE(std::string(ch.pf_name) + " " + a);
            const skeleton_animation* an = d.find_animation(a);
            ASSERT_NE(an, nullptr);
            // the game holds a jump for 20 ticks and a landing for 30 before it may replace them
            EXPECT_GE(an->duration, 0.3f);
            play_to(sp, a, false, an->duration * 0.5f);
            EXPECT_FALSE(sp.complete());
            play_to(sp, a, false, an->duration + 0.1f);
            EXPECT_TRUE(sp.complete());
        }
        rt->objects.destroy(o);
    }
}

// What looks touched is touched: the figure fills its hit circle, and its board rides the water
// line (the surfer is held 48 units above the nearest surface point).
TEST_F(figures, the_figure_matches_its_hit_circle_and_rides_the_water_line) {
    if (!baked) GTEST_SKIP() << "no baked art: sprite sizes unknown";
    for (const auto& c : SURFERS) {
        const character_parameter& ch = g->ch_param[c.character];
        obj_ref o = make(ch.pf_name, SURFER_SCALE);
        ASSERT_TRUE(o && o->skeleton);
        skeleton_player& sp = *o->skeleton;
        float hit_y = -ch.hit_dy, r = ch.radius;  // standing level
        for (auto* a : c.loops) {
            const skeleton_animation* an = sp.data()->find_animation(a);
            ASSERT_NE(an, nullptr);
            for (float u : {0.f, 0.25f, 0.5f, 0.75f}) {
                SCOPED_TRACE(std::string(ch.pf_name) + " " + a + " at " + std::to_string(u));
                play_to(sp, a, true, an->duration * u);
                box b = drawn_box(sp, SURFER_SCALE);
                ASSERT_FALSE(b.empty());
                EXPECT_NEAR(b.y0, -48, 4) << "board bottom";
                EXPECT_LT(b.x0, -0.5f * r);
                EXPECT_GT(b.x1, 0.5f * r);
                // from head to board the figure spans the circle, reaching a little past it at most
                EXPECT_GT(b.y1, hit_y + 0.75f * r) << "top";
                EXPECT_LT(b.y1, hit_y + r + 30) << "top";
                EXPECT_GT(b.x0, -r - 50) << "left";
                EXPECT_LT(b.x1, r + 50) << "right";
            }
        }
        rt->objects.destroy(o);
    }
}

TEST_F(figures, left_animations_mirror_the_right_ones) {
    if (!baked) GTEST_SKIP() << "no baked art: sprite sizes unknown";
    for (const char* name : {"pf_woman", "pf_gorika", "pf_cat"}) {
        obj_ref o = make(name, SURFER_SCALE);
        ASSERT_TRUE(o && o->skeleton);
        skeleton_player& sp = *o->skeleton;
        for (auto [r, l] : {std::pair{"normal_r", "normal_l"}, std::pair{"jump_r", "jump_l"}}) {
            for (float t : {0.1f, 0.3f, 0.55f}) {
                SCOPED_TRACE(std::string(name) + " " + r + " at " + std::to_string(t));
                play_to(sp, r, r[0] == 'n', t);
                box br = drawn_box(sp, SURFER_SCALE);
                play_to(sp, l, l[0] == 'n', t);
                box bl = drawn_box(sp, SURFER_SCALE);
                EXPECT_NEAR(bl.x0, -br.x1, 2.0f);
                EXPECT_NEAR(bl.x1, -br.x0, 2.0f);
                EXPECT_NEAR(bl.y1, br.y1, 2.0f);
            }
        }
        // riding to the right leans the figure to the right
        play_to(sp, "normal_r", true, 0);
        box b = drawn_box(sp, SURFER_SCALE);
        Vector2 head;
        ASSERT_TRUE(sp.bone_local_position("head", head));
        EXPECT_GT(head.x, 0) << name;
        EXPECT_GT(b.x1 + b.x0, -1.f) << name;
        rt->objects.destroy(o);
    }
}

TEST_F(figures, the_guide_sweeps_its_finger_the_way_each_gesture_goes) {
    obj_ref o = make("pf_guide", GUIDE_SCALE);
    ASSERT_TRUE(o && o->skeleton);
    skeleton_player& sp = *o->skeleton;
    const skeleton_data& d = *sp.data();
    int hand = d.find_slot("hand");
    ASSERT_GE(hand, 0);
    struct sweep {
        const char* anim;
        Vector2 dir;
    };
    for (const sweep& s : {sweep{"swipe_right", {1, 0}}, sweep{"swipe_left", {-1, 0}}, sweep{"swipe_up", {0, 1}}}) {
        SCOPED_TRACE(s.anim);
        const skeleton_animation* an = d.find_animation(s.anim);
        ASSERT_NE(an, nullptr);
        Vector2 p0, p1;
        play_to(sp, s.anim, true, an->duration * 0.1f);
        ASSERT_TRUE(sp.bone_local_position("hand", p0));
        EXPECT_GT(sp.slot_color(hand).a, 0.3f) << "the hand shows as it presses";
        play_to(sp, s.anim, true, an->duration * 0.45f);
        ASSERT_TRUE(sp.bone_local_position("hand", p1));
        float along = ((p1.x - p0.x) * s.dir.x + (p1.y - p0.y) * s.dir.y) * GUIDE_SCALE;
        float across = std::fabs((p1.x - p0.x) * s.dir.y - (p1.y - p0.y) * s.dir.x) * GUIDE_SCALE;
        EXPECT_GT(along, 100) << "world units swept";
        EXPECT_LT(across, 10);
        EXPECT_GT(sp.slot_color(hand).a, 0.9f);
        // some of the trail is lit behind the finger while it moves
        int lit = 0;
        for (size_t i = 0; i < sp.slot_count(); ++i)
            if (d.slots[i].name.rfind("dot", 0) == 0 && sp.slot_color(static_cast<int>(i)).a > 0.2f) ++lit;
        EXPECT_GE(lit, 2);
        // at the loop point everything has faded, so the repeat does not pop
        play_to(sp, s.anim, true, an->duration - 1e-3f);
        for (size_t i = 0; i < sp.slot_count(); ++i)
            EXPECT_LT(sp.slot_color(static_cast<int>(i)).a, 0.05f) << d.slots[i].name;
    }
    rt->objects.destroy(o);
}

// The guide is drawn at the centre of the lesson window and its line of text 96 above that
// (font 30, so the letters end about 15 lower). A hand that sweeps past the window's rule or
// over the words looks broken on the phone.
TEST_F(figures, the_guide_hand_keeps_inside_the_lesson_window_and_under_its_text) {
    if (!baked) GTEST_SKIP() << "no baked art: sprite sizes unknown";
    const sprite* panel = rt->sprites.resource("image/tutorial_panel");
    ASSERT_NE(panel, nullptr);
    constexpr float RULE = 16;              // the panel's outer vermilion rule, from its edge
    constexpr float TEXT_BOTTOM = 96 - 15;  // lower edge of the lesson text
    const float half_w = panel->size.x / 2, half_h = panel->size.y / 2;
    obj_ref o = make("pf_guide", GUIDE_SCALE);
    ASSERT_TRUE(o && o->skeleton);
    skeleton_player& sp = *o->skeleton;
    for (const char* anim : {"swipe_right", "swipe_left", "swipe_up"}) {
        const skeleton_animation* an = sp.data()->find_animation(anim);
        ASSERT_NE(an, nullptr) << anim;
        for (int f = 0; f * (1.f / 60) < an->duration; ++f) {
            const float t = f * (1.f / 60);
            SCOPED_TRACE(std::string(anim) + " at " + std::to_string(t));
            play_to(sp, anim, true, t);
            for (size_t i = 0; i < sp.slot_count(); ++i) {
                skeleton_slot_draw d = sp.slot_draw(i);
                if (!d.image || d.image->name != "guide_hand" || d.color.a <= 0.01f) continue;
                const sprite& s = *d.image;
                box b;
                for (Vector2 c : {Vector2{-s.pivot.x * s.size.x, -s.pivot.y * s.size.y},
                                  Vector2{(1 - s.pivot.x) * s.size.x, (1 - s.pivot.y) * s.size.y}}) {
                    Vector2 p = d.transform.apply(c);
                    b.add({p.x * GUIDE_SCALE, p.y * GUIDE_SCALE});
                }
                EXPECT_LT(b.y1, TEXT_BOTTOM) << "the hand covers the text";
                EXPECT_GT(b.y0, -half_h) << "the hand hangs out of the window";
                EXPECT_GT(b.x0, -half_w + RULE);
                EXPECT_LT(b.x1, half_w - RULE);
                if (d.color.a > 0.5f) {
                    EXPECT_GT(b.y0, -half_h + RULE) << "the hand crosses the rule";
                }
            }
        }
    }
    rt->objects.destroy(o);
}

}  // namespace
}  // namespace kw
