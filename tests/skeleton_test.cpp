// Skeletal animation: keyframe interpolation, looping and one-shot play, the cross-fade, bone
// positions through parents and the owner's transform, slot timelines, allocation-free frames
// and the checks of the skeleton files.
#include <gtest/gtest.h>

#include "tests/temp_folder.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime.h"
#include "tests/alloc_counter.h"

namespace kw {
namespace {

namespace fs = std::filesystem;

using test::temp_folder;

// A sprite library with two sheet sprites and one resource, and skeletons parsed against it.
struct skeleton_fixture {
    // Declared before the sprite library, so the folder is destroyed after it. The tests in turn
    // declare the fixture before the skeleton data they parse, so the sprites the slots draw
    // outlive that data.
    temp_folder dir;
    sprite_library sprites;
    std::string err;
    skeleton_fixture() {
        // A sheet entry is either a bare name or an object that also gives a size. The tests refer
        // to sheet sprites by sheet and name, and to a resource by its path.
        dir.write("manifest.json", R"({
            "sheets": {"image/kelpora_image1": ["fire_mini", {"name": "arrow", "size": [40, 10]}],
                       "image/kelpora_image2": ["bouzu"]},
            "resources": ["image/back1"]
        })");
        // A failed load is reported with ADD_FAILURE because the fatal ASSERT macros return from
        // the function and cannot be used in a constructor. The test body still runs after it.
        std::string e;
        if (!sprites.load_manifest(dir.sub("manifest.json"), e)) ADD_FAILURE() << e;
    }
    // Returns null after recording the parser's message as a test failure. ASSERT macros cannot be
    // used in a function that returns a value, so each caller has to follow up with its own
    // ASSERT_TRUE before it dereferences the result.
    std::unique_ptr<skeleton_data> parse(const std::string& text) {
        auto d = parse_skeleton_text(text, "test", "test.json", &sprites, err);
        if (!d) ADD_FAILURE() << err;
        return d;
    }
};

// Compares each axis by itself, so a failure message shows which one is off. The tolerance is
// absolute, not relative to the size of the values.
void expect_near2(Vector2 got, Vector2 want, float tol = 1e-4f) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
}

// Alpha is compared like the other channels, since tint and colour timelines change it too.
void expect_color(Color got, Color want, float tol = 1e-4f) {
    EXPECT_NEAR(got.r, want.r, tol);
    EXPECT_NEAR(got.g, want.g, tol);
    EXPECT_NEAR(got.b, want.b, tol);
    EXPECT_NEAR(got.a, want.a, tol);
}

// ---------------------------------------------------------------------------------------------
// Interpolation

// One bone with a setup pose off the identity, so that the offsets of the timelines show.
const char* CURVES = R"({
  "bones": [{"name": "root"}, {"name": "arm", "parent": "root", "x": 5, "rotation": 10, "scale_x": 2}],
  "animations": {
    "swing": {
      "duration": 5,
      "bones": {"arm": {
        "rotate": [
          {"time": 0, "angle": 0},
          {"time": 1, "angle": 90, "curve": "stepped"},
          {"time": 2, "angle": 30, "curve": "smooth"},
          {"time": 3, "angle": 130, "curve": [0.3333333, 0, 0.6666667, 0]},
          {"time": 4, "angle": 230}
        ],
        "translate": [{"time": 1, "x": 10, "y": -4}, {"time": 3, "x": 20, "y": 0}],
        "scale": [{"time": 0, "x": 1, "y": 1}, {"time": 2, "x": 1.5, "y": 3}]
      }}
    }
  }
})";

TEST(skeleton_timeline, keys_interpolate_by_their_curve) {
    skeleton_fixture f;
    auto d = f.parse(CURVES);
    ASSERT_TRUE(d);
    int arm = d->find_bone("arm");
    // The expected values are the local pose with the setup pose already applied. At 1.99, for
    // example, translate is 0.495 of the way from its key at 1 to its key at 3: x is 5 + 10 + 10 ×
    // 0.495 = 19.95. Scale is 0.995 of the way to its key at 2: x is 2 × (1 + 0.5 × 0.995) =
    // 2.995.
    struct at_time {
        float t;
        float rotation;  // degrees, setup 10 included
        Vector2 position, scale;
    };
    // rotate: linear 0→90 over 0..1; stepped holds 90 over 1..2; smooth 30→130 over 2..3;
    // the bezier with time handles at thirds and value handles at 0 gives u³ over 3..4;
    // translate holds its first key before it and its last after it; scale multiplies setup (2, 1)
    const at_time cases[] = {
        {0.0f, 10, {15, -4}, {2, 1}},
        {0.5f, 55, {15, -4}, {2.25f, 1.5f}},
        {1.0f, 100, {15, -4}, {2.5f, 2}},
        {1.5f, 100, {17.5f, -3}, {2.75f, 2.5f}},
        {1.99f, 100, {19.95f, -2.02f}, {2.995f, 2.99f}},
        {2.0f, 40, {20, -2}, {3, 3}},
        {2.25f, 40 + 100 * 0.15625f, {21.25f, -1.5f}, {3, 3}},  // 3u² − 2u³ at u = 0.25
        {2.5f, 90, {22.5f, -1}, {3, 3}},
        {3.5f, 140 + 100 * 0.125f, {25, 0}, {3, 3}},
        {4.0f, 240, {25, 0}, {3, 3}},
        {4.7f, 240, {25, 0}, {3, 3}},
    };
    // Each time gets its own player and a single update from 0, so no case depends on the one
    // before. The pair 1.99 and 2.0 brackets the jump at the end of the stepped key, where the
    // rotation drops from 100 to 40.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        skeleton_player p(d.get());
        // Played without looping, so that the samples past the last rotate key at 4 show that key
        // being held. The animation itself runs to 5.
        ASSERT_TRUE(p.set_animation(0, "swing", false));
        p.update(c.t);
        const bone_pose& b = p.bone_local(arm);
        // The tolerance is wider than the helpers' default because the bezier handles in the file
        // are thirds rounded to seven digits, so the curve is only nearly u³.
        EXPECT_NEAR(b.rotation, c.rotation, 2e-3);
        expect_near2(b.position, c.position, 2e-3f);
        expect_near2(b.scale, c.scale, 2e-3f);
    }
}

// Bones are indexed in file order here: 0 is root, 1 is arm. The swing animation has timelines for
// arm alone, so root must stay at its defaults while arm moves.
TEST(skeleton_timeline, bones_without_timelines_keep_the_setup_pose) {
    skeleton_fixture f;
    auto d = f.parse(CURVES);
    ASSERT_TRUE(d);
    skeleton_player p(d.get());
    // before any animation the whole pose is the setup pose
    expect_near2(p.bone_local(1).position, {5, 0});
    EXPECT_NEAR(p.bone_local(1).rotation, 10, 1e-6);
    p.set_animation(0, "swing", true);
    p.update(1.5f);
    expect_near2(p.bone_local(0).position, {0, 0});
    EXPECT_EQ(p.bone_local(0).rotation, 0);
    expect_near2(p.bone_local(0).scale, {1, 1});
}

// ---------------------------------------------------------------------------------------------
// Play: looping, one-shot, time scale

const char* TURN = R"({
  "bones": [{"name": "root"}, {"name": "arm", "parent": "root"}],
  "animations": {
    "turn": {"duration": 2, "bones": {"arm": {"rotate": [{"time": 0, "angle": 0}, {"time": 2, "angle": 360}]}}},
    "still": {"bones": {"arm": {"translate": [{"time": 0, "x": 0}]}}}
  }
})";

// The arm turns 360 degrees in 2 seconds, which is 180 degrees per second. Start and end look the
// same on screen but differ as numbers, so the angle tells a held last frame (360) from a wrapped
// one (0).
TEST(skeleton_player_play, looping_wraps_and_one_shot_stops_on_its_last_frame) {
    skeleton_fixture f;
    auto d = f.parse(TURN);
    ASSERT_TRUE(d);
    skeleton_player p(d.get());
    ASSERT_TRUE(p.set_animation(0, "turn", true));
    // 2.5 seconds into a loop of 2 leaves 0.5, a quarter of the turn, hence 90 degrees. A looping
    // animation does not report itself complete even after it has passed its end.
    p.update(2.5f);
    EXPECT_NEAR(p.time(), 0.5f, 1e-5);
    EXPECT_NEAR(p.bone_local(1).rotation, 90, 1e-3);
    EXPECT_FALSE(p.complete());
    p.update(1.5f);  // exactly on the end: back to the start
    EXPECT_NEAR(p.time(), 0, 1e-5);
    EXPECT_NEAR(p.bone_local(1).rotation, 0, 1e-3);

    ASSERT_TRUE(p.set_animation(0, "turn", false));
    p.update(1.0f);
    EXPECT_FALSE(p.complete());
    EXPECT_NEAR(p.bone_local(1).rotation, 180, 1e-3);
    // The clock would reach 2.5 but stops at the duration of 2. Further updates leave the time,
    // the pose and the complete flag as they are.
    p.update(1.5f);
    EXPECT_TRUE(p.complete());
    EXPECT_NEAR(p.time(), 2, 1e-6);
    EXPECT_NEAR(p.bone_local(1).rotation, 360, 1e-3);  // held, not wrapped
    p.update(10);
    EXPECT_TRUE(p.complete());
    EXPECT_NEAR(p.bone_local(1).rotation, 360, 1e-3);
    // The rotation is checked with no update in between: set_animation has to pose the skeleton at
    // time 0 itself, not leave the old pose until the next frame.
    ASSERT_TRUE(p.set_animation(0, "turn", false));  // replaying starts over
    EXPECT_FALSE(p.complete());
    EXPECT_NEAR(p.bone_local(1).rotation, 0, 1e-3);
}

TEST(skeleton_player_play, time_scale_and_the_default_duration) {
    skeleton_fixture f;
    auto d = f.parse(TURN);
    ASSERT_TRUE(d);
    // The first duration comes from the file. The second animation gives none and its only key is
    // at 0, so it must get a length above zero.
    EXPECT_EQ(d->find_animation("turn")->duration, 2);
    EXPECT_EQ(d->find_animation("still")->duration, 1);  // no duration and keys only at 0
    skeleton_player p(d.get());
    p.set_animation(0, "turn", false);
    // Two seconds at half speed advance the animation by one, half of the full turn. With the
    // scale at 0 the next five seconds add nothing, so the arm stays at 180.
    p.time_scale = 0.5f;
    p.update(2);
    EXPECT_NEAR(p.bone_local(1).rotation, 180, 1e-3);
    p.time_scale = 0;
    p.update(5);
    EXPECT_NEAR(p.bone_local(1).rotation, 180, 1e-3);
}

TEST(skeleton_player_play, the_runtime_frame_moves_the_pose) {
    skeleton_fixture f;
    auto d = f.parse(TURN);
    ASSERT_TRUE(d);
    // The runtime is declared after the skeleton data, so it and the object holding the player are
    // destroyed first. The player is given only a raw pointer to that data.
    runtime rt;
    obj_ref o = rt.objects.create("fx");
    o->skeleton = std::make_unique<skeleton_player>(d.get());
    o->skeleton->set_animation(0, "turn", true);
    // Thirty frames of 1/60 add up to half a second, so the arm should be at 90. One frame is
    // worth 3 degrees, so the tolerance of 0.05 allows for rounding in the sum but not for a
    // missed or doubled frame.
    for (int i = 0; i < 30; ++i) rt.frame(1.f / 60);
    EXPECT_NEAR(o->skeleton->bone_local(1).rotation, 90, 0.05);
    // The runtime's time scale must reach skeletons as well: the player's own scale is untouched
    // here, yet another thirty frames must not move the arm.
    rt.time_scale = 0;
    for (int i = 0; i < 30; ++i) rt.frame(1.f / 60);
    EXPECT_NEAR(o->skeleton->bone_local(1).rotation, 90, 0.05);
}

// ---------------------------------------------------------------------------------------------
// Mixing

const char* POSES = R"({
  "bones": [{"name": "root"}, {"name": "arm", "parent": "root"}],
  "slots": [{"name": "glow", "bone": "arm", "attachment": "fire_mini"}],
  "animations": {
    "rest": {"bones": {"arm": {"translate": [{"time": 0, "x": 0, "y": 0}], "rotate": [{"time": 0, "angle": 170}]}},
             "slots": {"glow": {"color": [{"time": 0, "color": [1, 1, 1, 1]}]}}},
    "reach": {"bones": {"arm": {"translate": [{"time": 0, "x": 10, "y": 20}], "rotate": [{"time": 0, "angle": -170}],
                                "scale": [{"time": 0, "x": 3, "y": 1}]}},
              "slots": {"glow": {"color": [{"time": 0, "color": [0, 0, 1, 0]}],
                                 "attachment": [{"time": 0, "name": "arrow"}]}}},
    "lift": {"bones": {"arm": {"translate": [{"time": 0, "x": 0, "y": 100}]}}}
  }
})";

TEST(skeleton_mix, halfway_through_the_mix_the_pose_is_halfway) {
    skeleton_fixture f;
    auto d = f.parse(POSES);
    ASSERT_TRUE(d);
    skeleton_player p(d.get());
    p.set_animation(0, "rest", true);
    // The first animation is started before mix_duration is set. The mix applies to the change
    // that follows, so the length must be in place before the next set_animation.
    p.update(0.1f);
    p.mix_duration = 0.4f;
    ASSERT_TRUE(p.set_animation(0, "reach", true));
    EXPECT_TRUE(p.mixing());
    expect_near2(p.bone_local(1).position, {0, 0});  // the change itself does not jump
    // 0.2 of the 0.4 second mix, so every blended value is the mean of the two poses.
    p.update(0.2f);
    const bone_pose& b = p.bone_local(1);
    expect_near2(b.position, {5, 10});
    // From 170 to −170 is 20 degrees the short way, so halfway is 10 past 170. That angle may be
    // written as 180 or −180, hence the absolute value. Averaging the raw numbers would give 0,
    // with the arm pointing the opposite way.
    EXPECT_NEAR(std::fabs(b.rotation), 180, 1e-3);  // 170 to −170 the short way, through 180
    // The rest animation has no scale timeline, so the mix starts from the setup scale of 1.
    // Halfway to 3 is 2.
    expect_near2(b.scale, {2, 1});
    expect_color(p.slot_color(0), {0.5f, 0.5f, 1, 0.5f});
    // slot_attachment gives an index into the slot's own attachment list, not a name. An
    // attachment cannot be blended like a colour, so the new one shows from the start of the mix.
    EXPECT_EQ(d->slots[0].attachments[static_cast<size_t>(p.slot_attachment(0))].name, "arrow");  // at once
    // The mix time now equals its whole length, which must end the mix and leave exactly the new
    // animation's pose.
    p.update(0.2f);
    EXPECT_FALSE(p.mixing());
    expect_near2(p.bone_local(1).position, {10, 20});
    EXPECT_NEAR(p.bone_local(1).rotation, -170, 1e-3);
    expect_color(p.slot_color(0), {0, 0, 1, 0});
}

TEST(skeleton_mix, a_change_during_a_mix_fades_from_the_mixed_pose) {
    skeleton_fixture f;
    auto d = f.parse(POSES);
    ASSERT_TRUE(d);
    skeleton_player p(d.get());
    p.set_animation(0, "rest", true);
    p.mix_duration = 0.4f;
    p.set_animation(0, "reach", true);
    p.update(0.2f);  // at (5, 10)
    // This starts a second mix while the first is half done. The pose on display, (5, 10), becomes
    // the starting point, so the bone does not jump.
    p.set_animation(0, "lift", true);
    expect_near2(p.bone_local(1).position, {5, 10});
    // Half of the new 0.4 second mix: (5, 10) towards (0, 100) gives (2.5, 55). Fading from the
    // full reach pose of (10, 20) instead would give (5, 60), so the expected value tells the two
    // apart.
    p.update(0.2f);
    expect_near2(p.bone_local(1).position, {2.5f, 55});
}

// Two separate reasons for going straight in: a mix length is set but nothing was playing, or
// something was playing but the length is 0. In both the new pose has to show without an update.
TEST(skeleton_mix, no_mix_without_a_duration_or_a_previous_animation) {
    skeleton_fixture f;
    auto d = f.parse(POSES);
    ASSERT_TRUE(d);
    skeleton_player first(d.get());
    first.mix_duration = 0.5f;
    first.set_animation(0, "reach", true);  // nothing played before: straight in
    EXPECT_FALSE(first.mixing());
    expect_near2(first.bone_local(1).position, {10, 20});

    skeleton_player p(d.get());
    p.set_animation(0, "rest", true);
    p.set_animation(0, "reach", true);  // mix_duration 0
    EXPECT_FALSE(p.mixing());
    expect_near2(p.bone_local(1).position, {10, 20});
}

// The game's one way of starting an animation on an object: what it is given replaces the
// skeleton's values, what it is not given stays, and a mix takes effect on this very change.
TEST(skeleton_mix, play_animation_sets_what_it_is_given_and_keeps_the_rest) {
    skeleton_fixture f;
    auto d = f.parse(POSES);
    ASSERT_TRUE(d);
    // An object that has no skeleton is a valid argument. The call must return without creating
    // one.
    game_object bare;
    play_animation(bare, "reach", true, 2.f, 0.4f);  // no skeleton: nothing to do, nothing made
    EXPECT_FALSE(bare.skeleton);

    // An empty optional means the argument was not given, which differs from giving 0: a mix of 0
    // switches cross-fading off, while no mix at all keeps the skeleton's 0.25.
    struct row {
        const char* what;
        std::optional<float> time_scale, mix;
        float want_time_scale, want_mix;
        bool want_mixing;
    };
    const row rows[] = {
        {"neither: both stay, the kept mix cross-fades", std::nullopt, std::nullopt, 0.5f, 0.25f, true},
        {"speed only", 1.5f, std::nullopt, 1.5f, 0.25f, true},
        {"mix 0 only: straight in at the kept speed", std::nullopt, 0.f, 0.5f, 0.f, false},
        {"both", 2.f, 0.4f, 2.f, 0.4f, true},
    };
    for (const row& r : rows) {
        game_object o;
        o.skeleton = std::make_unique<skeleton_player>(d.get());
        // An animation has to be playing already, since a first animation never mixes and the
        // mixing column would then show nothing.
        o.skeleton->set_animation(0, "rest", true);
        o.skeleton->time_scale = 0.5f;
        o.skeleton->mix_duration = 0.25f;
        // The mixing flag is checked right after this call, with no update. A given mix therefore
        // has to be stored before the animation is changed; stored afterwards, the row with mix 0
        // would still fade over the old 0.25.
        play_animation(o, "reach", false, r.time_scale, r.mix);
        EXPECT_EQ(o.skeleton->current_animation(), "reach") << r.what;
        EXPECT_FALSE(o.skeleton->loop()) << r.what;
        EXPECT_FLOAT_EQ(o.skeleton->time_scale, r.want_time_scale) << r.what;
        EXPECT_FLOAT_EQ(o.skeleton->mix_duration, r.want_mix) << r.what;
        EXPECT_EQ(o.skeleton->mixing(), r.want_mixing) << r.what;
    }
}

// ---------------------------------------------------------------------------------------------
// Bone positions

// A chain root → arm → hand; the archer's target bone "mato" hangs off the hand.
const char* CHAIN = R"({
  "bones": [
    {"name": "root", "x": 1, "y": 2, "rotation": 90},
    {"name": "arm", "parent": "root", "x": 3, "scale_x": 2},
    {"name": "hand", "parent": "arm", "x": 1},
    {"name": "mato", "parent": "hand"}
  ],
  "animations": {"bend": {"bones": {"arm": {"rotate": [{"time": 0, "angle": 90}]}}}}
})";

// The positions are in the skeleton's own space, with no owner transform. The mato bone has no
// offset of its own, so it must coincide with hand in both poses.
TEST(skeleton_bones, world_positions_through_the_parent_chain) {
    skeleton_fixture f;
    auto d = f.parse(CHAIN);
    ASSERT_TRUE(d);
    skeleton_player p(d.get());
    Vector2 v;
    struct want {
        const char* bone;
        Vector2 setup, bent;
    };
    // setup: arm at (3,0) turned 90 by root → (1,5); hand (1,0) stretched by arm's scale 2 → (1,7).
    // bent: arm turns another 90, so hand's (2,0) in arm points along root's y: (3,2) → (−1,5).
    const want cases[] = {
        {"root", {1, 2}, {1, 2}},
        {"arm", {1, 5}, {1, 5}},
        {"hand", {1, 7}, {-1, 5}},
        {"mato", {1, 7}, {-1, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bone);
        ASSERT_TRUE(p.bone_local_position(c.bone, v));
        expect_near2(v, c.setup);
    }
    // No update follows, so the positions must come from the pose that set_animation has just made
    // and not from transforms kept from the first loop.
    p.set_animation(0, "bend", true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bone);
        ASSERT_TRUE(p.bone_local_position(c.bone, v));
        expect_near2(v, c.bent);
    }
    // An unknown bone name is answered with false and is not an error. Callers have to check the
    // result before using the vector.
    EXPECT_FALSE(p.bone_local_position("tail", v));
}

// The order of the owner's transform matters: scale, then rotation, then position, then the
// parent. Turning (2, 14) by 90 degrees gives (−14, 2), adding (10, 0) gives (−4, 2), and the
// field's (100, 50) brings it to (96, 52). The depth comes from the field alone.
TEST(skeleton_bones, world_position_through_the_owner_transform) {
    skeleton_fixture f;
    auto d = f.parse(CHAIN);
    ASSERT_TRUE(d);
    world w;
    obj_ref field = w.create("field");
    field->local_position = {100, 50, 3};
    obj_ref archer = w.create("archer", field);
    archer->local_position = {10, 0, 0};
    archer->local_scale = {2, 2, 1};
    archer->local_rotation = {0, 0, 90};
    archer->skeleton = std::make_unique<skeleton_player>(d.get());
    // mato at (1,7) in the skeleton: scaled (2,14), turned 90 (−14,2), moved by (10,0) and the field
    Vector3 v;
    ASSERT_TRUE(bone_world_position(w, archer, "mato", v));
    EXPECT_NEAR(v.x, 96, 1e-3);
    EXPECT_NEAR(v.y, 52, 1e-3);
    EXPECT_NEAR(v.z, 3, 1e-5);
    Vector3 same;
    ASSERT_TRUE(archer->skeleton->bone_position("mato", w.world_matrix(archer), same));
    // Compared exactly, with no tolerance: the free function and the player's own method, given
    // the object's world matrix, have to produce the same numbers.
    EXPECT_EQ(same, v);

    EXPECT_FALSE(bone_world_position(w, archer, "bow", v));
    EXPECT_FALSE(bone_world_position(w, field, "mato", v));  // no skeleton there
    // The handle is still held after the object is destroyed. Looking up a bone through it must
    // return false.
    w.destroy(archer);
    EXPECT_FALSE(bone_world_position(w, archer, "mato", v));
}

// ---------------------------------------------------------------------------------------------
// Slots, attachments and colours

const char* SLOTS = R"({
  "sprite_scale": 0.5,
  "bones": [{"name": "root"}, {"name": "body", "parent": "root", "x": 1}],
  "slots": [
    {"name": "back", "bone": "root", "attachment": "image/back1", "color": [0.5, 0.5, 0.5]},
    {"name": "flame", "bone": "body", "attachment": "fire_mini", "color": [1, 1, 1, 0.8]},
    {"name": "head", "bone": "body", "attachment": "monk"}
  ],
  "attachments": {
    "flame": {"big": {"sprite": "image/back1", "y": 2, "rotation": 90, "scale_x": 2, "scale_y": 2}},
    "head": {"monk": {"sprite": "bouzu", "sheet": "image/kelpora_image2"}}
  },
  "animations": {
    "burn": {
      "duration": 1.5,
      "slots": {"flame": {
        "attachment": [{"time": 0, "name": "big"}, {"time": 0.5, "name": null}, {"time": 1, "name": "arrow"}],
        "color": [{"time": 0, "color": [1, 0, 0, 1]}, {"time": 1, "color": [0, 0, 1, 0.5]}]
      }}
    }
  }
})";

TEST(skeleton_slots, setup_attachments_and_draw_order) {
    skeleton_fixture f;
    auto d = f.parse(SLOTS);
    ASSERT_TRUE(d);
    skeleton_player p(d.get());
    // The skeleton has no ink_tint, so this multiplies each slot's colour. The flame's alpha of
    // 0.8 becomes 0.4. The back slot's colour lists three numbers, its alpha counts as 1, and 0.5
    // remains.
    p.tint = {1, 1, 1, 0.5f};
    ASSERT_EQ(p.slot_count(), 3u);
    // Slot indices follow the order of the slots in the file.
    skeleton_slot_draw back = p.slot_draw(0), flame = p.slot_draw(1), head = p.slot_draw(2);
    EXPECT_EQ(back.image, f.sprites.resource("image/back1"));
    EXPECT_EQ(flame.image, f.sprites.in_sheet("image/kelpora_image1", "fire_mini"));
    // The head's attachment "monk" is not a sprite name. It is found in the attachments table,
    // which leads to the sprite "bouzu". The flame's "fire_mini" has no table entry and is taken
    // as a sprite name directly.
    EXPECT_EQ(head.image, f.sprites.in_sheet("image/kelpora_image2", "bouzu"));
    expect_color(back.color, {0.5f, 0.5f, 0.5f, 0.5f});
    expect_color(flame.color, {1, 1, 1, 0.4f});
    // a plain sprite attachment sits on its bone at the skeleton's sprite scale
    expect_near2(flame.transform.apply({0, 0}), {1, 0});
    // Two units along the art, halved by the sprite scale of 0.5, make one unit, and the body bone
    // sits at x 1, which gives 2.
    expect_near2(flame.transform.apply({2, 0}), {2, 0});
}

// Art drawn in its final inks under a tint its game gives it: the tint is read relative to the
// skeleton's ink_tint, so at that tint the art shows as drawn, a darker one darkens it, and a
// lower alpha fades it. Without an ink_tint the tint multiplies as it stands.
TEST(skeleton_slots, a_tint_is_taken_relative_to_the_ink_tint) {
    skeleton_fixture f;
    // Three numbers leave the ink's alpha at 1, so the tint's alpha passes through unchanged.
    const std::string inked = R"({"ink_tint": [0.2, 0.6, 0.8],
        "bones": [{"name": "root"}], "slots": [{"name": "flame", "bone": "root", "attachment": "fire_mini",
        "color": [1, 0.5, 1, 1]}]})";
    const std::string plain = R"({"bones": [{"name": "root"}], "slots": [{"name": "flame", "bone": "root",
        "attachment": "fire_mini", "color": [1, 0.5, 1, 1]}]})";
    const std::string faded = R"({"ink_tint": [0.2, 0.6, 0.8, 0.9],
        "bones": [{"name": "root"}], "slots": [{"name": "flame", "bone": "root", "attachment": "fire_mini",
        "color": [1, 0.5, 1, 1]}]})";
    struct tint_case {
        const char* name;
        const std::string* file;
        Color tint, drawn;
    };
    // In the darker case each channel is divided by its ink: 0.1 / 0.2 = 0.5, 0.1 / 0.6 = 1/6 and
    // 0.1 / 0.8 = 0.125, each then multiplied by the slot colour. In the lighter case the ratio
    // itself is capped at 1 before that multiplication: green has the ratio 1.67, and capping only
    // the product would give 0.83 instead of the expected 0.5.
    const tint_case cases[] = {
        {"at its ink tint the art keeps its inks", &inked, {0.2f, 0.6f, 0.8f, 1}, {1, 0.5f, 1, 1}},
        {"the alpha still fades it", &inked, {0.2f, 0.6f, 0.8f, 0.3f}, {1, 0.5f, 1, 0.3f}},
        {"a darker tint darkens it by the ratio", &inked, {0.1f, 0.1f, 0.1f, 1}, {0.5f, 0.5f / 6, 0.125f, 1}},
        {"a lighter one cannot brighten past the art", &inked, {1, 1, 1, 1}, {1, 0.5f, 1, 1}},
        {"without an ink tint the tint multiplies", &plain, {0.2f, 0.6f, 0.8f, 1}, {0.2f, 0.3f, 0.8f, 1}},
        {"an ink alpha below one: at it the art is opaque", &faded, {0.2f, 0.6f, 0.8f, 0.9f}, {1, 0.5f, 1, 1}},
        {"and half of it is half", &faded, {0.2f, 0.6f, 0.8f, 0.45f}, {1, 0.5f, 1, 0.5f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = f.parse(*c.file);
        ASSERT_TRUE(d);
        skeleton_player p(d.get());
        p.tint = c.tint;
        expect_color(p.slot_draw(0).color, c.drawn);
    }
}

TEST(skeleton_slots, attachment_and_colour_timelines) {
    skeleton_fixture f;
    auto d = f.parse(SLOTS);
    ASSERT_TRUE(d);
    const sprite* back1 = f.sprites.resource("image/back1");
    const sprite* arrow = f.sprites.in_sheet("image/kelpora_image1", "arrow");
    struct at_time {
        float t;
        const sprite* image;
        Color color;
    };
    // A null attachment name hides the slot's image from 0.5 until the key at 1, but the colour
    // timeline keeps running underneath. The last row lies exactly on the duration.
    const at_time cases[] = {
        {0.0f, back1, {1, 0, 0, 1}},
        {0.25f, back1, {0.75f, 0, 0.25f, 0.875f}},
        {0.5f, nullptr, {0.5f, 0, 0.5f, 0.75f}},
        {0.99f, nullptr, {0.01f, 0, 0.99f, 0.505f}},
        {1.0f, arrow, {0, 0, 1, 0.5f}},
        {1.5f, arrow, {0, 0, 1, 0.5f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        skeleton_player p(d.get());
        // Without looping, the sample at 1.5 holds the last keys. A looping player would have
        // wrapped back to time 0 and shown the first attachment again.
        p.set_animation(0, "burn", false);
        p.update(c.t);
        skeleton_slot_draw s = p.slot_draw(1);
        EXPECT_EQ(s.image, c.image);
        expect_color(s.color, c.color, 2e-3f);
        EXPECT_EQ(p.slot_draw(2).image, f.sprites.in_sheet("image/kelpora_image2", "bouzu"));  // untouched
    }
    // the "big" attachment: offset (0, 2), turned 90, scale 2 × sprite scale 0.5, on the body at (1, 0)
    skeleton_player p(d.get());
    // The key at time 0 takes effect on the change itself, so the transform can be read without an
    // update.
    p.set_animation(0, "burn", false);
    skeleton_slot_draw s = p.slot_draw(1);
    expect_near2(s.transform.apply({0, 0}), {1, 2});
    // One unit along the art keeps its length, since 2 × 0.5 is 1, and the 90 degree turn points
    // it along y: (1, 2) + (0, 1) = (1, 3). The sprite scale applies to the art only; the
    // attachment's offset of 2 is not halved.
    expect_near2(s.transform.apply({1, 0}), {1, 3});
}

// ---------------------------------------------------------------------------------------------
// Frames allocate nothing

TEST(skeleton_player_play, updates_and_changes_allocate_nothing) {
    // Parsing and building the players may allocate, so all of it happens before the counting
    // scope opens. The three skeletons between them cover slot timelines, mixing and the different
    // curves.
    skeleton_fixture f;
    auto slots = f.parse(SLOTS);
    auto poses = f.parse(POSES);
    auto curves = f.parse(CURVES);
    ASSERT_TRUE(slots && poses && curves);
    skeleton_player a(slots.get()), b(poses.get()), c(curves.get());
    a.set_animation(0, "burn", true);
    b.set_animation(0, "rest", true);
    c.set_animation(0, "swing", true);
    b.mix_duration = 0.3f;
    const char* names[] = {"reach", "lift", "rest"};
    test::alloc_scope scope;
    float sum = 0;
    // Ten seconds of frames, long enough for the 1.5 and 5 second loops to wrap. A change comes
    // every 50 frames, about 0.83 seconds, so each mix of 0.3 seconds runs to its end before the
    // next one starts.
    for (int i = 0; i < 600; ++i) {
        if (i % 50 == 0) b.set_animation(0, names[(i / 50) % 3], true);  // each change cross-fades
        a.update(1.f / 60);
        b.update(1.f / 60);
        c.update(1.f / 60);
        // Reading the draw data and transforms inside the scope makes those calls count too, and
        // the sum gives their results a use.
        sum += a.slot_draw(1).color.r + b.bone_local(1).position.x + c.bone_transform(1).tx;
    }
    // The count is read before any further checks, so that it covers the loop alone.
    EXPECT_EQ(scope.count(), 0u);
    EXPECT_TRUE(std::isfinite(sum));
}

// ---------------------------------------------------------------------------------------------
// Broken files

TEST(skeleton_files, errors_name_the_file_and_the_place) {
    struct bad_case {
        const char* name;
        const char* text;
        std::vector<std::string> expect;  // pieces of the message besides the file
    };
    // The number in pieces such as rotate[1] is the key's index counted from 0, so it names the
    // second key, the one that breaks the order. Equal times are refused as well as falling ones.
    const bad_case cases[] = {
        {"unknown_parent", R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "body"}]})",
         {"bone \"arm\"", "parent \"body\""}},
        {"second_bone_of_a_name", R"({"bones": [{"name": "root"}, {"name": "root"}]})", {"bone \"root\"", "second"}},
        {"unknown_bone_in_a_timeline",
         R"({"bones": [{"name": "root"}], "animations": {"idle": {"bones": {"tail": {"rotate": [{"angle": 3}]}}}}})",
         {"animation \"idle\"", "bone \"tail\"", "unknown bone"}},
        {"unknown_bone_timeline",
         R"({"bones": [{"name": "root"}], "animations": {"idle": {"bones": {"root": {"rotation": []}}}}})",
         {"idle", "root", "rotation", "unknown bone timeline"}},
        {"unknown_slot_in_a_timeline",
         R"({"bones": [{"name": "root"}], "animations": {"idle": {"slots": {"cape": {"color": []}}}}})",
         {"animation \"idle\"", "slot \"cape\"", "unknown slot"}},
        {"unknown_slot_of_attachments",
         R"({"bones": [{"name": "root"}], "attachments": {"cape": {"a": {"sprite": "fire_mini"}}}})",
         {"slot \"cape\"", "unknown slot"}},
        {"slot_on_an_unknown_bone", R"({"bones": [{"name": "root"}], "slots": [{"name": "s", "bone": "leg"}]})",
         {"slot \"s\"", "unknown bone \"leg\""}},
        {"slot_without_a_bone", R"({"bones": [{"name": "root"}], "slots": [{"name": "s"}]})", {"slot \"s\"", "bone"}},
        {"keys_out_of_order",
         R"({"bones": [{"name": "root"}], "animations": {"idle": {"bones": {"root": {"rotate": [
             {"time": 0.5, "angle": 0}, {"time": 0.2, "angle": 10}]}}}}})",
         {"animation \"idle\"", "bone \"root\"", "rotate[1]", "time order"}},
        {"keys_at_the_same_time",
         R"({"bones": [{"name": "root"}], "animations": {"idle": {"bones": {"root": {"scale": [
             {"time": 0.5}, {"time": 0.5}]}}}}})",
         {"scale[1]", "time order"}},
        {"bad_interpolation_name",
         R"({"bones": [{"name": "root"}], "animations": {"idle": {"bones": {"root": {"translate": [
             {"time": 0, "curve": "bouncy"}]}}}}})",
         {"translate[0]", "\"bouncy\""}},
        {"bezier_running_back_in_time",
         R"({"bones": [{"name": "root"}], "animations": {"idle": {"bones": {"root": {"rotate": [
             {"time": 0, "curve": [1.5, 0, 0.5, 1]}]}}}}})",
         {"rotate[0]", "bezier"}},
        {"key_past_the_duration",
         R"({"bones": [{"name": "root"}], "animations": {"idle": {"duration": 1, "bones": {"root": {"rotate": [
             {"time": 0}, {"time": 2}]}}}}})",
         {"animation \"idle\"", "duration"}},
        {"setup_attachment_not_a_sprite",
         R"({"bones": [{"name": "root"}], "slots": [{"name": "body", "bone": "root", "attachment": "nothing"}]})",
         {"slot \"body\"", "\"nothing\"", "image/kelpora_image1"}},
        {"attachment_table_unknown_resource",
         R"({"bones": [{"name": "root"}], "slots": [{"name": "body", "bone": "root"}],
             "attachments": {"body": {"big": {"sprite": "image/none"}}}})",
         {"slot \"body\"", "\"big\"", "image/none"}},
        {"attachment_key_not_a_sprite",
         R"({"bones": [{"name": "root"}], "slots": [{"name": "body", "bone": "root"}],
             "animations": {"idle": {"slots": {"body": {"attachment": [{"time": 0, "name": "ghost"}]}}}}})",
         {"animation \"idle\"", "slot \"body\"", "attachment[0]", "\"ghost\""}},
        {"colour_key_without_a_colour",
         R"({"bones": [{"name": "root"}], "slots": [{"name": "body", "bone": "root"}],
             "animations": {"idle": {"slots": {"body": {"color": [{"time": 0}]}}}}})",
         {"slot \"body\"", "color[0]", "color"}},
        {"angle_not_a_number",
         R"({"bones": [{"name": "root"}], "animations": {"idle": {"bones": {"root": {"rotate": [{"angle": "left"}]}}}}})",
         {"rotate[0]", "angle"}},
        {"animation_not_an_object", R"({"bones": [{"name": "root"}], "animations": {"idle": 2}})", {"idle"}},
        {"ink_tint_of_two_numbers", R"({"ink_tint": [0.2, 0.6], "bones": [{"name": "root"}]})", {"ink_tint", "3 or 4"}},
        {"ink_tint_with_a_zero", R"({"ink_tint": [0.2, 0, 0.8], "bones": [{"name": "root"}]})", {"ink_tint", "positive"}},
        {"ink_tint_of_no_alpha", R"({"ink_tint": [0.2, 0.6, 0.8, 0], "bones": [{"name": "root"}]})", {"ink_tint", "positive"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so that no broken file is left for the next one.
        skeleton_fixture f;
        // A valid template and a valid skeleton stand beside the broken one, so a failed load can
        // only come from eff_bad.json, and the message has to pick out that file among several.
        f.dir.write("templates/pf_good.json", R"({"name": "pf_good"})");
        f.dir.write("skeletons/eff_good.json", CHAIN);
        std::string path = f.dir.write("skeletons/eff_bad.json", c.text);
        template_library lib;
        // Starts as true, so that if the load throws and the assignment never happens, the check
        // for a failed load fails too.
        bool ok = true;
        EXPECT_NO_THROW(ok = lib.load(f.dir.sub("templates"), f.dir.sub("skeletons"), f.sprites, f.err));
        EXPECT_FALSE(ok);
        EXPECT_NE(f.err.find(path), std::string::npos) << f.err;
        // Only pieces of the message are searched for, so its wording can change as long as it
        // still names the place and the offending value.
        for (const auto& s : c.expect) EXPECT_NE(f.err.find(s), std::string::npos) << "wanted " << s << " in: " << f.err;
    }
}

TEST(skeleton_files, a_good_file_loads_through_the_template_library) {
    skeleton_fixture f;
    f.dir.write("skeletons/eff_slots.json", SLOTS);
    // The template refers to the skeleton by its file name without the extension, the same name
    // the library looks it up by below.
    f.dir.write("templates/pf_flame.json", R"({"name": "pf_flame", "skeleton": {"data": "eff_slots", "animation": "burn"}})");
    template_library lib;
    ASSERT_TRUE(lib.load(f.dir.sub("templates"), f.dir.sub("skeletons"), f.sprites, f.err)) << f.err;
    const skeleton_data* d = lib.skeleton("eff_slots");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->slots.size(), 3u);
    world w;
    obj_ref o = lib.instantiate(w, "pf_flame", {});
    ASSERT_TRUE(o);
    ASSERT_NE(o->skeleton, nullptr);
    // In the setup pose this slot shows "fire_mini". Finding the image of "big" proves that the
    // template's animation was started on the new object and not merely named.
    EXPECT_EQ(o->skeleton->slot_draw(1).image, f.sprites.resource("image/back1"));  // "big" at time 0
}

TEST(skeleton_files, every_game_skeleton_loads_and_plays) {
    runtime rt;
    std::string err;
    // Fatal on failure, because the loops below have nothing to check without loaded assets.
    ASSERT_TRUE(rt.load_assets(KELPORA_ASSET_DIR, err)) << err;
    auto all = rt.templates.skeletons();
    // Without this check an empty list would let the test pass with no skeleton examined.
    EXPECT_FALSE(all.empty());
    for (const skeleton_data* d : all) {
        SCOPED_TRACE(d->name);
        for (const skeleton_animation& a : d->animations) {
            // A new player for each animation, so that no pose or mix carries over from the one
            // before.
            skeleton_player p(d);
            ASSERT_TRUE(p.set_animation(0, a.name, true));
            // A point inside the animation and away from both ends, so that bones and slots are
            // sampled in the middle of play.
            p.update(a.duration * 0.37f);
            for (size_t b = 0; b < d->bones.size(); ++b) {
                // A finite translation is a cheap check on the whole parent chain, since a NaN or
                // infinity in a parent's transform carries on into its children's positions.
                EXPECT_TRUE(std::isfinite(p.bone_transform(static_cast<int>(b)).tx));
                EXPECT_TRUE(std::isfinite(p.bone_transform(static_cast<int>(b)).ty));
            }
            for (size_t s = 0; s < p.slot_count(); ++s) {
                int att = p.slot_attachment(static_cast<int>(s));
                // A negative index means the slot shows nothing at this moment, which is allowed.
                // Any slot that does have an attachment must lead to an image.
                if (att >= 0) { EXPECT_NE(p.slot_draw(s).image, nullptr); }
            }
        }
    }
}

}  // namespace
}  // namespace kw
