// The boat man and the seals in the real wave controller: one live wave with a hand-made surface,
// creatures formed on it, and the creature tick stepped by hand (the wave tick is left out so
// that the surface, the base line and the progress stay where the case puts them).
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "tests/alloc_counter.h"
#include "tests/run_fixture.h"

namespace kw {
namespace {

// Pi / 180, turning the swing formula's degrees into the radians std::sin takes.
constexpr float RAD = 0.017453292f;
using PS = player_status;

// One live wave and a surfer placed by hand. A case shapes the wave with wave(), forms a creature,
// parks the surfer with touch() and steps with tick(). Because the surface stays put between
// ticks, expected positions can be read straight from its points.
struct rider_field : test::one_wave_field {
    // surf is the height of the surface at x = 0. wave_z is the depth of the wave's display object
    // as last copied by wave(); it keeps its old value when the wave has no object.
    float surf = -120, wave_z = 0;

    // The screen size is a parameter because the cases depend on it twice: the seals' move limit
    // follows the screen's shape, and the tall layout raises the play field.
    explicit rider_field(stagename st = redfuji, int screen_w = 1080, int screen_h = 1920)
        : one_wave_field(st, 0, screen_w, screen_h) {
        // Stops before touching a wave that may not exist. The constructor cannot fail a test
        // itself, so each case asserts ready() first.
        if (!ready()) return;
        // Progress 0.1 lies below the boat's threshold of 0.16 and the seals' of about 0.19, so
        // creatures start untouchable unless the case calls wave() with more.
        wave(0.1f);
        pd().pstatus = PS::ONWAVE;
    }
    // A straight surface through (0, surf) rising by deg degrees, at progress wpos.
    void wave(float wpos, float deg = 0) {
        surface(slot, surf, deg, wpos);
        if (game_object* g = w().waveobj.get()) wave_z = g->local_position.z;
    }
    // The point at a fraction along the wave's surface.
    Vector2 surface_at(float d) {
        const std::vector<Vector2>& s = wc->wave_draw[slot]->surface;
        // Scales the fraction to the last index and blends the two neighbours. With 30 points,
        // 0.505 gives 14.645: point 14 moved 0.645 of the way to point 15. d must stay below 1,
        // because point k + 1 is read.
        const float f = d * static_cast<float>(s.size() - 1);
        const int k = static_cast<int>(f);
        return general::point_between(s[k], s[k + 1], f - static_cast<float>(k));
    }
    // Puts the surfer in play at a point. The hit centre and the body position are set together,
    // since different tests in the creature table read different ones. The speed defaults to zero,
    // so a case about the hat has to pass one.
    void touch(Vector3 at, PS status = PS::ONWAVE, Vector3 spd = {}) {
        pd().ch_live = true;
        pd().ch_hit_pos = at;
        pd().ch_pos = at;
        pd().ch_spd = spd;
        pd().pstatus = status;
    }
    // Steps until the seal n has dived (its phase leaves swimming); answers the ticks taken.
    int until_dive(int n, int limit = 400) {
        // Counts from 1, so the answer is the number of ticks made, including the one that began
        // the dive. It answers -1 when the limit runs out, which callers catch by asserting a
        // positive result.
        for (int k = 1; k <= limit; ++k) {
            tick();
            // Tests for 2 or more and not for 3, as a seal can pass through more than one phase in
            // a turn: the dive cases find it at 3 already when this returns.
            if (c(n).prm1 >= 2) return k;
        }
        return -1;
    }
};

// ---- boat man ---------------------------------------------------------------------------------

TEST(creatures_boat, rides_its_surface_point_tilted_with_the_slope) {
    struct ride_case {
        float deg;
    };
    // Flat, rising and falling, so that a slope taken with the wrong sign shows up in one of the
    // last two.
    for (auto k : {ride_case{0}, ride_case{12}, ride_case{-20}}) {
        SCOPED_TRACE(k.deg);
        rider_field f;
        ASSERT_TRUE(f.ready());
        f.wave(0.1f, k.deg);
        const int n = f.form(npctype::BOAT_MAN1, 14);
        // The boat is built at the origin; its first turn is what puts it on the surface.
        f.tick();
        const Vector2 s = f.wc->wave_draw[f.slot]->surface[14];
        EXPECT_FLOAT_EQ(f.pos(n).x, s.x);
        EXPECT_FLOAT_EQ(f.pos(n).y, s.y + 40);
        EXPECT_FLOAT_EQ(f.pos(n).z, f.wave_z + 2);
        // The boat leans 5 degrees back from the slope: 12 gives 7, 0 gives -5 and -20 gives -25.
        EXPECT_NEAR(f.obj(n).local_rotation.z, k.deg - 5, 1e-3);
        EXPECT_FALSE(f.c(n).hiton);  // the wave is not yet past 0.16
    }
}

TEST(creatures_boat, becomes_touchable_only_once_its_wave_is_past_the_threshold) {
    // The threshold itself and a value just past it: the comparison is strict, so a boat at
    // exactly 0.16 stays untouchable.
    for (float wpos : {0.16f, 0.161f}) {
        SCOPED_TRACE(wpos);
        rider_field f;
        ASSERT_TRUE(f.ready());
        f.wave(wpos);
        const int n = f.form(npctype::BOAT_MAN1, 12);
        f.tick();
        EXPECT_EQ(f.c(n).hiton, wpos > 0.16f);
    }
}

// The touch is the same in the four rows, and only the surfer's state and speed decide the
// outcome. Rising at 4.5 in a full jump takes the hat, while a short jump or a sideways crossing
// starts the 30-tick wobble. A speed of exactly 4 on both axes does neither, so the bound of 4 is
// strict.
TEST(creatures_boat, rising_fast_through_the_boat_snatches_the_hat_brushing_it_only_wobbles_it) {
    struct hat_case {
        const char* what;
        PS status;
        Vector3 spd;
        bool snatched;
        int wobble;
    };
    for (auto k : {hat_case{"rising fast", PS::JUMPUP_EFF_OFF, {0, 4.5f, 0}, true, 0},
                   hat_case{"rising fast in a short jump", PS::JUMP_SHORT, {0, 6, 0}, false, 30},
                   hat_case{"crossing sideways", PS::ONWAVE, {-4.5f, 0, 0}, false, 30},
                   hat_case{"rising at exactly 4", PS::JUMPUP_EFF_OFF, {4, 4, 0}, false, 0}}) {
        SCOPED_TRACE(k.what);
        rider_field f;
        ASSERT_TRUE(f.ready());
        f.wave(0.2f);
        const int n = f.form(npctype::BOAT_MAN1, 15);
        f.tick();  // placed and touchable
        const Vector3 boat = f.pos(n);
        // The hat's hit centre lies 80 above the boat's position, so the surfer sits dead on it
        // and distance plays no part.
        f.touch(boat + Vector3{0, 80, 0}, k.status, k.spd);
        f.tick();
        EXPECT_EQ(f.c(n).type, k.snatched ? npctype::BOAT_MAN2 : npctype::BOAT_MAN1);
        // the wobble starts counting down on the next turn
        EXPECT_EQ(f.c(n).prm2, k.wobble);
        // The swing is applied from the count on later turns, so the hat is still upright on the
        // tick that starts the wobble.
        EXPECT_FLOAT_EQ(f.c(n).obj_sub[0]->local_rotation.z, 0);
    }
}

TEST(creatures_boat, a_wobbling_hat_swings_for_thirty_ticks_and_cannot_be_snatched_meanwhile) {
    rider_field f;
    ASSERT_TRUE(f.ready());
    f.wave(0.2f);
    const int n = f.form(npctype::BOAT_MAN1, 15);
    f.tick();
    const Vector3 hat_point = f.pos(n) + Vector3{0, 80, 0};
    // Speed 5 sideways on the wave starts the wobble without taking the hat.
    f.touch(hat_point, PS::ONWAVE, {5, 0, 0});
    f.tick();
    ASSERT_EQ(f.c(n).prm2, 30);
    game_object& hat = *f.c(n).obj_sub[0].get();
    // This touch would snatch a resting hat. It stays in place through the loop, so a running
    // count in prm2 is all that holds the snatch off.
    f.touch(hat_point, PS::JUMPUP_EFF_OFF, {0, 8, 0});  // rising fast through it, too early
    for (int left = 29; left >= 0; --left) {
        f.tick();
        ASSERT_EQ(f.c(n).type, npctype::BOAT_MAN1) << left;
        EXPECT_EQ(f.c(n).prm2, left);
        // The angle comes from the ticks left, not from those gone: 29 left is 870 degrees, the
        // same as 150, giving 30 * 0.5 = 15. A swing repeats every 12 ticks and ends at 0 left
        // with the hat upright, so no reset is needed.
        EXPECT_NEAR(hat.local_rotation.z, 30 * std::sin(30.f * static_cast<float>(left) * RAD), 1e-3) << left;
    }
    EXPECT_NEAR(hat.local_rotation.z, 0, 1e-4);
    // The count was 0 at the start of this turn, so the touch still in place now takes the hat.
    f.tick();  // settled: now it goes
    EXPECT_EQ(f.c(n).type, npctype::BOAT_MAN2);
}

TEST(creatures_boat, the_snatched_hat_flies_off_pays_ten_and_the_boatman_goes_bare_headed) {
    // Both facings, because the boat is mirrored through a negative x scale, and that also mirrors
    // where the hat sits.
    for (float flip : {1.f, -1.f}) {
        SCOPED_TRACE(flip);
        rider_field f;
        ASSERT_TRUE(f.ready());
        f.wave(0.2f, 8);
        const int n = f.form(npctype::BOAT_MAN1, 11);
        f.c(n).flip = flip;
        // Forming picks the facing by chance. The scale has to be changed together with flip, or
        // the picture and the facing would disagree.
        f.obj(n).local_scale = {0.8f * flip, 0.8f, 1};
        f.tick();
        f.touch(f.pos(n) + Vector3{0, 80, 0}, PS::JUMPUP_EFF_OFF, {0, 9, 0});
        f.tick();
        ASSERT_EQ(f.c(n).type, npctype::BOAT_MAN2);
        // Takes the surfer out of play, so the parked touch has no part in the 300 ticks that
        // follow.
        f.pd().ch_live = false;
        const obj_ref hat = f.c(n).obj_sub[0];
        const sprite* boat1 = f.gen().sprite_menu(1, "boat1");
        const sprite* boat2 = f.gen().sprite_menu(1, "boat2");
        f.t.snd().clear_trace();

        // The counts from here on run from the tick after the snatch: hat off at 20, bare head at
        // 40, hat back at 300. Each change is checked one tick before and on its tick.
        f.tick(19);
        EXPECT_TRUE(hat->active);
        EXPECT_EQ(f.pd().score[COUNT_HAT], 0);
        EXPECT_EQ(f.effects(efftype::BOAT_HAT2), 0);
        // where the hat sits in the play field at the tick it flies off
        const game_object& b = f.obj(n);
        // The flying hat hangs on the play field's root, not on the boat, so the hat's local
        // offset is carried through the boat's scale, rotation and position. Unturned, (-35, 96)
        // becomes (-28 * flip, 76.8) from the boat.
        const Vector3 hat_in_field =
            mat4::trs(b.local_position, b.local_rotation, b.local_scale).apply(hat->local_position);
        f.tick();  // 20
        // The worn hat is hidden and not deleted, which is why its handle can still be read here.
        EXPECT_FALSE(hat->active);
        EXPECT_EQ(f.pd().score[COUNT_HAT], 1);
        EXPECT_EQ(f.pd().score[SCORE_TOTAL], 10);
        EXPECT_EQ(f.sound_count("WIND"), 1);
        const effect* flying = f.first_effect(efftype::BOAT_HAT2);
        ASSERT_NE(flying, nullptr);
        EXPECT_FLOAT_EQ(flying->flip, flip);
        EXPECT_EQ(f.t.rt->objects.parent_of(flying->obj), f.wc->root);
        EXPECT_NEAR(flying->obj->local_position.x, hat_in_field.x, 1e-3);
        EXPECT_NEAR(flying->obj->local_position.y, hat_in_field.y, 1e-3);
        EXPECT_NEAR(flying->obj->local_position.z, hat_in_field.z - 5, 1e-3);
        const effect* points = f.first_effect(efftype::POINT_PLAY);
        ASSERT_NE(points, nullptr);
        EXPECT_EQ(points->prm1, 10);

        EXPECT_EQ(f.obj(n).renderer.image, boat1);
        f.tick(20);  // 40
        EXPECT_EQ(f.obj(n).renderer.image, boat2);
        f.tick(259);  // 299
        EXPECT_EQ(f.obj(n).renderer.image, boat2);
        f.tick();  // 300
        EXPECT_EQ(f.obj(n).renderer.image, boat1);
        // still riding, and paid once
        EXPECT_FLOAT_EQ(f.pos(n).x, f.wc->wave_draw[f.slot]->surface[11].x);
        EXPECT_EQ(f.pd().score[COUNT_HAT], 1);
        EXPECT_EQ(f.pd().score[SCORE_TOTAL], 10);
    }
}

TEST(creatures_boat, the_points_show_over_the_boat_in_the_tall_layout_too) {
    // the play field is raised in the tall layout: the figure must follow the boat, not the screen
    rider_field f(redfuji, 1080, 2160);
    ASSERT_TRUE(f.ready());
    f.wave(0.2f);
    const int n = f.form(npctype::BOAT_MAN1, 15);
    f.tick();
    f.touch(f.pos(n) + Vector3{0, 80, 0}, PS::JUMPUP_EFF_OFF, {0, 9, 0});
    // One tick to snatch the hat and 20 more until it pays.
    f.tick(21);
    const effect* points = f.first_effect(efftype::POINT_PLAY);
    ASSERT_NE(points, nullptr);
    // Compared in world space, since the boat and the points need not share a parent; local
    // positions would hide a missing layout offset.
    const Vector3 want = f.t.rt->objects.world_position(f.c(n).obj) + Vector3{0, 40, 0};
    const Vector3 got = f.t.rt->objects.world_position(points->obj);
    EXPECT_NEAR(got.x, want.x, 1e-2);
    EXPECT_NEAR(got.y, want.y, 1e-2);
}

// ---- seals ------------------------------------------------------------------------------------

TEST(creatures_boat, a_seal_waits_off_screen_untouchable_until_its_wave_is_past_the_threshold) {
    for (npctype t : {npctype::AZARASHI1, npctype::AZARASHI2}) {
        SCOPED_TRACE(name_of(t));
        rider_field f;
        ASSERT_TRUE(f.ready());
        f.wave(0.19f);
        const int n = f.form(t);
        const Vector3 built = f.pos(n);
        // The surfer sits on the centre of the catch circle, (24, 32) from the seal, so the
        // waiting phase alone prevents a catch.
        f.touch(built + Vector3{24, 32, 0});
        f.tick(5);
        EXPECT_EQ(f.c(n).type, t);
        EXPECT_FALSE(f.c(n).hiton);
        EXPECT_EQ(f.pos(n), built);
        EXPECT_FLOAT_EQ(f.c(n).dy, -60);
        // drawn facing left: the one swimming to the far end is mirrored
        EXPECT_EQ(f.obj(n).local_scale, (Vector3{t == npctype::AZARASHI1 ? -80.f : 80.f, 80, 1}));
        EXPECT_EQ(f.obj(n).skeleton->current_animation(), "normal");
    }
}

TEST(creatures_boat, a_seal_surfaces_over_twenty_ticks_then_swims_along_the_wave) {
    rider_field f;
    ASSERT_TRUE(f.ready());
    f.wave(0.2f);
    const int n = f.form(npctype::AZARASHI1);
    for (int k = 1; k <= 19; ++k) {
        f.tick();
        // Rises 3 a tick from -60: -57 after the first, -3 after the nineteenth. The fraction
        // along the wave stays at 0.5 until the seal is up.
        EXPECT_FLOAT_EQ(f.c(n).dy, -60 + 3 * k);
        EXPECT_EQ(f.c(n).prm1, 0);
        EXPECT_FLOAT_EQ(f.c(n).dx, 0.5f);
    }
    f.tick();  // 20: on the surface, and swimming from this turn
    EXPECT_FLOAT_EQ(f.c(n).dy, 0);
    EXPECT_EQ(f.c(n).prm1, 1);
    // The turn that reaches the surface also makes the first swimming step of 0.005.
    EXPECT_FLOAT_EQ(f.c(n).dx, 0.505f);
    const Vector2 a = f.surface_at(0.505f);
    EXPECT_FLOAT_EQ(f.pos(n).x, a.x);
    EXPECT_FLOAT_EQ(f.pos(n).y, a.y);
    EXPECT_FLOAT_EQ(f.pos(n).z, f.wave_z + 1);
    EXPECT_TRUE(f.c(n).hiton);
}

TEST(creatures_boat, a_seal_dives_near_the_end_its_direction_and_the_screen_allow) {
    struct dive_case {
        npctype type;
        int screen_w;  // picks the move limit: 4:3 screens leave the seal less room
        float limit;
        // The far swimmer dives at 1 - limit, the near one at the limit itself.
        float dive_dx;
    };
    for (auto k : {dive_case{npctype::AZARASHI1, 1080, 0.3f, 0.7f}, dive_case{npctype::AZARASHI2, 1080, 0.3f, 0.3f},
                   dive_case{npctype::AZARASHI1, 1440, 0.2f, 0.8f}, dive_case{npctype::AZARASHI2, 1440, 0.2f, 0.2f}}) {
        SCOPED_TRACE(testing::Message() << name_of(k.type) << " limit " << k.limit);
        rider_field f(redfuji, k.screen_w);
        ASSERT_TRUE(f.ready());
        // Checked first, so that a wrong screen setup is not mistaken for a wrong dive.
        ASSERT_FLOAT_EQ(f.gen().AZARASHI_MOVE_LIMIT, k.limit);
        f.wave(0.25f);
        const int n = f.form(k.type);
        const int ticks = f.until_dive(n);
        ASSERT_GT(ticks, 0);
        // 20 ticks to surface, then 0.005 of the wave per tick up to the limit
        EXPECT_NEAR(static_cast<float>(ticks), 20 + std::fabs(k.dive_dx - 0.5f) / 0.005f, 1.01f);
        EXPECT_NEAR(f.c(n).dx, k.dive_dx, 0.0051f);
        EXPECT_EQ(f.c(n).prm1, 3);
        EXPECT_EQ(f.obj(n).skeleton->current_animation(), "dive");
        EXPECT_FALSE(f.obj(n).skeleton->loop());
        EXPECT_FLOAT_EQ(f.obj(n).skeleton->time_scale, 1.5f);
    }
}

TEST(creatures_boat, a_diving_seal_splashes_plops_and_comes_back_the_other_way) {
    rider_field f;
    ASSERT_TRUE(f.ready());
    f.wave(0.25f);
    const int n = f.form(npctype::AZARASHI2);
    ASSERT_GT(f.until_dive(n), 0);
    const float dive_dx = f.c(n).dx;
    const Vector3 under = f.pos(n);
    f.t.snd().clear_trace();
    // The dive is timed from the tick until_dive() stopped on: splash at 7, plop at 27, turn at
    // 77. Each is checked one tick early too.
    f.tick(6);
    EXPECT_EQ(f.effects(efftype::SPLASH_CHAKUSUI), 0);
    f.tick();  // 7 ticks into the dive
    ASSERT_EQ(f.effects(efftype::SPLASH_CHAKUSUI), 1);
    const effect* s = f.first_effect(efftype::SPLASH_CHAKUSUI);
    EXPECT_EQ(f.t.rt->objects.parent_of(s->obj), f.wc->root);
    EXPECT_NEAR(s->obj->local_position.x, under.x, 1e-3);
    EXPECT_NEAR(s->obj->local_position.y, under.y - 30, 1e-3);
    EXPECT_NEAR(s->obj->local_position.z, under.z - 1, 1e-3);
    EXPECT_FLOAT_EQ(s->obj->local_scale.y, 80);
    f.tick(19);
    EXPECT_EQ(f.sound_count("WATER_DOBON"), 0);
    f.tick();  // 27
    EXPECT_EQ(f.sound_count("WATER_DOBON"), 1);
    f.tick(49);  // 76
    EXPECT_EQ(f.c(n).type, npctype::AZARASHI2);
    EXPECT_FLOAT_EQ(f.c(n).dx, dive_dx);  // it does not swim under water
    f.tick();  // 77: turns
    EXPECT_EQ(f.c(n).type, npctype::AZARASHI1);
    // The count restarts with the new kind, whose own first turn is the next tick.
    EXPECT_EQ(f.c(n).cnt, 0);
    f.tick();  // surfaces again from below at the same fraction, facing the other way
    // Starts over at -60 and has already risen by 3.
    EXPECT_FLOAT_EQ(f.c(n).dy, -57);
    EXPECT_EQ(f.c(n).prm1, 0);
    EXPECT_FLOAT_EQ(f.c(n).dx, dive_dx);
    EXPECT_EQ(f.obj(n).local_scale, (Vector3{-80, 80, 1}));
    EXPECT_EQ(f.obj(n).skeleton->current_animation(), "normal");
    EXPECT_TRUE(f.obj(n).skeleton->loop());
    EXPECT_EQ(f.sound_count("WATER_DOBON"), 1);
}

TEST(creatures_boat, a_seal_is_caught_surfacing_swimming_or_diving_at_an_unmirrored_offset) {
    struct catch_case {
        npctype type;
        bool diving;
        // Diving rows count from the start of the dive and stay under its 77 ticks, so the seal
        // has not yet turned into the other kind.
        int ticks;   // after the form, or after the dive began: 5 surfacing, 30 swimming, 20 diving
        float dx;    // surfer from the seal's position along x, at 32 above
        bool caught;
    };
    // the catch circle (24, 32) + 100 (man 68 + 32) does not mirror with the direction:
    // +119 is 95 from its centre, -100 is 124 from it (and would be 76 from a mirrored one)
    constexpr npctype to_far = npctype::AZARASHI1, to_near = npctype::AZARASHI2;
    for (auto k : {catch_case{to_far, false, 5, 119, true}, catch_case{to_near, false, 5, 119, true},
                   catch_case{to_far, false, 30, -100, false}, catch_case{to_near, false, 30, -100, false},
                   catch_case{to_near, false, 30, 24, true}, catch_case{to_far, true, 20, 24, true},
                   catch_case{to_near, true, 20, 119, true}}) {
        SCOPED_TRACE(testing::Message() << name_of(k.type) << " " << k.ticks << (k.diving ? " diving" : "") << " at "
                                        << k.dx);
        rider_field f;
        ASSERT_TRUE(f.ready());
        f.wave(0.21f);
        const int n = f.form(k.type);
        if (k.diving) {
            ASSERT_GT(f.until_dive(n), 0);
        }
        f.tick(k.ticks);
        ASSERT_EQ(f.c(n).type, k.type);
        // the next turn moves it by at most 3 up and 0.005 of the wave along
        const float step_dy = f.c(n).prm1 == 0 ? 3.f : 0.f;
        const float swim = f.c(n).prm1 != 1 ? 0.f : k.type == to_far ? 0.005f : -0.005f;
        // The hit test runs after the move within the same turn, so the surfer is placed by where
        // the seal will be. After 30 ticks a far swimmer is at 0.555 and is met at 0.56.
        const Vector2 next = f.surface_at(f.c(n).dx + swim);
        // 32 above the seal is the height of the circle's centre, which leaves k.dx - 24 as the
        // whole distance.
        f.touch(Vector3{next.x + k.dx, next.y + f.c(n).dy + step_dy + 32, 0});
        f.tick();
        EXPECT_EQ(f.c(n).type == npctype::AZARASHI3, k.caught);
    }
}

TEST(creatures_boat, a_caught_seal_cries_sinks_and_is_gone_after_sixty_ticks) {
    rider_field f;
    ASSERT_TRUE(f.ready());
    f.pd().enable_combo = true;
    f.wave(0.3f);
    const int n = f.form(npctype::AZARASHI1);
    f.tick(25);
    // Changes the kind directly, so the sinking is tested without a surfer or a hit test.
    f.wc->creatures.npc_change(n, npctype::AZARASHI3);
    const float dy = f.c(n).dy;
    // A copy of the handle, to ask about the object after the slot is emptied.
    const obj_ref o = f.c(n).obj;
    f.t.snd().clear_trace();
    f.tick();
    EXPECT_EQ(f.pd().score[SCORE_TOTAL], 1);
    EXPECT_EQ(f.pd().score[COUNT_AZARASHI], 1);
    EXPECT_EQ(f.pd().combo_count, 1);
    EXPECT_EQ(f.sound_count("FISH1"), 1);
    EXPECT_EQ(o->skeleton->current_animation(), "after_get");
    EXPECT_TRUE(o->skeleton->loop());
    // Sinks by 1 a tick from its first turn, reaching 60 below the start on the last turn before
    // it goes.
    EXPECT_FLOAT_EQ(f.c(n).dy, dy - 1);
    const Vector2 a = f.surface_at(f.c(n).dx);
    EXPECT_FLOAT_EQ(f.pos(n).y, a.y + dy - 1);
    f.tick(13);
    EXPECT_EQ(f.sound_count("AZARASHI"), 0);
    f.tick();  // 15
    EXPECT_EQ(f.sound_count("AZARASHI"), 1);
    f.tick(45);  // 60
    EXPECT_EQ(f.c(n).type, npctype::AZARASHI3);
    EXPECT_FLOAT_EQ(f.c(n).dy, dy - 60);
    f.tick();  // 61
    EXPECT_EQ(f.c(n).type, npctype::NONE);
    EXPECT_FALSE(o.alive());
    // paid once
    EXPECT_EQ(f.pd().score[COUNT_AZARASHI], 1);
    EXPECT_EQ(f.pd().score[SCORE_TOTAL], 1);
}

TEST(creatures_boat, every_kind_leaves_with_its_wave) {
    for (npctype t : {npctype::BOAT_MAN1, npctype::BOAT_MAN2, npctype::AZARASHI1, npctype::AZARASHI2,
                      npctype::AZARASHI3}) {
        SCOPED_TRACE(name_of(t));
        rider_field f;
        ASSERT_TRUE(f.ready());
        const bool boat = t == npctype::BOAT_MAN1 || t == npctype::BOAT_MAN2;
        // BOAT_MAN2 and AZARASHI3 are reached by changing a formed creature, as in play, so the
        // base kind is formed first with its objects.
        const int n = f.form(boat ? npctype::BOAT_MAN1 : (t == npctype::AZARASHI2 ? t : npctype::AZARASHI1), 12);
        f.tick(2);
        f.wc->creatures.npc_change(n, t);
        f.tick();
        ASSERT_EQ(f.c(n).type, t);
        const obj_ref o = f.c(n).obj, sub = f.c(n).obj_sub[0];
        // Ending the wave does not remove its creatures by itself; they go on their next turn,
        // hence the tick.
        f.wc->wave_end(f.slot);
        f.tick();
        EXPECT_EQ(f.c(n).type, npctype::NONE);
        EXPECT_FALSE(o.alive());
        EXPECT_FALSE(sub.alive());
    }
}

TEST(creatures_boat, riding_wobbling_swimming_and_diving_allocate_nothing) {
    rider_field f;
    ASSERT_TRUE(f.ready());
    f.wave(0.3f, 6);
    const int boat = f.form(npctype::BOAT_MAN1, 13);
    const int a = f.form(npctype::AZARASHI1);
    const int b = f.form(npctype::AZARASHI2);
    // By now the seals are at about 0.655 and 0.345, and first-time work such as placing and
    // surfacing lies outside the measured ticks.
    f.tick(50);  // both seals swimming
    f.c(boat).prm2 = 30;  // a wobble
    f.c(a).dx = 0.69f;    // about to dive
    // the dive's splash is a skeleton template the effect pool builds anew: that tick is left out
    uint64_t spent = 0;
    int splash_ticks = 0;
    for (int k = 0; k < 40; ++k) {
        // A changed number of splashes marks a tick to leave out. The expectation of exactly two
        // such ticks keeps this from excusing others.
        const int splashes = f.effects(efftype::SPLASH_CHAKUSUI);
        const test::alloc_scope scope;
        f.tick();
        // Read before effects() is called again, so the test's own checks are not counted.
        const uint64_t n = scope.count();
        if (f.effects(efftype::SPLASH_CHAKUSUI) != splashes) ++splash_ticks;
        else spent += n;
    }
    EXPECT_GE(f.c(a).prm1, 2);
    EXPECT_GE(f.c(b).prm1, 2);
    EXPECT_EQ(splash_ticks, 2);  // the one swimming back reaches 0.3 meanwhile
    EXPECT_EQ(spent, 0u);
}

}  // namespace
}  // namespace kw
