// The root controller: fixed step, mode machine, fade, back key, touch controls.
#include <cmath>

#include "tests/test_app.h"

namespace kw {
namespace {

using test::test_app;

struct step_case {
    const char* name;
    float frame_dt;
    int frames;
    int64_t ticks;
};

TEST(fixed_step, ticks_per_frames) {
    const step_case cases[] = {
        // strict test: the first 1/60 s frame leaves exactly one tick's worth, which does not run
        {"sixty_one_frame", 1.0f / 60.0f, 1, 0},
        {"thirty_hz_two_each", 1.0f / 30.0f, 10, 20},
        {"hundred_twenty_hz_every_second", 1.0f / 120.0f, 40, 19},
        {"long_frames_capped_at_two", 0.1f, 5, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_app t;
        ASSERT_TRUE(t.ok) << t.err;
        for (int i = 0; i < c.frames; ++i) t.frame(c.frame_dt);
        EXPECT_NEAR(static_cast<double>(t.mc().tick_count), static_cast<double>(c.ticks), c.ticks > 10 ? 1.0 : 0.0);
    }
}

TEST(fixed_step, stall_is_paid_back_two_ticks_a_frame) {
    test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    t.frame(0.5f);
    EXPECT_EQ(t.mc().tick_count, 2);
    // 30 ticks are owed; each 1/60 frame adds one and pays two, so the debt falls by one a frame
    int64_t last = t.mc().tick_count;
    int two_tick_frames = 0;
    for (int i = 0; i < 40; ++i) {
        t.frame(1.0f / 60.0f);
        int64_t ran = t.mc().tick_count - last;
        last = t.mc().tick_count;
        EXPECT_LE(ran, 2);
        if (ran == 2) ++two_tick_frames;
    }
    EXPECT_GE(two_tick_frames, 27);
    EXPECT_LE(two_tick_frames, 29);
    EXPECT_LT(t.mc().time1, 2.0f / 60.0f);
}

TEST(fade, fifty_frames_out_hundred_back) {
    test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    playdata& pd = t.pd();
    game_object* mask = t.mc().mask_fade.get();
    ASSERT_NE(mask, nullptr);
    EXPECT_FALSE(mask->active);
    pd.flg_fade = true;
    for (int i = 0; i < 49; ++i) t.mc().fade_step();
    EXPECT_LT(pd.fade_alpha, 1.0f);
    EXPECT_NEAR(pd.fade_alpha, 0.98f, 1e-4f);
    EXPECT_TRUE(mask->active);
    // the step that crosses 1 may overshoot; the mask never shows more than 1, and the next
    // frame sets the value to exactly 1
    for (int i = 0; i < 2; ++i) {
        t.mc().fade_step();
        EXPECT_LE(mask->renderer.color.a, 1.0f);
    }
    t.mc().fade_step();
    EXPECT_EQ(pd.fade_alpha, 1.0f);
    for (int i = 0; i < 20; ++i) t.mc().fade_step();
    EXPECT_EQ(pd.fade_alpha, 1.0f);
    EXPECT_EQ(mask->renderer.color.a, 1.0f);

    pd.flg_fade = false;
    for (int i = 0; i < 99; ++i) t.mc().fade_step();
    EXPECT_NEAR(pd.fade_alpha, 0.01f, 1e-4f);
    EXPECT_TRUE(mask->active);
    for (int i = 0; i < 2; ++i) {
        t.mc().fade_step();
        EXPECT_GE(mask->renderer.color.a, 0.0f);
    }
    t.mc().fade_step();
    EXPECT_EQ(pd.fade_alpha, 0.0f);
    EXPECT_FALSE(mask->active);
}

TEST(fade, counts_displayed_frames_not_ticks) {
    test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    // the title comes with the first tick and clears the fade when it starts
    for (int i = 0; i < 3; ++i) t.frame();
    ASSERT_TRUE(t.rt->scenes.loaded("title"));
    t.pd().flg_fade = true;
    t.pd().fade_alpha = 0;
    // ten frames of 1/30 s run twenty ticks but only ten fade steps
    for (int i = 0; i < 10; ++i) t.frame(1.0f / 30.0f);
    EXPECT_NEAR(t.pd().fade_alpha, 0.2f, 1e-4f);
}

TEST(mode_machine, switch_takes_two_ticks) {
    test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    main_cont& mc = t.mc();
    playdata& pd = t.pd();
    EXPECT_EQ(pd.mode_now, playmode::TITLE);
    mc.framework();  // modecnt 1: the title is loaded
    EXPECT_TRUE(t.rt->scenes.loaded("title"));
    EXPECT_EQ(mc.modecnt, 1);

    pd.cont_lr = 1;  // left over from the title; entering a run clears it
    pd.mode_next = playmode::PLAY1;
    mc.framework();  // the request is seen: the title goes, the mode changes
    EXPECT_EQ(pd.mode_now, playmode::PLAY1);
    EXPECT_EQ(pd.mode_next, playmode::NONE);
    EXPECT_EQ(mc.modecnt, 0);
    EXPECT_FALSE(t.rt->scenes.loaded("play"));
    t.rt->objects.flush_destroyed();  // unloading finishes at the end of the frame
    EXPECT_FALSE(t.rt->scenes.loaded("title"));

    mc.framework();  // modecnt 1 of PLAY1
    EXPECT_TRUE(t.rt->scenes.loaded("play"));
    EXPECT_EQ(pd.pstatus, player_status::START);
    EXPECT_EQ(pd.cont_lr, 0);

    pd.mode_next = playmode::TITLE;
    mc.framework();
    EXPECT_EQ(pd.mode_now, playmode::TITLE);
    t.rt->objects.flush_destroyed();
    EXPECT_FALSE(t.rt->scenes.loaded("play"));
    mc.framework();
    EXPECT_TRUE(t.rt->scenes.loaded("title"));
}

TEST(mode_machine, switch_turns_input_back_on) {
    test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    t.rt->ui.input_enabled = false;
    t.mc().framework();
    EXPECT_FALSE(t.rt->ui.input_enabled);
    t.pd().mode_next = playmode::PLAY1;
    t.mc().framework();
    EXPECT_TRUE(t.rt->ui.input_enabled);
}

TEST(back_key, quits_at_once_without_saving) {
    test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    t.gen().save1.hiscore[0] = 77;
    t.rt->device.back_key = true;
    t.frame();
    EXPECT_TRUE(t.rt->device.quit_requested);
    EXPECT_FALSE(t.rt->data.exists(general::SAVE_FILE));
}

// ---- touch controls -------------------------------------------------------------------

// Drives the touch reader one tick at a time with a finger given in world units.
struct finger_driver {
    test_app& t;
    headless_finger f;
    void tick(touch_phase phase, float x, float y) {
        f.set(phase, {x, y});
        f.apply(*t.rt);
        t.mc().touch_input();
    }
    void hold() {
        f.hold();
        f.apply(*t.rt);
        t.mc().touch_input();
    }
};

TEST(touch, tap_without_movement_sets_nothing) {
    test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    finger_driver d{t, {}};
    d.tick(touch_phase::began, 50, -100);
    d.hold();
    d.hold();
    d.tick(touch_phase::ended, 50, -100);
    playdata& pd = t.pd();
    EXPECT_FALSE(pd.cont_up);
    EXPECT_FALSE(pd.cont_down);
    EXPECT_EQ(pd.cont_lr, 0);
    d.hold();  // lifted: the release tick
    EXPECT_EQ(pd.touch_alot, 0);
    EXPECT_EQ(pd.analog_release_frame, 0);
    EXPECT_EQ(pd.cont_lr_analog, 0.0f);
}

TEST(touch, analog_value_shaping) {
    struct analog_case {
        const char* name;
        float down_x, now_x, surfer_x;
        float analog;
        int lr;
    };
    const analog_case cases[] = {
        // 30 right of touch-down, 130 right of the surfer: (30/80) * 1.3 * 0.55
        {"away_from_surfer", 100, 130, 0, 0.268125f, 0},
        // moving towards the surfer's side is damped to 0.3
        {"towards_surfer", 100, 65, 0, (-35.f / 80.f) * 0.3f, 0},
        {"past_digital_threshold", 0, 41, -200, (41.f / 80.f) * 2.41f * 0.55f, 1},
        {"left_digital", 0, -41, 200, (-41.f / 80.f) * 2.41f * 0.55f, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_app t;
        ASSERT_TRUE(t.ok) << t.err;
        t.pd().ch_pos = {c.surfer_x, 0, 0};
        finger_driver d{t, {}};
        d.tick(touch_phase::began, c.down_x, -100);
        d.tick(touch_phase::moved, c.now_x, -100);
        EXPECT_NEAR(t.pd().cont_lr_analog, c.analog, 1e-3f);
        EXPECT_EQ(t.pd().cont_lr, c.lr);
    }
}

TEST(touch, overshoot_drags_origin_and_clamps) {
    test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    finger_driver d{t, {}};
    d.tick(touch_phase::began, 0, 0);
    d.tick(touch_phase::moved, 300, 0);
    EXPECT_EQ(t.pd().cont_lr_analog, 1.0f);
    EXPECT_NEAR(t.pd().touch_pos_analog_origin.x, 180.0f, 1e-3f);
    d.tick(touch_phase::moved, -300, 0);
    EXPECT_EQ(t.pd().cont_lr_analog, -1.0f);
    EXPECT_NEAR(t.pd().touch_pos_analog_origin.x, -180.0f, 1e-3f);
}

TEST(touch, flicks) {
    struct flick_case {
        const char* name;
        float dx, dy;  // travel over four ticks from the touch-down point
        bool up, down;
    };
    const flick_case cases[] = {
        {"up_33", 0, 33, true, false},
        {"down_33", 0, -33, false, true},
        {"up_31_too_short", 0, 31, false, false},
        {"up_but_wandered_32_sideways", 32, 40, false, false},
        {"up_with_31_sideways", 31, 40, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_app t;
        ASSERT_TRUE(t.ok) << t.err;
        t.pd().ch_pos = {0, 0, 0};
        finger_driver d{t, {}};
        d.tick(touch_phase::began, 0, -200);
        for (int i = 1; i <= 4; ++i) d.tick(touch_phase::moved, c.dx * i / 4, -200 + c.dy * i / 4);
        EXPECT_EQ(t.pd().cont_up, c.up);
        EXPECT_EQ(t.pd().cont_down, c.down);
    }
}

TEST(touch, flick_flag_lasts_ten_ticks) {
    test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    finger_driver d{t, {}};
    d.tick(touch_phase::began, 0, -200);
    for (int i = 1; i <= 4; ++i) d.tick(touch_phase::moved, 0, -200 + 40.f * i / 4);
    ASSERT_TRUE(t.pd().cont_up);
    // the finger stays on the screen without moving: the flag survives 9 more readings
    int set_for = 1;
    for (int i = 0; i < 20 && t.pd().cont_up; ++i) {
        d.hold();
        if (t.pd().cont_up) ++set_for;
    }
    EXPECT_EQ(set_for, 10);
}

TEST(touch, release_momentum) {
    struct release_case {
        const char* name;
        float sweep;  // sideways travel over the last three ticks before lifting (off the
                      // integer boundaries: positions pass through pixels and lose a little)
        int frames;   // release momentum left after the release tick
        float analog;
    };
    const release_case cases[] = {
        {"sixty_one_units_full_forty", 61, 39, 1.0f},
        {"ninety_units_capped", 90, 39, 1.0f},
        {"thirty_one_units", 31, 19, 1.0f},
        {"one_unit_none", 1, 0, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test_app t;
        ASSERT_TRUE(t.ok) << t.err;
        t.pd().ch_pos = {-300, 0, 0};
        finger_driver d{t, {}};
        // readings 0, s/3, 2s/3 and s at the lift: three ticks of travel
        d.tick(touch_phase::began, 0, -200);
        for (int i = 1; i <= 2; ++i) d.tick(touch_phase::moved, c.sweep * i / 3, -200);
        d.tick(touch_phase::ended, c.sweep, -200);
        d.hold();  // the release tick: momentum set, then one tick of it used
        EXPECT_EQ(t.pd().analog_release_frame, c.frames);
        EXPECT_EQ(t.pd().cont_lr_analog, c.analog);
        EXPECT_EQ(t.pd().cont_lr, 0);  // cleared by the reset
    }
}

TEST(touch, momentum_runs_out) {
    test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    t.pd().ch_pos = {-300, 0, 0};
    finger_driver d{t, {}};
    d.tick(touch_phase::began, 0, -200);
    for (int i = 1; i <= 2; ++i) d.tick(touch_phase::moved, 21.f * i, -200);
    d.tick(touch_phase::ended, 63, -200);
    int full = 0;
    for (int i = 0; i < 60; ++i) {
        d.hold();
        if (t.pd().cont_lr_analog == 1.0f) ++full;
    }
    EXPECT_EQ(full, 40);
    EXPECT_EQ(t.pd().cont_lr_analog, 0.0f);
}

TEST(touch, missed_beginning_keeps_reset_origin) {
    test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    finger_driver d{t, {}};
    d.tick(touch_phase::moved, 100, 50);
    EXPECT_EQ(t.pd().touch_pos_analog_origin, (Vector2{0, 0}));
    EXPECT_EQ(t.pd().cont_lr, 1);
}

TEST(touch, cancelled_touch_goes_to_origin) {
    test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    finger_driver d{t, {}};
    d.tick(touch_phase::began, 100, 50);
    d.tick(touch_phase::canceled, 120, 50);
    EXPECT_EQ(t.pd().touch_pos_now[0], (Vector2{0, 0}));
    EXPECT_EQ(t.pd().touch_pos_analog_origin, (Vector2{0, 0}));
}

TEST(touch, ban_counts_down_and_reset_keeps_momentum) {
    test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    t.pd().touch_ban_frame = 2;
    t.pd().cont_lr_analog = 0.7f;
    t.pd().analog_release_frame = 5;
    t.mc().touch_reset();
    EXPECT_EQ(t.pd().cont_lr_analog, 0.7f);
    EXPECT_EQ(t.pd().analog_release_frame, 5);
    t.mc().touch_input();
    t.mc().touch_input();
    t.mc().touch_input();
    EXPECT_EQ(t.pd().touch_ban_frame, 0);
    EXPECT_EQ(t.pd().analog_release_frame, 2);
}

}  // namespace
}  // namespace kw
