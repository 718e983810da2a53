// The effect pool on the real root scene: slots and limits, requests, each kind's start, life and motion.
#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "effects/effect_kinds.h"
#include "tests/alloc_counter.h"
#include "tests/test_app.h"

namespace kw {
namespace {

using E = efftype;

// The fixture behind the effect tests. gtest builds a new one for each test, and with it a new
// test_app, so a test starts on an empty pool and may overwrite splash colours, limits or display
// positions without putting them back. The helpers work on slot numbers: spawn answers one, and
// slot, obj and picture take it.
class effects : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, which matters because the accessors
    // below use the pool and the runtime without checking that the app came up.
    void SetUp() override { ASSERT_TRUE(t.ok) << t.err; }

    anim_cont& ac() { return t.anim(); }
    // There is no range check, and a refused spawn answers -1, so a test must assert n >= 0 before
    // it passes n here or to obj and picture.
    effect& slot(int i) { return ac().effdata[i]; }
    // Looks the handle up anew on each call. It is null for a marker such as COMPLETE, which has
    // no display object, so a pointer from here should not be kept over ticks that may end the
    // effect.
    game_object* obj(int i) { return slot(i).obj.get(); }
    runtime& rt() { return *t.rt; }

    // Spawns under the pool's root with flip 1, scale 1, no rotation; answers the slot taken or -1.
    int spawn(E type, Vector3 pos = {}, int32_t prm = 0, float rotate = 0, float flip = 1, float scale = 1,
              obj_ref parent = {}) {
        // The slot is predicted before the request, because the pool fills the lowest free slot.
        // If the pool ever picked its slots in another way, spawn would report accepted requests
        // as refused.
        int before = first_free();
        // An empty parent handle is replaced by the pool's root here, so this helper cannot be
        // used to test a request with an empty parent. Such a test has to call effect_set itself.
        ac().effect_set({.type = type, .pos1 = pos, .flip = flip, .scale1 = scale, .rotate1 = rotate, .prm1 = prm,
            .parent = parent.id ? parent : ac().root});
        // A full pool gives -1, and that has to be tested first since it would otherwise index the
        // array. A slot that was free but does not hold the requested kind now means the request
        // was dropped.
        if (before < 0 || ac().effdata[before].type != type) return -1;
        return before;
    }
    int first_free() {
        for (int i = 0; i < anim_cont::EFFECT_MAX; ++i)
            if (ac().effdata[i].type == E::NONE) return i;
        return -1;
    }
    // Occupies the next n free slots with markers that have no display object.
    void fill(int n) {
        // The assertion leaves only this helper, not the test that called it. That is why callers
        // check end_num, or the slot of their next spawn, before they rely on the filling.
        for (int i = 0; i < n; ++i) ASSERT_GE(spawn(E::COMPLETE), 0);
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) ac().anim_update();
    }
    // Reads the sprite through the slot's render pointer. Kinds built from their own template have
    // none, so they answer "(none)" instead of a null pointer that a string comparison would choke
    // on. The text belongs to the sprite and is not copied.
    const char* picture(int i) {
        const sprite* s = slot(i).render ? slot(i).render->image : nullptr;
        return s ? s->name.c_str() : "(none)";
    }

    test::test_app t;
};

// ---- the pool ---------------------------------------------------------------------------

TEST_F(effects, full_pool_drops_the_request_and_names_the_kind) {
    // A marker without an object, two sprite kinds and a number figure take turns, so the full
    // pool holds slots of different make when the dropped requests are checked against it.
    const E mix[] = {E::COMPLETE, E::CLOUD1, E::SMOKE, E::POINT_RESULT};
    for (int i = 0; i < anim_cont::EFFECT_MAX; ++i) ASSERT_EQ(spawn(mix[i % 4], {0, 0, 0}), i);
    // end_num is the index of the highest slot in use, not a count: with slots 0 to 239 taken it
    // stands at 239.
    ASSERT_EQ(ac().end_num, 239);

    // The parts of a slot that a dropped request could disturb. Object and parent are kept as ids,
    // so that taking the snapshot does not depend on the objects staying alive.
    struct snap {
        E type;
        int32_t cnt, prm1, obj_id, parent_id;
    };
    std::vector<snap> before;
    for (auto& e : ac().effdata) before.push_back({e.type, e.cnt, e.prm1, e.obj.id, e.parent_gameobject_id});
    const int live = rt().objects.live_count();

    struct drop_case {
        E type;
        const char* log_line;  // nullptr: dropped silently
    };
    const drop_case cases[] = {
        {E::SMOKE, "effect登録できず: SMOKE"},
        {E::CHIDORI, "effect登録できず: CHIDORI"},
        {E::POINT_PLAY, "effect登録できず: POINT_PLAY"},
        {E::COMPLETE, "effect登録できず: COMPLETE"},
        // the crest splash limit answers first, without a line
        {E::SPLASH1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(name_of(c.type));
        // The log is emptied for each case, so that the size check below counts the lines of this
        // one request and not those of the cases before it.
        rt().log.clear_recent();
        // A copy by value: it stays where the source stood before the request. Afterwards one
        // number is drawn from each, and they agree only if the request itself drew nothing. That
        // check advances the real source by one, which is harmless as the next case copies it
        // again.
        random_source rng_before = rt().rng;
        ac().effect_set({.type = c.type, .pos1 = {0, 0, 0}, .rotate1 = 30, .parent = ac().root});
        if (c.log_line) {
            // Must be the fatal form, as the next line reads element 0.
            ASSERT_EQ(rt().log.recent().size(), 1u);
            EXPECT_EQ(rt().log.recent()[0], c.log_line);
        } else {
            EXPECT_TRUE(rt().log.recent().empty());
        }
        EXPECT_EQ(rt().objects.live_count(), live);
        EXPECT_EQ(ac().end_num, 239);
        EXPECT_EQ(rt().rng.next_u32(), rng_before.next_u32()) << "no random draw for a dropped request";
        for (int i = 0; i < anim_cont::EFFECT_MAX; ++i) {
            const effect& e = ac().effdata[i];
            ASSERT_EQ(e.type, before[i].type) << i;
            EXPECT_EQ(e.cnt, before[i].cnt);
            EXPECT_EQ(e.prm1, before[i].prm1);
            EXPECT_EQ(e.obj.id, before[i].obj_id);
            EXPECT_EQ(e.parent_gameobject_id, before[i].parent_id);
        }
    }
}

// A hole is filled before the pool grows: with slots 0 to 9 used and 5 deleted, the next effect
// goes to 5 and the mark stays at 9. Only the one after that opens slot 10 and raises the mark.
TEST_F(effects, spawn_takes_the_first_free_slot) {
    fill(10);
    ASSERT_EQ(ac().end_num, 9);
    ac().delete_effect_num(5);
    EXPECT_EQ(spawn(E::SMOKE), 5);
    EXPECT_EQ(ac().end_num, 9);
    EXPECT_EQ(spawn(E::SMOKE), 10);
    EXPECT_EQ(ac().end_num, 10);
}

// The mark goes down in the tick, by one at most, and not when effects are deleted. From 99, fifty
// ticks bring it to 49, another 49 bring it to 0, and there it stays.
TEST_F(effects, high_water_mark_sinks_one_slot_per_tick) {
    fill(100);
    ac().delete_effect_all();
    EXPECT_EQ(ac().end_num, 99) << "deleting does not lower the mark";
    ticks(50);
    EXPECT_EQ(ac().end_num, 49);
    // a spawn in between takes slot 0 and leaves the mark where it is
    EXPECT_EQ(spawn(E::COMPLETE), 0);
    EXPECT_EQ(ac().end_num, 49);
    ticks(49);
    EXPECT_EQ(ac().end_num, 0);
    ticks(3);
    EXPECT_EQ(ac().end_num, 0);
}

// Slot 9 is free, so the first tick lowers the mark from 9 to 8. Slot 8 is occupied and holds it
// there; the hole at 7 lies below the mark and has no influence.
TEST_F(effects, high_water_mark_stops_at_a_used_slot) {
    fill(10);
    ac().delete_effect_num(9);
    ac().delete_effect_num(7);
    ticks(1);
    EXPECT_EQ(ac().end_num, 8);
    ticks(5);
    EXPECT_EQ(ac().end_num, 8) << "slot 8 is in use";
}

// The limit looks at the mark as it stands before the request. At 160 a crest splash is still
// accepted and lands in slot 161; at 161 it is refused. Smoke and the board splash pass at 161, so
// the limit is not one for splashes in general.
TEST_F(effects, splash1_limit_follows_the_high_water_mark) {
    struct limit_case {
        int end_num;
        E type;
        bool accepted;
    };
    const limit_case cases[] = {
        {160, E::SPLASH1, true},
        {161, E::SPLASH1, false},
        {160, E::SMOKE, true},
        {161, E::SMOKE, true},
        {161, E::SPLASH_BOARD, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(name_of(c.type)) + " at end_num " + std::to_string(c.end_num));
        ac().delete_effect_all();
        // Deleting leaves the mark where the previous case had it, so it is put back by hand.
        // Without this, filling the low slots would not bring end_num to the value the case asks
        // for.
        ac().end_num = 0;
        // Filling n + 1 slots puts the mark on index n, and an accepted request then takes slot n
        // + 1.
        fill(c.end_num + 1);
        ASSERT_EQ(ac().end_num, c.end_num);
        rt().log.clear_recent();
        int n = spawn(c.type, {0, 0, 0}, 0, 3);
        EXPECT_EQ(n >= 0, c.accepted);
        if (c.accepted) { EXPECT_EQ(n, c.end_num + 1); }
        EXPECT_TRUE(rt().log.recent().empty());
    }
}

// The request made at mark 160 takes slot 161 and lifts the mark to 161, which refuses the ones
// after it. Slots 0 to 161 make 162 splashes out of 300 requests.
TEST_F(effects, splash1_never_climbs_above_slot_161) {
    for (int i = 0; i < 300; ++i) ac().effect_set({.type = E::SPLASH1, .pos1 = {0, 0, 0}, .rotate1 = 2,
        .parent = ac().root});
    EXPECT_EQ(ac().count_effect_type(E::SPLASH1), 162);
    EXPECT_EQ(ac().end_num, 161);
}

TEST_F(effects, spawn_x_must_lie_within_the_screen_width) {
    const float half = 0.5f * t.gen().SC_WIDTH;
    ASSERT_FLOAT_EQ(half, 320);
    // The next float above 320, the smallest step past the edge. It shows that the bound is
    // inclusive: exactly 320 or -320 is accepted, and the very next value is not.
    const float beyond = std::nextafter(half, 2 * half);
    struct x_case {
        E type;
        float x;
        bool accepted;
    };
    const x_case cases[] = {
        {E::SMOKE, half, true},      {E::SMOKE, beyond, false},    {E::SMOKE, -half, true},
        {E::SMOKE, -beyond, false},  {E::POINT_PLAY, beyond, false},
        // these kinds choose their own position, but the caller's x still decides
        {E::CHIDORI, half, true},    {E::CHIDORI, beyond, false},  {E::CHIDORI, -beyond, false},
        {E::TSURU, half, true},      {E::TSURU, beyond, false},    {E::ARROW, -half, true},
        {E::ARROW, -beyond, false},  {E::KAMINARI, beyond, false}, {E::COMPLETE, 1000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(name_of(c.type)) + " at x " + std::to_string(c.x));
        int n = spawn(c.type, {c.x, 0, 0});
        EXPECT_EQ(n >= 0, c.accepted);
        // Each accepted effect is removed again, so the cases do not fill up the pool and a
        // refusal can come only from the x under test.
        if (n >= 0) ac().delete_effect_num(n);
    }
}

// For these kinds prm1 picks the picture from a list, and a number outside it drops the whole
// request. The last valid numbers are 4 and 3 for the two jump splashes, 7 for the cloud and 2 for
// the rock pieces.
TEST_F(effects, out_of_table_picture_index_is_dropped) {
    struct prm_case {
        E type;
        int32_t prm1;
        bool accepted;
    };
    const prm_case cases[] = {
        {E::SPLASH_JUMP1, 4, true}, {E::SPLASH_JUMP1, 5, false}, {E::SPLASH_JUMP1, -1, false},
        {E::SPLASH_JUMP2, 3, true}, {E::SPLASH_JUMP2, 4, false}, {E::CLOUD1, 7, true},
        {E::CLOUD1, 8, false},      {E::OIWA_BREAK, 2, true},    {E::OIWA_BREAK, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(name_of(c.type)) + " prm1 " + std::to_string(c.prm1));
        int n = spawn(c.type, {0, 0, 0}, c.prm1);
        EXPECT_EQ(n >= 0, c.accepted);
        if (n >= 0) {
            // Being accepted is not enough: the last index of a list must also lead to a sprite
            // that was really found.
            EXPECT_NE(slot(n).render->image, nullptr);
            ac().delete_effect_num(n);
        }
    }
}

// ---- the request ------------------------------------------------------------------------------

// What a spawned effect shows and carries, to compare two spawns of the same request.
struct spawned {
    E type;
    int32_t prm1, parent_id;
    float flip, scale;
    Vector2 speed;
    obj_ref parent;
    Vector3 position, local_scale, rotation;
    std::string picture;
    Color color;
};

TEST(effect_kinds, every_row_is_sound) { EXPECT_TRUE(kw::fx::rows_are_sound()); }

TEST_F(effects, a_definition_names_only_what_differs_from_the_usual) {
    // flip 1, scale 1, no rotation, picture 0, under the pool's root
    ac().effect_set(effect_def{.type = E::SPLASH_JUMP1, .pos1 = {1, 2, 3}});
    ASSERT_EQ(slot(0).type, E::SPLASH_JUMP1);
    EXPECT_EQ(rt().objects.parent_of(slot(0).obj), ac().root);
    EXPECT_EQ(slot(0).parent_gameobject_id, ac().root.id);
    EXPECT_EQ(obj(0)->local_position, (Vector3{1, 2, 3}));
    EXPECT_EQ(obj(0)->local_scale, (Vector3{1, 1, 1}));
    EXPECT_FLOAT_EQ(obj(0)->local_rotation.z, 0);
    EXPECT_STREQ(picture(0), "image/splash_b0");
    EXPECT_NEAR(slot(0).speed.x, 0, 1e-6) << "falls straight down";
    EXPECT_NEAR(slot(0).speed.y, -1, 1e-6);

    // a parent that is given is taken as it is, even an empty handle: it never falls back to the root
    ac().effect_set(effect_def{.type = E::SPLASH_JUMP1, .pos1 = {1, 2, 3}, .parent = obj_ref{}});
    // Slot 1, because the first effect still holds slot 0.
    ASSERT_EQ(slot(1).type, E::SPLASH_JUMP1);
    EXPECT_NE(rt().objects.parent_of(slot(1).obj), ac().root);
    EXPECT_EQ(slot(1).parent_gameobject_id, 0);
    // Empties slot 0, which the check at the end of the test needs: if either of the two bad
    // requests got through, slot 0 is where it would show.
    ac().delete_effect_all();
    EXPECT_FALSE(slot(1).obj.alive());

    // the checks on the request stand as before: off the screen, or a picture past the list
    ac().effect_set(effect_def{.type = E::SMOKE, .pos1 = {1000, 0, 0}});
    ac().effect_set(effect_def{.type = E::CLOUD1, .prm1 = 8});
    EXPECT_EQ(slot(0).type, E::NONE);
}

// ---- spawning by kind ---------------------------------------------------------------------

TEST_F(effects, template_kinds_play_their_animation) {
    // For most kinds lo equals hi, so the two comparisons below pin the time scale exactly. Only
    // the two clouds, which draw their speed, are checked against a real range.
    struct anim_case {
        E type;
        const char* animation;
        bool loop;
        float lo, hi;  // the track's time scale; the clouds draw theirs from a range
    };
    const anim_case cases[] = {
        {E::SPLASH_CHAKUSUI, "animation", false, 1.8f, 1.8f},
        {E::SPLASH_ROCK1, "anim1", false, 1, 1},
        {E::SPLASH_FISH, "anim1", false, 2, 2},
        {E::FIRE_GET, "normal", false, 2, 2},
        {E::FIRE_UMIBOUZU_DEATH, "normal", false, 1, 1},
        {E::TSURU, "normal", true, 1, 1},
        {E::KAMINARI, "anim1", false, 0.5f, 0.5f},
        {E::CLOUD2, "normal", true, 0.2f, 0.6f},
        {E::MENU_CLOUD, "anim1", true, 0.6f, 1.2f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(name_of(c.type));
        int n = spawn(c.type, {10, 20, 0});
        ASSERT_GE(n, 0);
        game_object* g = obj(n);
        ASSERT_NE(g, nullptr);
        ASSERT_NE(g->skeleton, nullptr);
        EXPECT_EQ(g->skeleton->current_animation(), c.animation);
        EXPECT_EQ(g->skeleton->loop(), c.loop);
        EXPECT_GE(g->skeleton->time_scale, c.lo);
        EXPECT_LE(g->skeleton->time_scale, c.hi);
        EXPECT_EQ(slot(n).render, nullptr);
        // A parent id of 0 means that delete_effect_same_parent cannot find these kinds, even
        // though their object does hang under the parent that was asked for.
        EXPECT_EQ(slot(n).parent_gameobject_id, 0);
        EXPECT_EQ(rt().objects.parent_of(slot(n).obj), ac().root);
    }
}

TEST_F(effects, spawn_placement_scale_and_tint) {
    t.pd().splash_color = {0.5f, 0.6f, 0.7f, 0.9f};
    t.pd().menu_back_color = {0.3f, 0.2f, 0.1f, 1};
    // One row for each way of placing and sizing. Some kinds use the caller's position and some
    // ignore it, as KAMINARI does. Template kinds may multiply the caller's scale by 100 (0.5
    // gives 50), use it as it is (0.7), or ignore it, as the rock spray stays at 100 when asked
    // for 3.
    struct place_case {
        E type;
        Vector3 pos1;
        float scale1;
        int32_t prm1;
        Vector3 position, local_scale;
        Color skeleton_tint;  // checked for template kinds with a skeleton
    };
    const place_case cases[] = {
        {E::KAMINARI, {100, -300, 0}, 1, 0, {0, 560, 0}, {180, 180, 1}, WHITE},
        {E::COMBO_NUMBER, {10, 20, 5}, 1, 30, {10, 20, -100.3f}, {0.1f, 0.1f, 1}, WHITE},
        {E::SPLASH_WHALE2, {50, 60, 0}, 1, 0, {0, 128, 0}, {0, 0, 1}, WHITE},
        {E::SPLASH_ROCK1, {5, 6, 0}, 3, 0, {5, 6, 0}, {100, 100, 1}, WHITE},
        {E::SPLASH_FISH, {5, 6, 0}, 3, 0, {5, 6, 0}, {100, 100, 1}, WHITE},
        {E::SPLASH_CHAKUSUI, {5, 6, 0}, 0.7f, 0, {5, 6, 0}, {0.7f, 0.7f, 1}, {0.5f, 0.6f, 0.7f, 0.9f}},
        {E::FIRE_GET, {5, 6, 0}, 0.5f, 0, {5, 6, 0}, {50, 50, 1}, {0.2f, 0.6f, 0.8f, 1}},
        {E::FIRE_UMIBOUZU_DEATH, {5, 6, 0}, 2, 0, {5, 6, 0}, {200, 200, 1}, {0.1f, 0.1f, 0.1f, 1}},
        {E::MENU_CLOUD, {5, 6, 0}, 1.5f, 0, {5, 6, 0}, {150, 150, 1}, {0.3f, 0.2f, 0.1f, 1}},
        {E::CLOUD1, {5, 6, 0}, 9, 3, {5, 6, 0}, {1.5f, 1.5f, 1}, WHITE},
        {E::TUTORIAL_LOWER_LIMIT, {0, -500, 0}, 1, 0, {0, -500, 0}, {430, 16, 1}, WHITE},
        {E::BOAT_HAT1, {5, 6, 0}, 1, 0, {5, 6, 0}, {-0.9f, 0.9f, 1}, WHITE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(name_of(c.type));
        // Only the boat hat is spawned mirrored. Its row expects the flip to turn up as a negative
        // x scale, -0.9, with y left positive.
        int n = spawn(c.type, c.pos1, c.prm1, 0, c.type == E::BOAT_HAT1 ? -1.f : 1.f, c.scale1);
        ASSERT_GE(n, 0);
        game_object* g = obj(n);
        ASSERT_NE(g, nullptr);
        EXPECT_NEAR(g->local_position.x, c.position.x, 1e-4);
        EXPECT_NEAR(g->local_position.y, c.position.y, 1e-4);
        // The combo number takes its depth from its value: -100 less a hundredth of prm1, so 30
        // stands at -100.3. The z of 5 in the request is not used.
        EXPECT_NEAR(g->local_position.z, c.position.z, 1e-4);
        EXPECT_FLOAT_EQ(g->local_scale.x, c.local_scale.x);
        EXPECT_FLOAT_EQ(g->local_scale.y, c.local_scale.y);
        EXPECT_FLOAT_EQ(g->local_scale.z, c.local_scale.z);
        // Objects without a skeleton skip this check, so the WHITE in their rows is only a filler.
        if (g->skeleton) { EXPECT_EQ(g->skeleton->tint, c.skeleton_tint); }
        ac().delete_effect_num(n);
    }
}

TEST_F(effects, sprite_kinds_record_their_renderer_and_parent) {
    obj_ref holder = rt().objects.create("creature", ac().root);
    // The holder stands away from the origin, so that the check on local_position below shows the
    // request's position being taken relative to the parent and not as a place in the world.
    holder->local_position = {40, 40, 0};
    t.pd().splash_color = {0.2f, 0.4f, 0.6f, 1};
    int n = spawn(E::SPLASH_JUMP1, {1, 2, 3}, 2, 0, -1, 1, holder);
    ASSERT_GE(n, 0);
    const effect& e = slot(n);
    ASSERT_NE(obj(n), nullptr);
    // render points at the renderer inside the display object. It is therefore no better than that
    // object's lifetime, which is what the test on vanished parents is about.
    EXPECT_EQ(e.render, &obj(n)->renderer);
    EXPECT_EQ(e.transf, e.obj);
    EXPECT_EQ(e.parent_gameobject_id, holder.id);
    EXPECT_EQ(rt().objects.parent_of(e.obj), holder);
    EXPECT_EQ(obj(n)->local_position, (Vector3{1, 2, 3}));
    EXPECT_EQ(obj(n)->local_scale, (Vector3{-1, 1, 1}));
    EXPECT_STREQ(picture(n), "image/splash_b2");
    EXPECT_EQ(e.render->color, (Color{0.2f, 0.4f, 0.6f, 1}));
    EXPECT_EQ(e.render->sorting_order, 0);
    // rotation 0: the jump splash falls straight down
    EXPECT_NEAR(e.speed.x, 0, 1e-6);
    EXPECT_NEAR(e.speed.y, -1, 1e-6);
}

TEST_F(effects, each_sprite_kind_shows_its_picture_and_tint) {
    const Color splash{0.5f, 0.6f, 0.7f, 0.9f};
    t.pd().splash_color = splash;
    // Two of the kinds choose among three pictures by slot number modulo 3. The crest splash in
    // slot 5 shows the third one, as 5 % 3 is 2, and the debris in slot 4 shows the second, as 4 %
    // 3 is 1.
    struct picture_case {
        E type;
        int32_t prm1;
        int slot;  // the slot it lands in: a few kinds take their picture by slot
        const char* picture;
        Color color;
        int sorting_order;
    };
    const picture_case cases[] = {
        {E::SPLASH1, 0, 0, "eff_spl1", splash, 0},
        {E::SPLASH1, 0, 1, "eff_spl2", splash, 0},
        {E::SPLASH1, 0, 5, "eff_spl3", splash, 0},
        {E::SPLASH_JUMP1, 4, 0, "image/splash_b4", splash, 0},
        {E::SPLASH_JUMP2, 0, 0, "image/splash_c1", splash, 0},
        {E::SPLASH_JUMP2, 3, 0, "image/splash_c4", splash, 0},
        {E::SPLASH_EXP, 0, 0, "splash_exp", WHITE, 0},
        {E::SPLASH_WHALE1, 0, 0, "image/whale_sp6", WHITE, 0},
        {E::SPLASH_WHALE3, 0, 0, "whale_sp5", WHITE, 0},
        {E::SPLASH_ROCK2, 0, 0, "whale_sp5", WHITE, 0},
        {E::SHINE_S1, 0, 0, "eff_shine1", WHITE, 0},
        {E::SHINE_S2, 0, 0, "eff_shine2", WHITE, 0},
        {E::SHINE_S3, 0, 0, "eff_shine3", WHITE, 0},
        {E::SHINE_COIN, 0, 0, "eff_shine4", WHITE, 0},
        {E::WING, 0, 0, "eff_smoke", WHITE, 0},
        {E::FISH1_GET, 0, 0, "fish1", WHITE, 0},
        {E::COIN_GET, 0, 0, "coin1", WHITE, 0},
        {E::FIRE_MINI, 0, 0, "fire_mini", WHITE, 0},
        {E::CHIDORI, 0, 0, "chidori1", WHITE, 0},
        {E::ARROW, 0, 0, "arrow", WHITE, 0},
        {E::BOAT_HAT0, 0, 0, "boat_hat", WHITE, 0},
        {E::BOAT_HAT1, 0, 0, "boat_hat", WHITE, 0},
        {E::BOAT_HAT2, 0, 0, "boat_hat", WHITE, 0},
        {E::ROCK_HIT, 0, 0, "hit_eff_rock", WHITE, 0},
        {E::FAN_DARK, 0, 0, "fan_dark", WHITE, 0},
        {E::OIWA_BREAK, 2, 0, "oiwa_break6", WHITE, 0},
        {E::OIWA_DEBRIS, 0, 0, "oiwa_break1", WHITE, 0},
        {E::OIWA_DEBRIS, 0, 4, "oiwa_break2", WHITE, 0},
        {E::OIWA_DEBRIS, 0, 2, "oiwa_break3", WHITE, 0},
        {E::TUTORIAL_LOWER_LIMIT, 0, 0, "image/dummy", {1, 0, 0, 1}, 0},
        {E::CLOUD1, 0, 0, "cloud1", WHITE, 0},
        {E::CLOUD1, 7, 0, "cloud8", WHITE, 0},
        {E::SMOKE, 0, 0, "eff_smoke_ink", WHITE, 0},
        // drawn over everything else
        {E::DEBUG_DOT, 0, 0, "dummy", {0, 1, 0, 1}, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(name_of(c.type)) + " in slot " + std::to_string(c.slot));
        // Markers take up the slots below the wanted one, so the effect under test lands exactly
        // in c.slot.
        fill(c.slot);
        int n = spawn(c.type, {0, 0, 0}, c.prm1);
        ASSERT_EQ(n, c.slot);
        ASSERT_NE(slot(n).render, nullptr);
        EXPECT_EQ(slot(n).render, &obj(n)->renderer);
        EXPECT_STREQ(picture(n), c.picture);
        EXPECT_EQ(slot(n).render->color, c.color);
        EXPECT_EQ(slot(n).render->sorting_order, c.sorting_order);
        ac().delete_effect_all();
    }
}

TEST_F(effects, random_parts_come_from_the_seeded_draws) {
    // Each case draws on a copy of the seeded source what the kind should have drawn, in that
    // order, and looks at where the effect stands, how it is turned, how big it is and what it shows.
    const float deg = 1 / anim_cont::RADIAN;
    // check gets the copied source by reference and must draw from it what the spawn drew, in the
    // same order and with the same ranges. What it leaves behind is compared with the real source
    // after it returns.
    struct draw_case {
        const char* what;
        E type;
        float rotate1, flip;
        int32_t prm1;
        std::function<void(random_source& copy, int n)> check;
    };
    const draw_case cases[] = {
        {"crest splash, strength 2", E::SPLASH1, 2, 1, 0,
         [&](random_source& r, int n) {
             const float heading = r.range_real(0, 40), tilt = r.range_real(10, 40);
             EXPECT_FLOAT_EQ(obj(n)->local_rotation.z, tilt);
             const Vector2 v = slot(n).speed;
             EXPECT_NEAR(std::atan2(v.y, v.x) * deg, heading, 1e-3) << "thrown up and forward";
             // Strength counts squared: rotate1 2 gives a speed of 5 * 2 * 2 = 20.
             EXPECT_NEAR(v.magnitude(), 5 * 2 * 2, 1e-4) << "5 world units a tick per strength squared";
         }},
        {"crest splash, mirrored", E::SPLASH1, 2, -1, 0,
         [&](random_source& r, int n) {
             const float heading = r.range_real(0, 40);
             // The tilt is drawn and thrown away. Skipping it would leave the copy one draw behind
             // the real source and fail the comparison that follows the check.
             r.range_real(10, 40);
             const Vector2 v = slot(n).speed;
             // Negating x undoes the mirroring, so the same heading range of 0 to 40 can be
             // compared as for the unmirrored splash.
             EXPECT_NEAR(std::atan2(v.y, -v.x) * deg, heading, 1e-3) << "thrown up and back";
         }},
        {"crane", E::TSURU, 0, 1, 0,
         [&](random_source& r, int n) {
             const float dx = r.range_real(-40, 40), dy = r.range_real(-40, 40);
             EXPECT_EQ(obj(n)->local_position, (Vector3{440 + dx, 280 + dy, 0})) << "near the top right corner";
             EXPECT_EQ(obj(n)->local_scale, (Vector3{100, 100, 1}));
             EXPECT_EQ(slot(n).speed, (Vector2{-18, 6})) << "flies in to the left and up";
         }},
        {"plover", E::CHIDORI, 0, 1, 0,
         [&](random_source& r, int n) {
             const float x = r.range_real(200, 600), y = r.range_real(80, 240);
             EXPECT_EQ(obj(n)->local_position, (Vector3{x, y, 0}));
             EXPECT_EQ(slot(n).speed, (Vector2{-22, 8}));
         }},
        {"arrow", E::ARROW, 0, 1, 0,
         [&](random_source& r, int n) {
             const float x = r.range_real(200, 600), y = r.range_real(180, 360);
             EXPECT_EQ(obj(n)->local_position, (Vector3{x, y, 50}));
             EXPECT_FLOAT_EQ(obj(n)->local_rotation.z, -20);
             EXPECT_EQ(slot(n).speed, (Vector2{-12, 8}));
         }},
        {"smoke, heading 90", E::SMOKE, 90, 1, 0,
         [&](random_source& r, int n) {
             const int turn = r.range_int(0, 360);
             EXPECT_FLOAT_EQ(obj(n)->local_rotation.z, static_cast<float>(turn)) << "whole degrees";
             // starts 8 ticks out along its heading at 2 a tick, straight up here
             EXPECT_NEAR(obj(n)->local_position.x, 0, 1e-4);
             EXPECT_NEAR(obj(n)->local_position.y, 16, 1e-4);
             ticks(1);
             EXPECT_FLOAT_EQ(obj(n)->local_rotation.z, static_cast<float>(turn + 2)) << "2 whole degrees a tick";
         }},
        {"rock debris, heading 0", E::OIWA_DEBRIS, 0, 1, 0,
         [&](random_source& r, int n) {
             const float pace = r.range_real(0.8f, 1.6f);
             EXPECT_FLOAT_EQ(obj(n)->local_position.x, 8 * pace) << "starts 8 ticks out";
             EXPECT_NEAR(obj(n)->local_position.y, 0, 1e-5);
             ticks(1);
             EXPECT_FLOAT_EQ(obj(n)->local_position.x, 9 * pace) << "and flies on at its pace";
         }},
        {"rock piece, prm1 1", E::OIWA_BREAK, 0, 1, 1,
         [&](random_source& r, int n) {
             const float spin = r.range_real(-3, 3), sideways = r.range_real(-1, 1);
             ticks(1);
             EXPECT_FLOAT_EQ(obj(n)->local_rotation.z, spin) << "degrees a tick";
             EXPECT_FLOAT_EQ(obj(n)->local_position.x, sideways);
         }},
        {"spark, heading 0", E::SHINE_S1, 0, 1, 0,
         [&](random_source& r, int n) {
             const float size = r.range_real(0.2f, 0.8f);
             EXPECT_EQ(obj(n)->local_scale, (Vector3{size, size, 1}));
             EXPECT_FLOAT_EQ(obj(n)->local_position.x, 36) << "20 ticks out at 1.8 a tick";
         }},
        {"burst splash", E::SPLASH_EXP, 0, 1, 0,
         [&](random_source& r, int n) { EXPECT_FLOAT_EQ(obj(n)->local_rotation.z, r.range_real(0, 180)); }},
        {"rising sparkle", E::SHINE_S2, 0, 1, 0,
         [&](random_source& r, int n) { EXPECT_FLOAT_EQ(obj(n)->local_rotation.z, r.range_real(0, 360)); }},
        {"wing puff", E::WING, 0, 1, 0,
         [&](random_source& r, int n) {
             const float start = r.range_real(0, 360);
             ticks(1);
             EXPECT_FLOAT_EQ(obj(n)->local_rotation.z, start + 2) << "from its own angle, 2 degrees a tick";
         }},
        {"whale spray drop", E::SPLASH_WHALE3, 0, 1, 0,
         [&](random_source& r, int n) {
             const float x = r.range_real(-40, 40);
             EXPECT_EQ(obj(n)->local_position, (Vector3{x, 240, 0})) << "above the blowhole";
             const Vector2 v = slot(n).speed;
             EXPECT_NEAR(v.magnitude(), 8, 1e-4);
             // The cross product of the speed and the drop's place relative to the blowhole. It is
             // zero when both point along one line, so this checks the direction without working
             // out an angle.
             EXPECT_NEAR(v.x * 240 - v.y * x, 0, 1e-3) << "flies out away from the blowhole";
         }},
        {"board splash", E::SPLASH_BOARD, 0, 1, 0,
         [&](random_source& r, int n) {
             const char* const shown[5] = {"image/splash_a1", "image/splash_a2", "image/splash_a3", "image/splash_a4",
                                           "image/splash_a5"};
             EXPECT_STREQ(picture(n), shown[r.range_int(0, 5)]);
         }},
        {"whale spray", E::SPLASH_WHALE2, 0, 1, 0,
         [&](random_source& r, int n) {
             const char* const shown[4] = {"whale_sp1", "whale_sp2", "whale_sp3", "whale_sp4"};
             EXPECT_STREQ(picture(n), shown[r.range_int(0, 4)]);
         }},
        {"black cloud", E::CLOUD2, 0, 1, 0,
         [&](random_source& r, int n) { EXPECT_FLOAT_EQ(obj(n)->skeleton->time_scale, r.range_real(0.2f, 0.6f)); }},
        {"title cloud", E::MENU_CLOUD, 0, 1, 0,
         [&](random_source& r, int n) { EXPECT_FLOAT_EQ(obj(n)->skeleton->time_scale, r.range_real(0.6f, 1.2f)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Must be taken before the spawn, since it is the starting point from which the check
        // replays the draws.
        random_source copy = rt().rng;
        int n = spawn(c.type, {0, 0, 0}, c.prm1, c.rotate1, c.flip);
        ASSERT_GE(n, 0);
        ASSERT_NE(obj(n), nullptr);
        c.check(copy, n);
        // The two sources agree only if both made the same number of draws. Some checks run a
        // tick, so this also shows that the first tick of those kinds draws nothing.
        EXPECT_EQ(copy.next_u32(), rt().rng.next_u32()) << "no extra draws";
        ac().delete_effect_num(n);
    }
}

// A pool whose template library is empty for a while: no kind can build its display object.
struct no_templates {
    runtime& rt;
    template_library kept;
    // The library is replaced by a new one explicitly, because a moved-from object need not be
    // empty. The reference is declared before the kept library, and both are set before the body
    // runs.
    explicit no_templates(runtime& r) : rt(r), kept(std::move(r.templates)) { rt.templates = template_library{}; }
    // Restoring in the destructor also covers a fatal assertion, which returns from the test in
    // the middle of the loop.
    ~no_templates() { rt.templates = std::move(kept); }
};

TEST_F(effects, each_kind_takes_its_draws_whether_its_object_is_built_or_not) {
    // Draws are counted in steps of next_u32. A kind with 2 and 2 draws both before its object is
    // built; one with 1 and 0 draws only once the object stands. Moving a draw across that point
    // changes the second column and every random value that follows a failed spawn.
    struct draw_count {
        E type;
        const char* object;  // the template it is built from; nullptr: it has none
        int built, not_built;  // draws taken from the random source
    };
    // the draws that decide where and how it is built come first; the rest only once it stands
    const draw_count cases[] = {
        {E::SPLASH1, "pf_sprite", 2, 2},         {E::SPLASH_BOARD, "pf_sprite", 1, 1},
        {E::SPLASH_JUMP1, "pf_sprite", 0, 0},    {E::SPLASH_JUMP2, "pf_sprite", 0, 0},
        {E::SPLASH_EXP, "pf_sprite", 1, 0},      {E::SPLASH_CHAKUSUI, "pf_chakusui", 0, 0},
        {E::SPLASH_WHALE1, "pf_sprite", 0, 0},   {E::SPLASH_WHALE2, "pf_sprite", 1, 1},
        {E::SPLASH_WHALE3, "pf_sprite", 1, 0},   {E::SPLASH_ROCK1, "pf_rock_sp", 0, 0},
        {E::SPLASH_ROCK2, "pf_sprite", 0, 0},    {E::SPLASH_FISH, "pf_fish_sp", 0, 0},
        {E::SHINE_S1, "pf_sprite", 1, 0},        {E::SHINE_S2, "pf_sprite", 1, 0},
        {E::SHINE_S3, "pf_sprite", 0, 0},        {E::SHINE_COIN, "pf_sprite", 0, 0},
        {E::WING, "pf_sprite", 1, 0},            {E::FISH1_GET, "pf_sprite", 0, 0},
        {E::COIN_GET, "pf_sprite", 0, 0},        {E::FIRE_GET, "pf_fire", 0, 0},
        {E::FIRE_MINI, "pf_sprite", 0, 0},       {E::FIRE_UMIBOUZU_DEATH, "pf_fire", 0, 0},
        {E::POINT_PLAY, "pf_number", 0, 0},      {E::POINT_COMBO, "pf_number", 0, 0},
        {E::POINT_RESULT, "pf_number", 0, 0},    {E::COMBO_NUMBER, "pf_combo_num", 0, 0},
        {E::CHIDORI, "pf_sprite", 2, 2},         {E::TSURU, "pf_tsuru", 2, 2},
        {E::ARROW, "pf_sprite", 2, 2},           {E::KAMINARI, "pf_kaminari", 0, 0},
        {E::BOAT_HAT0, "pf_sprite", 0, 0},       {E::BOAT_HAT1, "pf_sprite", 0, 0},
        {E::BOAT_HAT2, "pf_sprite", 0, 0},       {E::ROCK_HIT, "pf_sprite", 0, 0},
        {E::FAN_DARK, "pf_sprite", 0, 0},        {E::OIWA_BREAK, "pf_sprite", 2, 2},
        {E::OIWA_DEBRIS, "pf_sprite", 1, 1},     {E::TUTORIAL_LOWER_LIMIT, "pf_sprite", 0, 0},
        {E::CLOUD1, "pf_sprite", 0, 0},          {E::CLOUD2, "pf_cloudblack", 1, 0},
        {E::SMOKE, "pf_sprite", 1, 0},           {E::MENU_CLOUD, "pf_cloud_title", 1, 0},
        {E::COMPLETE, nullptr, 0, 0},            {E::DEBUG_DOT, "pf_sprite", 0, 0},
    };
    // One row for each kind apart from NONE. A kind added to the enum without a row here fails the
    // test at once, before the loops run.
    ASSERT_EQ(std::size(cases), static_cast<size_t>(EFFTYPE_COUNT - 1)) << "every kind";
    // Takes the source by value, so the caller's copy is not moved on. It skips the given number
    // of draws and answers the one after them, which is what the real source must give next if
    // exactly that many were taken.
    auto advanced = [](random_source r, int draws) {
        for (int k = 0; k < draws; ++k) r.next_u32();
        return r.next_u32();
    };
    obj_ref holder = rt().objects.create("creature", ac().root);
    // first, while no skeleton object of an ended effect is kept to be taken again
    {
        no_templates none(rt());
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(name_of(c.type)) + " without its template");
            const int live = rt().objects.live_count(), mark = ac().end_num;
            rt().log.clear_recent();
            random_source before = rt().rng;
            // prm1 is 1 because that is a valid picture number for each kind that picks from a
            // list. With an index outside the list the request would be dropped before it reached
            // the missing template.
            ac().effect_set({.type = c.type, .pos1 = {0, 0, 0}, .rotate1 = 30, .prm1 = 1, .parent = holder});
            EXPECT_EQ(rt().rng.next_u32(), advanced(before, c.not_built));
            EXPECT_EQ(rt().objects.live_count(), live);
            EXPECT_EQ(ac().end_num, mark) << "slot 0 was taken and given back";
            if (c.object) {
                EXPECT_EQ(slot(0).type, E::NONE) << "the slot is given back at once";
                EXPECT_EQ(slot(0).parent_gameobject_id, 0);
                EXPECT_EQ(slot(0).render, nullptr);
                ASSERT_EQ(rt().log.recent().size(), 1u);
                EXPECT_EQ(rt().log.recent()[0], std::string("unknown template: ") + c.object);
            } else {
                EXPECT_EQ(slot(0).type, c.type) << "a marker needs no object";
                // The marker is removed so that slot 0 is free for the next case. The other kinds
                // have already given it back themselves.
                ac().delete_effect_num(0);
            }
        }
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(name_of(c.type));
        random_source before = rt().rng;
        int n = spawn(c.type, {0, 0, 0}, 1, 30, 1, 1, holder);
        ASSERT_GE(n, 0);
        EXPECT_EQ(rt().rng.next_u32(), advanced(before, c.built));
        ac().delete_effect_num(n);
    }
}

// The figure is pulled in so that it stays readable at the edge. With a player limit of 320 it
// stops at 272 on either side, so 300 becomes 272, and it goes no lower than -560. With a limit of
// 384, x 320 is left alone.
TEST_F(effects, point_play_stays_inside_the_play_field) {
    struct clamp_case {
        float limitx;
        Vector3 pos1;
        Vector2 placed;
    };
    const clamp_case cases[] = {
        {320, {-300, -1000, 0}, {-272, -560}},
        {320, {300, 0, 0}, {272, 0}},
        {320, {-100, -559, 0}, {-100, -559}},
        {320, {272, -560, 0}, {272, -560}},
        {384, {320, 10, 0}, {320, 10}},
        {384, {-320, 10, 0}, {-320, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pos1.x) + ", " + std::to_string(c.pos1.y));
        t.gen().PLAYER_LIMITX = c.limitx;
        int n = spawn(E::POINT_PLAY, c.pos1, 50);
        ASSERT_GE(n, 0);
        game_object* g = obj(n);
        EXPECT_FLOAT_EQ(g->local_position.x, c.placed.x);
        EXPECT_FLOAT_EQ(g->local_position.y, c.placed.y);
        EXPECT_EQ(g->local_scale, (Vector3{0.4f, 0.4f, 1}));
        ac().delete_effect_num(n);
    }
}

TEST_F(effects, point_figures_show_their_number) {
    // The digit sprites and the children share their names but mean different things: the child
    // num0 is the ones place and num1 the tens, while the sprite num7 is the digit 7. So 27 puts
    // num7 on child num0 and num2 on child num1.
    struct figure_case {
        E type;
        int32_t prm1;
        const char* ones;
        const char* tens;
        bool plus;
        Color col;
    };
    const figure_case cases[] = {
        {E::POINT_PLAY, 50, "num0", "num5", true, WHITE},
        {E::POINT_COMBO, 27, "num7", "num2", true, {0.9f, 0.23f, 0.23f, 1}},
        {E::POINT_RESULT, 34, "num4", "num3", false, BLACK},
        {E::COMBO_NUMBER, 12, "num2", "num1", false, BLACK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(name_of(c.type));
        int n = spawn(c.type, {0, 0, 0}, c.prm1);
        ASSERT_GE(n, 0);
        // Looks the child up under whatever object slot n holds now, so it must be called before
        // the effect is deleted at the end of the case.
        auto child = [&](const char* name) { return rt().objects.find_child(slot(n).obj, name).get(); };
        ASSERT_NE(child("num0"), nullptr);
        ASSERT_NE(child("num3"), nullptr);
        EXPECT_EQ(child("num0")->renderer.image->name, c.ones);
        EXPECT_EQ(child("num1")->renderer.image->name, c.tens);
        EXPECT_EQ(child("num0")->renderer.color, c.col);
        // centred: the two digits sit at +36 and -36
        EXPECT_FLOAT_EQ(child("num0")->local_position.x, 36);
        EXPECT_FLOAT_EQ(child("num1")->local_position.x, -36);
        // The plus sign's child exists in all four kinds and is only switched on or off, so a
        // missing sign shows as inactive and not as a null child.
        EXPECT_EQ(child("num3")->active, c.plus);
        if (c.plus) { EXPECT_EQ(child("num3")->renderer.image->name, "num_plus"); }
        ac().delete_effect_num(n);
    }
}

// ---- lifetimes ----------------------------------------------------------------------------

TEST_F(effects, each_kind_is_updated_until_its_end_tick) {
    // end_tick is the tick on which the slot is freed, so the effect is last seen on the tick
    // before it: a board splash with 30 is still there with cnt 29 and gone on the 30th update.
    struct life_case {
        E type;
        int end_tick;
    };
    const life_case cases[] = {
        {E::SPLASH1, 90},         {E::SPLASH_BOARD, 30},     {E::SPLASH_JUMP1, 40},     {E::SPLASH_JUMP2, 40},
        {E::SPLASH_EXP, 40},      {E::SPLASH_CHAKUSUI, 60},  {E::SPLASH_WHALE1, 90},    {E::SPLASH_WHALE2, 30},
        {E::SPLASH_WHALE3, 40},   {E::SPLASH_ROCK1, 120},    {E::SPLASH_ROCK2, 60},     {E::SPLASH_FISH, 30},
        {E::SHINE_S1, 30},        {E::SHINE_S2, 35},         {E::SHINE_S3, 30},         {E::SHINE_COIN, 60},
        {E::WING, 50},            {E::FISH1_GET, 60},        {E::COIN_GET, 60},         {E::FIRE_GET, 48},
        {E::FIRE_MINI, 60},       {E::FIRE_UMIBOUZU_DEATH, 60}, {E::POINT_PLAY, 120},   {E::POINT_COMBO, 120},
        {E::COMBO_NUMBER, 40},    {E::CHIDORI, 240},         {E::TSURU, 240},           {E::ARROW, 180},
        {E::KAMINARI, 60},        {E::BOAT_HAT0, 60},        {E::BOAT_HAT1, 80},        {E::BOAT_HAT2, 120},
        {E::ROCK_HIT, 60},        {E::FAN_DARK, 120},        {E::OIWA_BREAK, 60},       {E::OIWA_DEBRIS, 60},
        {E::SMOKE, 60},           {E::DEBUG_DOT, 60},
    };
    // all kinds live side by side in one pool, as in a run
    struct live {
        E type;
        int end_tick, slot;
        obj_ref o;
    };
    std::vector<live> effects_alive;
    for (const auto& c : cases) {
        int n = spawn(c.type, {0, 0, 0}, 1, 30);
        ASSERT_GE(n, 0) << name_of(c.type);
        // The object's handle is kept apart from the slot, so the object can still be asked about
        // once the slot has been freed.
        effects_alive.push_back({c.type, c.end_tick, n, slot(n).obj});
        ASSERT_TRUE(slot(n).obj.alive()) << name_of(c.type);
    }
    // 240 is the longest life in the table, that of the two birds. Nothing is spawned during the
    // loop, so a freed slot stays NONE and can be checked on each later tick as well.
    for (int tick = 1; tick <= 240; ++tick) {
        ac().anim_update();
        for (const auto& l : effects_alive) {
            SCOPED_TRACE(std::string(name_of(l.type)) + " tick " + std::to_string(tick));
            if (tick < l.end_tick) {
                ASSERT_EQ(slot(l.slot).type, l.type);
                ASSERT_EQ(slot(l.slot).cnt, tick);
                ASSERT_TRUE(l.o.alive());
            } else {
                ASSERT_EQ(slot(l.slot).type, E::NONE);
                // its display object goes with it, or waits hidden for the next effect of its template
                ASSERT_TRUE(!l.o.alive() || !rt().objects.active_in_hierarchy(l.o)) << "its display object goes with it";
            }
        }
    }
}

TEST_F(effects, kinds_without_an_end_stay_until_deleted) {
    // The order matters: the pool starts empty, so kind i lands in slot i and the loops below use
    // the two as one index.
    const E kinds[] = {E::TUTORIAL_LOWER_LIMIT, E::CLOUD1, E::CLOUD2, E::MENU_CLOUD, E::POINT_RESULT, E::COMPLETE};
    for (E k : kinds) ASSERT_GE(spawn(k, {0, 100, 0}), 0) << name_of(k);
    ticks(1000);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(slot(i).type, kinds[i]) << name_of(kinds[i]);
        EXPECT_EQ(slot(i).cnt, 1000);
        if (kinds[i] != E::COMPLETE) { EXPECT_TRUE(slot(i).obj.alive()); }
    }
    // Each tick adds a sixtieth of a second, so 1000 ticks come to about 16.67 seconds.
    EXPECT_NEAR(slot(0).time, 1000.f / 60.f, 1e-3) << "seconds since spawn";
    ac().delete_effect_all();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(slot(i).type, E::NONE);
}

// ---- per-tick animation ----------------------------------------------------------------------

TEST_F(effects, chidori_beats_its_wings_every_24_ticks) {
    int n = spawn(E::CHIDORI);
    ASSERT_GE(n, 0);
    // The first picture holds for half of the cycle and the other two for a quarter each: chidori1
    // up to 11, chidori2 from 12 to 17, chidori3 from 18 to 23, and chidori1 again at 24. The 72
    // ticks below cover the cycle three times.
    auto expected = [](int cnt) {
        int phase = cnt % 24;
        return phase < 12 ? "chidori1" : phase < 18 ? "chidori2" : "chidori3";
    };
    for (int cnt = 1; cnt <= 72; ++cnt) {
        ac().anim_update();
        ASSERT_STREQ(picture(n), expected(cnt)) << "cnt " << cnt;
    }
}

// Both birds lose 6 percent of their speed a tick at first, and at tick 60 they gain instead, 3
// percent across and 5 percent upwards. The speed is changed before the step, so the first step of
// the plover is 22 * 0.94 = 20.68 and not 22.
TEST_F(effects, birds_brake_then_climb_away) {
    int c = spawn(E::CHIDORI);
    int s = spawn(E::TSURU);
    Vector3 c0 = obj(c)->local_position;
    ac().anim_update();
    EXPECT_FLOAT_EQ(slot(c).speed.x, -22 * 0.94f);
    EXPECT_FLOAT_EQ(obj(c)->local_position.x, c0.x - 22 * 0.94f);
    EXPECT_FLOAT_EQ(slot(s).speed.y, 6 * 0.94f);
    // One tick has already run, so this stops at 59. The speed read next is the last one of the
    // braking part, and the update after it is the first that speeds up.
    ticks(58);
    Vector2 before = slot(s).speed;
    ac().anim_update();  // cnt 60
    EXPECT_FLOAT_EQ(slot(s).speed.x, before.x * 1.03f);
    EXPECT_FLOAT_EQ(slot(s).speed.y, before.y * 1.05f);
}

// The size is scale1 * cnt / 8 up to tick 8 and then falls by 1/32 of scale1 a tick. At tick 29
// that leaves 1 - 21/32 = 11/32. The flip goes into x alone, and the spawned size of 0.01 shows
// only until the first tick.
TEST_F(effects, board_splash_grows_then_shrinks) {
    struct board_case {
        float scale1, flip;
        int cnt;
        float x, y;
    };
    const board_case cases[] = {
        {1, -1, 1, -0.125f, 0.125f},   {1, -1, 7, -0.875f, 0.875f},   {1, -1, 8, -1, 1},
        {1, -1, 29, -11.f / 32, 11.f / 32}, {2, 1, 1, 0.25f, 0.25f},   {2, 1, 8, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("scale " + std::to_string(c.scale1) + " cnt " + std::to_string(c.cnt));
        int n = spawn(E::SPLASH_BOARD, {0, 0, 0}, 0, 0, c.flip, c.scale1);
        ASSERT_GE(n, 0);
        EXPECT_EQ(obj(n)->local_scale, (Vector3{0.01f, 0.01f, 1}));
        ticks(c.cnt);
        EXPECT_FLOAT_EQ(obj(n)->local_scale.x, c.x);
        EXPECT_FLOAT_EQ(obj(n)->local_scale.y, c.y);
        EXPECT_FLOAT_EQ(obj(n)->local_scale.z, 1);
        ac().delete_effect_num(n);
    }
}

TEST_F(effects, arrow_shrinks_linearly) {
    int n = spawn(E::ARROW);
    ASSERT_GE(n, 0);
    // Scale is (440 - cnt) / 400 and the angle is -20 + 0.6 * cnt. At 100 this gives 0.85 and 40
    // degrees. The arrow therefore starts above full size and is still at about 0.65 when it is
    // freed at 180.
    const struct {
        int cnt;
        float k, rotation;
    } cases[] = {{1, 439.f / 400, -19.4f}, {100, 340.f / 400, 40}, {179, 261.f / 400, 87.4f}};
    int done = 0;
    for (const auto& c : cases) {
        // Runs only the ticks that are still missing, since one arrow serves all the cases. The
        // rows must therefore stay in rising order of cnt.
        ticks(c.cnt - done);
        done = c.cnt;
        SCOPED_TRACE(c.cnt);
        EXPECT_FLOAT_EQ(obj(n)->local_scale.x, c.k);
        EXPECT_FLOAT_EQ(obj(n)->local_scale.y, c.k);
        EXPECT_FLOAT_EQ(obj(n)->local_scale.z, 0);
        EXPECT_NEAR(obj(n)->local_rotation.z, c.rotation, 1e-3);
    }
    ac().anim_update();
    EXPECT_EQ(slot(n).type, E::NONE);
}

// Alpha is 0.6 - 0.01 * (cnt % 60): it sinks to 0.01 at tick 59 and jumps back to 0.6 at 60,
// without fading up. Only alpha moves; the red stays as spawned.
TEST_F(effects, tutorial_lower_limit_pulses_red) {
    int n = spawn(E::TUTORIAL_LOWER_LIMIT, {0, -500, 0});
    ASSERT_GE(n, 0);
    EXPECT_EQ(slot(n).render->color, (Color{1, 0, 0, 1}));
    const struct {
        int cnt;
        float alpha;
    } cases[] = {{1, 0.59f}, {30, 0.3f}, {59, 0.01f}, {60, 0.6f}, {61, 0.59f}, {120, 0.6f}};
    int done = 0;
    for (const auto& c : cases) {
        ticks(c.cnt - done);
        done = c.cnt;
        SCOPED_TRACE(c.cnt);
        const Color col = slot(n).render->color;
        EXPECT_EQ(col.r, 1);
        EXPECT_EQ(col.g, 0);
        EXPECT_EQ(col.b, 0);
        EXPECT_NEAR(col.a, c.alpha, 1e-6);
    }
}

TEST_F(effects, fades_keep_their_tint_and_reach_zero_on_the_last_tick) {
    // An alpha below 1 is chosen on purpose, to show that the fade scales the tint's own alpha:
    // the crest splash at tick 61 has 0.5 * 29 / 30. With 1 here, a fade that overwrote the alpha
    // would look the same.
    t.pd().splash_color = {0.4f, 0.8f, 1.0f, 0.5f};
    // The debris is spawned white but fades in the splash colour: at tick 50 it has 10 of its 20
    // fade ticks left, so its alpha is 0.5 * 10 / 20 = 0.25. Smoke stays white and does not pick
    // up the splash colour at all.
    struct fade_case {
        E type;
        int cnt;
        Color col;
    };
    const fade_case cases[] = {
        {E::SPLASH1, 60, {0.4f, 0.8f, 1.0f, 0.5f}},            // the spawn tint, untouched until 61
        {E::SPLASH1, 61, {0.4f, 0.8f, 1.0f, 0.5f * 29 / 30}},
        {E::SPLASH1, 89, {0.4f, 0.8f, 1.0f, 0.5f / 30}},
        {E::SPLASH_WHALE3, 5, {1, 1, 1, 0.5f}},
        {E::SPLASH_WHALE3, 10, {1, 1, 1, 0.9f}},               // tick 10 keeps the colour of tick 9
        {E::SPLASH_WHALE3, 11, {1, 1, 1, 29.f / 30}},
        {E::SHINE_S2, 26, {1, 1, 1, 0.9f}},
        {E::ROCK_HIT, 29, {1, 1, 1, 1}},
        {E::ROCK_HIT, 45, {1, 1, 1, 0.5f}},
        {E::SMOKE, 30, {1, 1, 1, 1}},                          // drawn in its own ink: only its opacity fades
        {E::SMOKE, 45, {1, 1, 1, 0.5f}},
        {E::OIWA_DEBRIS, 50, {0.4f, 0.8f, 1.0f, 0.25f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(name_of(c.type)) + " cnt " + std::to_string(c.cnt));
        int n = spawn(c.type, {0, 0, 0}, 0, 20);
        ASSERT_GE(n, 0);
        ticks(c.cnt);
        ASSERT_EQ(slot(n).type, c.type);
        const Color got = slot(n).render->color;
        EXPECT_NEAR(got.r, c.col.r, 1e-5);
        EXPECT_NEAR(got.g, c.col.g, 1e-5);
        EXPECT_NEAR(got.b, c.col.b, 1e-5);
        EXPECT_NEAR(got.a, c.col.a, 1e-5);
        ac().delete_effect_num(n);
    }
}

TEST_F(effects, fading_kinds_clear_over_their_last_ticks) {
    // With a tint alpha of 1, the alpha that is read back is the fade factor itself and can be
    // compared with the formula directly.
    t.pd().splash_color = {0.4f, 0.8f, 1.0f, 1};
    struct fade_case {
        E type;
        int end;      // the tick it is freed on
        int from;     // the first tick of the fade
        int over;     // alpha falls by 1 / over a tick, to 0 on the end tick
        int fade_in;  // ticks 1 .. fade_in - 1 show alpha cnt / fade_in, and the last of them holds
        bool skeleton;
    };
    const fade_case cases[] = {
        {E::SPLASH1, 90, 61, 30, 0, false},         {E::SPLASH_JUMP1, 40, 31, 10, 0, false},
        {E::SPLASH_JUMP2, 40, 31, 10, 0, false},    {E::SPLASH_WHALE2, 30, 21, 10, 0, false},
        {E::SPLASH_WHALE3, 40, 11, 30, 10, false},  {E::SPLASH_ROCK2, 60, 11, 50, 0, false},
        {E::SHINE_S2, 35, 26, 10, 0, false},        {E::SHINE_COIN, 60, 31, 30, 0, false},
        {E::WING, 50, 31, 20, 0, false},            {E::FIRE_MINI, 60, 31, 30, 0, false},
        {E::FIRE_UMIBOUZU_DEATH, 60, 31, 30, 10, true}, {E::BOAT_HAT0, 60, 31, 30, 0, false},
        {E::BOAT_HAT1, 80, 61, 20, 0, false},       {E::BOAT_HAT2, 120, 91, 30, 0, false},
        // these two hold fully opaque up to the fade, which starts at alpha 1
        {E::ROCK_HIT, 60, 30, 30, 0, false},        {E::FAN_DARK, 120, 90, 30, 0, false},
        {E::OIWA_BREAK, 60, 31, 30, 0, false},      {E::OIWA_DEBRIS, 60, 41, 20, 0, false},
        {E::SMOKE, 60, 31, 30, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(name_of(c.type));
        int n = spawn(c.type, {0, 0, 0}, 0, 20);
        ASSERT_GE(n, 0);
        for (int cnt = 1; cnt < c.end; ++cnt) {
            ac().anim_update();
            SCOPED_TRACE(cnt);
            ASSERT_EQ(slot(n).type, c.type);
            // A skeleton kind has no render pointer, so its fade is read from the skeleton's tint.
            const float alpha = c.skeleton ? obj(n)->skeleton->tint.a : slot(n).render->color.a;
            float expected = 1;
            // The fade counts down to the end tick: a crest splash shows 29/30 at 61 and 1/30 at
            // 89. Kinds that fade in stop at 9/10 and hold it, so FIRE_UMIBOUZU_DEATH stays at 0.9
            // from tick 9 to 30 and then goes up a little, to 29/30, as the fade begins.
            if (cnt >= c.from) expected = static_cast<float>(c.end - cnt) / static_cast<float>(c.over);
            else if (c.fade_in) expected = static_cast<float>(std::min(cnt, c.fade_in - 1)) / c.fade_in;
            ASSERT_NEAR(alpha, expected, 1e-5);
        }
        ac().anim_update();
        EXPECT_EQ(slot(n).type, E::NONE);
    }
    // the hit and the dark fan are drawn fully opaque on every tick before their fade, whatever
    // their colour was left at
    for (E type : {E::ROCK_HIT, E::FAN_DARK}) {
        SCOPED_TRACE(name_of(type));
        int n = spawn(type);
        ASSERT_GE(n, 0);
        // The colour is spoiled by hand because the spawn already leaves it white. Only this way
        // does the test show that the tick itself writes the colour.
        slot(n).render->color = {0.5f, 0.5f, 0.5f, 0.3f};
        ticks(1);
        EXPECT_EQ(slot(n).render->color, WHITE);
        ac().delete_effect_num(n);
    }
}

TEST_F(effects, spinning_kinds_turn_at_their_rate) {
    struct spin_case {
        E type;
        float rate;   // degrees a tick; 0: keeps the tilt it was spawned with
        float start;  // the angle before the first tick
    };
    const spin_case cases[] = {
        {E::SHINE_S3, 3, 0},       {E::SHINE_COIN, 2, 0},   {E::FISH1_GET, 12, 0},   {E::COIN_GET, 16, 0},
        {E::BOAT_HAT0, -12, 0},    {E::BOAT_HAT1, -4, 0},   {E::BOAT_HAT2, -12, 0},  {E::FAN_DARK, -8, 0},
        {E::ARROW, 0.6f, -20},
        // spawned turned by 30 degrees, and they stay so
        {E::SPLASH_BOARD, 0, 30},  {E::SPLASH_JUMP1, 0, 30}, {E::SPLASH_JUMP2, 0, 30}, {E::SPLASH_CHAKUSUI, 0, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(name_of(c.type));
        // All kinds are asked for a rotation of 30. The ones that spin ignore it and start from
        // their own angle, 0 or -20 for the arrow, while the splashes in the last rows keep it.
        int n = spawn(c.type, {0, 0, 0}, 0, 30);
        ASSERT_GE(n, 0);
        int done = 0;
        for (int cnt : {1, 2, 7, 20}) {
            ticks(cnt - done);
            done = cnt;
            // The angle grows evenly from the start angle: the arrow at tick 20 stands at -20 + 12
            // = -8.
            EXPECT_NEAR(obj(n)->local_rotation.z, c.start + c.rate * static_cast<float>(cnt), 1e-4) << "cnt " << cnt;
        }
        ac().delete_effect_num(n);
    }
}

TEST_F(effects, pickups_wait_then_fly_to_their_counter) {
    // The two counters are put on different sides, so a pickup that heads for the wrong one is off
    // in x from its first step.
    t.gen().score_disp_pos = {-200, 700, 0};
    t.gen().combo_disp_pos = {250, 600, 0};
    const Vector3 from{40, -100, 0};
    // The way is longer than the life allows. A fish waits 16 ticks and would need 45, but it is
    // freed at 60, so it is last seen at 43/45 of the way. The fire waits 8, needs 40, and is last
    // seen at 39/40.
    struct pickup_case {
        E type;
        Vector3 to;
        int waits;  // ticks it hangs where it was caught
        int ticks;  // ticks the whole way takes
    };
    const pickup_case cases[] = {
        {E::FISH1_GET, {-200, 700, 0}, 16, 45},
        {E::COIN_GET, {-200, 700, 0}, 16, 45},
        {E::FIRE_GET, {250, 600, 0}, 8, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(name_of(c.type));
        int n = spawn(c.type, from);
        ASSERT_GE(n, 0);
        ticks(c.waits);
        EXPECT_EQ(obj(n)->local_position, from);
        const int end = c.type == E::FIRE_GET ? 48 : 60;
        for (int k : {1, 10, end - 1 - c.waits}) {
            // slot.cnt - waits is the number of ticks already flown, so this runs exactly up to
            // flight tick k. For the fish with k 10 that is 10 - 1 = 9 more ticks.
            ticks(k - (slot(n).cnt - c.waits));
            SCOPED_TRACE(k);
            const float part = static_cast<float>(k) / static_cast<float>(c.ticks);
            EXPECT_NEAR(obj(n)->local_position.x, from.x + (c.to.x - from.x) * part, 1e-3);
            EXPECT_NEAR(obj(n)->local_position.y, from.y + (c.to.y - from.y) * part, 1e-3);
        }
        ac().delete_effect_num(n);
    }
}

TEST_F(effects, sizes_change_only_in_their_window) {
    // The factor is applied to the size shown on the tick before, so it compounds. Outside its
    // window the size has to stay exactly as it was, which the test reads as a ratio of 1.
    struct size_case {
        E type;
        float per_tick;  // factor on the shown size each tick of the window
        int first, last; // the window of ticks; last 0: to its end
        int end;
    };
    const size_case cases[] = {
        {E::SPLASH_EXP, 1.005f, 1, 19, 40},   {E::SHINE_S1, 0.9f, 11, 0, 30},    {E::SHINE_S2, 1.02f, 1, 15, 35},
        {E::SHINE_S3, 0.9f, 21, 0, 30},       {E::SHINE_COIN, 1.005f, 1, 0, 60}, {E::WING, 0.96f, 21, 0, 50},
        {E::SPLASH_WHALE2, 1.04f, 1, 0, 30},  {E::SPLASH_WHALE3, 1.005f, 1, 0, 40}, {E::SPLASH_ROCK2, 1.01f, 1, 0, 60},
        {E::SPLASH_JUMP1, 0.995f, 1, 0, 40},  {E::SMOKE, 1.002f, 1, 0, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(name_of(c.type));
        int n = spawn(c.type);
        ASSERT_GE(n, 0);
        float before = obj(n)->local_scale.x;
        for (int cnt = 1; cnt < c.end; ++cnt) {
            ac().anim_update();
            SCOPED_TRACE(cnt);
            const float now = obj(n)->local_scale.x;
            ASSERT_FLOAT_EQ(obj(n)->local_scale.y, now);
            const bool in = cnt >= c.first && (c.last == 0 || cnt <= c.last);
            // Two kinds are spawned at size 0, and a ratio to that cannot be formed. Their first
            // tick is skipped here; for the rock spray the table below checks it.
            if (before != 0) { ASSERT_NEAR(now / before, in ? c.per_tick : 1.f, 1e-5); }
            before = now;
        }
        ac().delete_effect_num(n);
    }
    // what the first tick shows where it differs from the spawned size
    struct first_case {
        E type;
        float scale1;
        Vector3 spawned;
        float first;
    };
    const first_case firsts[] = {
        {E::SPLASH_ROCK2, 3, {0, 0, 1}, 0.5f * 1.01f},  // spawned unseen, then half size whatever the caller's
        {E::SHINE_S2, 0.7f, {1, 1, 1}, 0.7f * 1.02f},   // spawned at the picture's size, then the caller's
        {E::SHINE_COIN, 0.7f, {1, 1, 1}, 0.7f * 1.005f},
    };
    for (const auto& c : firsts) {
        SCOPED_TRACE(name_of(c.type));
        int n = spawn(c.type, {0, 0, 0}, 0, 0, 1, c.scale1);
        ASSERT_GE(n, 0);
        EXPECT_EQ(obj(n)->local_scale, c.spawned);
        ticks(1);
        EXPECT_FLOAT_EQ(obj(n)->local_scale.x, c.first);
        ac().delete_effect_num(n);
    }
}

TEST_F(effects, moving_kinds_follow_their_drag_and_fall) {
    // Seen from where the effect stands tick after tick: its step is its speed (less what it sinks
    // beside it), and each tick its speed keeps a share and loses a fall.
    auto toward = [](float pace, float deg) {
        return Vector2{pace * std::cos(deg * anim_cont::RADIAN), pace * std::sin(deg * anim_cont::RADIAN)};
    };
    struct motion_case {
        E type;
        float rotate1, flip;
        std::optional<Vector2> start;  // world units a tick at spawn; not given: drawn
        Vector2 keep, fall;
        float sink;  // world units a tick below its speed; negative rises
    };
    const motion_case cases[] = {
        {E::SPLASH1, 2, 1, {}, {0.99f, 0.98f}, {0, 0}, 1},
        // thrown back against the board's flip, along its tilt
        {E::SPLASH_BOARD, 30, -1, toward(0.8f, 30), {0.99f, 0.99f}, {0, 0.25f}, 0},
        {E::SPLASH_BOARD, 30, 1, toward(-0.8f, 30), {0.99f, 0.99f}, {0, 0.25f}, 0},
        {E::SPLASH_JUMP1, 30, 1, toward(1, -60), {1, 1}, {0, 0}, 0},
        {E::SPLASH_JUMP2, 30, -1, toward(1, 30), {1, 1}, {0, 0}, 0},
        {E::SPLASH_EXP, 0, 1, Vector2{0, 0}, {1, 1}, {0, 0}, 0.5f},
        {E::SPLASH_WHALE2, 0, 1, Vector2{0, 12}, {1, 1}, {0, 0.4f}, 0},
        {E::SPLASH_WHALE3, 0, 1, {}, {0.9f, 0.9f}, {-0.1f, 0.02f}, 0},
        {E::SPLASH_ROCK2, 0, -1, Vector2{-8, 8}, {0.9f, 0.9f}, {0, 0.05f}, 0},
        {E::SHINE_S1, 45, 1, toward(1.8f, 45), {0.96f, 0.96f}, {0, 0.05f}, 0},
        {E::SHINE_S2, 0, 1, Vector2{0, 1.2f}, {1, 1}, {0, 0.1f}, 0},
        {E::WING, 60, 1, toward(2, 60), {0.98f, 0.98f}, {0, 0}, 0},
        {E::FIRE_UMIBOUZU_DEATH, 0, 1, Vector2{0, 0}, {1, 1}, {0, 0}, -1.5f},
        {E::POINT_COMBO, 0, 1, Vector2{0, 0.25f}, {1, 1}, {0, 0}, 0},
        {E::ARROW, 0, 1, Vector2{-12, 8}, {0.99f, 1}, {0, 0.2f}, 0},
        // the hats fly back against the boat's flip, the last one up and forward
        {E::BOAT_HAT0, 0, -1, Vector2{1, 0.5f}, {1, 1}, {0, 0.1f}, 0},
        {E::BOAT_HAT1, 0, 1, Vector2{-3.2f, 0.5f}, {1, 1}, {0, 0.1f}, 0},
        {E::BOAT_HAT2, 0, -1, Vector2{-1, 4.5f}, {1, 1}, {0, 0.15f}, 0},
        {E::FAN_DARK, 0, 1, Vector2{-1, 6}, {1, 1}, {0, 0.1f}, 0},
        {E::OIWA_BREAK, 0, 1, {}, {1, 1}, {0, 0.1f}, 0},
        {E::OIWA_DEBRIS, 45, 1, {}, {1, 1}, {0, 0.08f}, 0},
        {E::SMOKE, 30, 1, toward(2, 30), {0.96f, 0.96f}, {0, 0}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(name_of(c.type)) + " flip " + std::to_string(c.flip));
        int n = spawn(c.type, {0, 0, 0}, 0, c.rotate1, c.flip);
        ASSERT_GE(n, 0);
        // The starting speed is read from the slot, so rows whose speed is drawn at random can be
        // followed too. Rows with a known start are checked against it first.
        Vector2 speed = slot(n).speed;
        if (c.start) {
            EXPECT_NEAR(speed.x, c.start->x, 1e-5);
            EXPECT_NEAR(speed.y, c.start->y, 1e-5);
        }
        Vector3 at = obj(n)->local_position;
        for (int cnt = 1; cnt <= 10; ++cnt) {
            ac().anim_update();
            SCOPED_TRACE(cnt);
            // Speed changes first and the step then uses the new speed. The mirrored rock spray
            // starts at (-8, 8) and moves by (-7.2, 7.15) on its first tick: 8 * 0.9 - 0.05. A
            // negative fall adds speed instead, as the whale drop gains 0.1 in x.
            speed = {speed.x * c.keep.x - c.fall.x, speed.y * c.keep.y - c.fall.y};
            const Vector3 now = obj(n)->local_position;
            ASSERT_NEAR(now.x - at.x, speed.x, 1e-4);
            // Sinking moves the effect without going into its speed. The burst splash has speed 0
            // and still drops 0.5 a tick, and the row with sink -1.5 rises.
            ASSERT_NEAR(now.y - at.y, speed.y - c.sink, 1e-4);
            at = now;
        }
        ac().delete_effect_num(n);
    }
}

TEST_F(effects, movement_laws) {
    // One tick (or a few) of several kinds from a known start, checked against the written laws.
    int p = spawn(E::POINT_PLAY, {0, 0, 0}, 5);
    int s1 = spawn(E::SPLASH1, {0, 0, 0}, 0, 1);
    int mini = spawn(E::FIRE_MINI, {10, 20, 0}, 90);
    int cloud = spawn(E::CLOUD1, {0, 196, 0}, 0);
    int combo = spawn(E::COMBO_NUMBER, {0, 0, 0}, 10);
    int whale = spawn(E::SPLASH_WHALE1);
    // Kept before the tick because the splash's speed is random. The tick overwrites it, and the
    // expected step is worked out from this first value.
    Vector2 v1 = slot(s1).speed;
    ac().anim_update();

    // The point figure is the other way round from the kinds in the motion table: it moves by its
    // old speed, 3.5, and only then slows to 3.4.
    EXPECT_FLOAT_EQ(obj(p)->local_position.y, 3.5f);
    EXPECT_FLOAT_EQ(slot(p).speed.y, 3.4f);
    // the crest splash drops one extra unit a tick on top of its own speed
    EXPECT_FLOAT_EQ(obj(s1)->local_position.x, v1.x * 0.99f);
    EXPECT_FLOAT_EQ(obj(s1)->local_position.y, v1.y * 0.98f - 1);
    // orbit: angle 4 * 1 + 90 degrees, radius 11
    EXPECT_NEAR(obj(mini)->local_position.x, 10 + 11 * std::cos(94 * anim_cont::RADIAN), 1e-4);
    EXPECT_NEAR(obj(mini)->local_position.y, 20 + 11 * std::sin(94 * anim_cont::RADIAN), 1e-4);
    // sway amplitude 0.3 * (196 - 96) = 30
    EXPECT_NEAR(obj(cloud)->local_position.x, 30 * std::sin(0.2f * (300 + 1) * anim_cont::RADIAN), 1e-4);
    EXPECT_FLOAT_EQ(obj(cloud)->local_position.y, 196);
    EXPECT_NEAR(obj(combo)->local_position.z, -100.1f + 0.02f, 1e-4);
    EXPECT_FLOAT_EQ(slot(combo).scale, 0.13f);
    // The whale splash grows by a tenth a tick to full size at tick 10, and shrinks by the same
    // over its last ten: at 85 it has 5 of 10 left, so 0.5.
    EXPECT_FLOAT_EQ(obj(whale)->local_scale.x, 0.1f);

    ticks(59);
    // the point figure stops decelerating once it is down to 0.2 per tick
    EXPECT_GT(slot(p).speed.y, 0.1f);
    // A range, not an exact value, since taking 0.1 off a float again and again need not land on
    // 0.2 exactly.
    EXPECT_LE(slot(p).speed.y, 0.2f + 1e-4f);
    // The size is tested before it is raised: 13 steps give 0.49, which is still below 0.5, so a
    // 14th follows and it rests at 0.52. The number is freed on tick 40, well before this point,
    // and the slot still shows the last value it had.
    EXPECT_NEAR(slot(combo).scale, 0.1f + 14 * 0.03f, 1e-4) << "grows to 0.5 and stops";
    EXPECT_FLOAT_EQ(obj(whale)->local_scale.x, 1.f) << "holds between ticks 10 and 80";
    ticks(25);  // cnt 85
    EXPECT_NEAR(obj(whale)->local_scale.x, 0.5f, 1e-5);
}

// The flag is one switch for all combo figures, set by a spawn and cleared by whichever figure
// ends. The second figure starts 60 ticks after the first, so it is at cnt 60 when the first one
// ends and clears the flag.
TEST_F(effects, point_combo_clears_its_flag_on_its_end_tick) {
    ASSERT_FALSE(t.pd().disp_combo_point);
    int first = spawn(E::POINT_COMBO, {0, 0, 0}, 10);
    ASSERT_GE(first, 0);
    EXPECT_TRUE(t.pd().disp_combo_point);
    ticks(60);
    int second = spawn(E::POINT_COMBO, {0, 0, 0}, 20);
    ASSERT_GE(second, 0);
    ticks(59);  // first at cnt 119
    EXPECT_TRUE(t.pd().disp_combo_point);
    ac().anim_update();  // first at cnt 120
    EXPECT_EQ(slot(first).type, E::NONE);
    EXPECT_EQ(slot(second).type, E::POINT_COMBO);
    EXPECT_FALSE(t.pd().disp_combo_point) << "cleared even though a later figure is still up";
    // Set by hand, since only a spawn would raise it again. This makes the second figure's own
    // clearing, 60 ticks later, visible.
    t.pd().disp_combo_point = true;
    ticks(59);
    EXPECT_TRUE(t.pd().disp_combo_point);
    ac().anim_update();
    EXPECT_FALSE(t.pd().disp_combo_point);
}

// prm1 numbers the pieces of the broken rock. The upward speed is 2 - prm1, so the pieces part
// from each other, and the picture is oiwa_break4 plus prm1. The sideways speed and the spin in
// degrees a tick are drawn, hence the ranges.
TEST_F(effects, oiwa_break_speed_and_picture_follow_prm1) {
    const struct {
        int32_t prm1;
        float vy;
        const char* picture;
    } cases[] = {{0, 2, "oiwa_break4"}, {1, 1, "oiwa_break5"}, {2, 0, "oiwa_break6"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prm1);
        int n = spawn(E::OIWA_BREAK, {0, 0, 0}, c.prm1);
        ASSERT_GE(n, 0);
        EXPECT_FLOAT_EQ(slot(n).speed.y, c.vy);
        EXPECT_GE(slot(n).speed.x, -1);
        EXPECT_LE(slot(n).speed.x, 1);
        EXPECT_GE(slot(n).angle, -3);
        EXPECT_LE(slot(n).angle, 3);
        EXPECT_STREQ(picture(n), c.picture);
        ac().delete_effect_num(n);
    }
}

// ---- deletion and vanished parents -----------------------------------------------------------

TEST_F(effects, same_parent_frees_sprite_kinds_only) {
    obj_ref rock = rt().objects.create("rock", ac().root);
    obj_ref other = rt().objects.create("other", ac().root);
    int sm = spawn(E::SMOKE, {0, 0, 0}, 0, 0, 1, 1, rock);
    int hit = spawn(E::ROCK_HIT, {0, 0, 0}, 0, 0, 1, 1, rock);
    int fish = spawn(E::SPLASH_FISH, {0, 0, 0}, 0, 0, 1, 1, rock);
    int pts = spawn(E::POINT_PLAY, {0, 0, 0}, 5, 0, 1, 1, rock);
    int dot = spawn(E::DEBUG_DOT, {0, 0, 0}, 0, 0, 1, 1, rock);
    int elsewhere = spawn(E::SMOKE, {0, 0, 0}, 0, 0, 1, 1, other);
    int marker = spawn(E::COMPLETE);
    // Taken before the sweep, as they are needed afterwards to show that the objects themselves
    // are gone and not only the slots.
    obj_ref sm_obj = slot(sm).obj, hit_obj = slot(hit).obj;

    ac().delete_effect_same_parent(rock.id);
    EXPECT_EQ(slot(sm).type, E::NONE);
    EXPECT_EQ(slot(hit).type, E::NONE);
    EXPECT_FALSE(sm_obj.alive());
    EXPECT_FALSE(hit_obj.alive());
    EXPECT_EQ(slot(fish).type, E::SPLASH_FISH) << "template kinds carry no parent id";
    EXPECT_EQ(slot(pts).type, E::POINT_PLAY);
    EXPECT_EQ(slot(dot).type, E::DEBUG_DOT);
    EXPECT_EQ(slot(elsewhere).type, E::SMOKE);
    EXPECT_TRUE(rock.alive());

    // an empty handle's identity is 0, the id every template kind and marker carries
    ac().delete_effect_same_parent(0);
    EXPECT_EQ(slot(fish).type, E::SPLASH_FISH);
    EXPECT_EQ(slot(pts).type, E::POINT_PLAY);
    EXPECT_EQ(slot(dot).type, E::DEBUG_DOT);
    EXPECT_EQ(slot(marker).type, E::COMPLETE);

    // the freed slots still carry the id; sweeping again harms nothing
    ac().delete_effect_same_parent(rock.id);
    EXPECT_EQ(slot(elsewhere).type, E::SMOKE);
}

TEST_F(effects, delete_by_type_and_count) {
    for (int i = 0; i < 3; ++i) spawn(E::SMOKE);
    for (int i = 0; i < 2; ++i) spawn(E::CLOUD1, {0, 0, 0}, i);
    spawn(E::TSURU);
    EXPECT_EQ(ac().count_effect_type(E::SMOKE), 3);
    EXPECT_EQ(ac().count_effect_type(E::CLOUD1), 2);
    EXPECT_EQ(ac().count_effect_type(E::TSURU), 1);
    const int live = rt().objects.live_count();
    ac().delete_effect_type(E::SMOKE);
    EXPECT_EQ(ac().count_effect_type(E::SMOKE), 0);
    EXPECT_EQ(ac().count_effect_type(E::CLOUD1), 2);
    // One object for each smoke, destroyed at once. No such count is made for the crane below,
    // because a skeleton object may be kept hidden for the next effect of its template.
    EXPECT_EQ(rt().objects.live_count(), live - 3);
    ac().delete_effect_type(E::TSURU);
    EXPECT_EQ(ac().count_effect_type(E::TSURU), 0);
    ac().delete_effect_all();
    EXPECT_EQ(ac().count_effect_type(E::CLOUD1), 0);
    // Six effects were spawned into slots 0 to 5, and no tick has run since, so the mark still
    // stands at 5.
    EXPECT_EQ(ac().end_num, 5);
    // Numbers outside the pool, one on each side, must be ignored. There is nothing to compare
    // afterwards; the test passes if the calls return.
    ac().delete_effect_num(-1);
    ac().delete_effect_num(anim_cont::EFFECT_MAX);
}

TEST_F(effects, vanished_parent_is_never_touched) {
    obj_ref creature = rt().objects.create("creature", ac().root);
    int coin = spawn(E::SHINE_COIN, {0, 0, 0}, 0, 0, 1, 1, creature);
    int smoke = spawn(E::SMOKE, {0, 0, 0}, 0, 0, 1, 1, creature);
    int crane = spawn(E::TSURU, {0, 0, 0}, 0, 0, 1, 1, creature);
    int cloud = spawn(E::CLOUD1, {0, 0, 0}, 0, 0, 1, 1, creature);
    // recolours its sprite on every tick
    int bar = spawn(E::TUTORIAL_LOWER_LIMIT, {0, 0, 0}, 0, 0, 1, 1, creature);
    ticks(3);
    // The effects' objects hang below the creature and go with it, while their slots stay in use
    // with handles that no longer lead anywhere. Each later tick and deletion has to cope with
    // that.
    rt().objects.destroy(creature);
    // new objects take over the freed places in the object store
    std::vector<obj_ref> newcomers;
    for (int i = 0; i < 8; ++i) {
        obj_ref o = rt().objects.create("newcomer", ac().root);
        // Colour, place and size are values that no effect would write by itself here. If a tick
        // still wrote through a pointer into a reused place, at least one of the checks at the end
        // would notice.
        o->renderer.color = {0.25f, 0.25f, 0.25f, 1};
        o->local_position = {7, 7, 7};
        o->local_scale = {3, 3, 3};
        newcomers.push_back(o);
    }
    ac().anim_update();
    EXPECT_EQ(slot(coin).type, E::NONE) << "the sparkle frees itself";
    EXPECT_EQ(slot(smoke).type, E::SMOKE);
    // 3 ticks, the one after the destruction and these 56 make 60, the end tick of smoke. Slots
    // keep counting without their object, so most of them are freed on time and not left behind.
    ticks(56);  // smoke at cnt 60
    EXPECT_EQ(slot(smoke).type, E::NONE) << "still ends on time";
    // Brings the count to 240, where the crane ends. The cloud and the bar have no end tick and
    // still hold their slots, even without an object.
    ticks(180);
    EXPECT_EQ(slot(crane).type, E::NONE);
    EXPECT_EQ(slot(cloud).type, E::CLOUD1);
    EXPECT_EQ(slot(bar).type, E::TUTORIAL_LOWER_LIMIT);
    for (auto& o : newcomers) {
        EXPECT_EQ(o->renderer.color, (Color{0.25f, 0.25f, 0.25f, 1}));
        EXPECT_EQ(o->local_position, (Vector3{7, 7, 7}));
        EXPECT_EQ(o->local_scale, (Vector3{3, 3, 3}));
    }
    ac().delete_effect_all();
    EXPECT_EQ(slot(cloud).type, E::NONE);
    for (auto& o : newcomers) EXPECT_TRUE(o.alive()) << "deleting the orphans destroys nothing else";
}

// ---- no allocation per tick ------------------------------------------------------------------

TEST_F(effects, ticks_and_deletion_scans_allocate_nothing) {
    const E mix[] = {E::SPLASH1,  E::SPLASH_BOARD, E::SMOKE,        E::CHIDORI,      E::TSURU,
                     E::POINT_PLAY, E::COMBO_NUMBER, E::SHINE_S2,   E::FIRE_UMIBOUZU_DEATH, E::CLOUD1,
                     E::WING,     E::OIWA_DEBRIS,  E::SHINE_COIN,   E::POINT_COMBO,  E::ARROW};
    obj_ref holder = rt().objects.create("holder", ac().root);
    auto fill_pool = [&] {
        for (int i = 0; i < anim_cont::EFFECT_MAX; ++i)
            ac().effect_set({.type = mix[i % 15], .pos1 = {0, 0, 0}, .rotate1 = 3,
                .parent = i % 2 ? holder : ac().root});
    };
    // the first burst sizes the object store's free list; the measured one reuses it
    fill_pool();
    ac().delete_effect_all();
    fill_pool();
    // Less than full is expected: once the mark passes 160 the crest splashes are refused, and the
    // next request takes the slot instead. In the first filling this happens from i 165 on, five
    // times, which leaves 235 effects.
    ASSERT_GE(ac().end_num, 200);
    {
        test::alloc_scope scope;
        // 250 ticks go past the longest life, 240, so the freeing of slots and objects is measured
        // along with the motion.
        for (int i = 0; i < 250; ++i) ac().anim_update();
        EXPECT_EQ(scope.count(), 0u) << "over 250 ticks with every kind reaching its end";
    }
    // Only the clouds, which have no end tick, are left by now. The pool is filled again outside
    // the measured scope, so that the deletions have something to do and the spawning is not
    // counted.
    fill_pool();
    {
        test::alloc_scope scope;
        ac().delete_effect_same_parent(holder.id);
        ac().delete_effect_type(E::CLOUD1);
        ac().delete_effect_all();
        EXPECT_EQ(scope.count(), 0u);
    }
}

}  // namespace
}  // namespace kw
