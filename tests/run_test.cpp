// The run: set-up and teardown with the stage's look, the surfer's motion state by state, its
// display and spray, the opening lesson, pause and quit, the cross-promotion panel, sharing and
// the settings file.
#include <cmath>
#include <fstream>

#include <nlohmann/json.hpp>

#include "core/general.h"
#include "core/ruby_text.h"
#include "core/scene_file.h"
#include "effects/anim_cont.h"
#include "links/share.h"
#include "platform/runtime.h"
#include "sound/sound.h"
#include "tests/run_fixture.h"

namespace kw {
namespace {

using test::run_field;
using PS = player_status;

// ---- set-up and teardown --------------------------------------------------------------------------

TEST(run_setup, lesson_window_and_raise_by_layout) {
    // window_y is the height expected for the lesson's window and raise the lift expected for the
    // root and the play canvas. The normal layout wants -410 with no lift; the tall one puts the
    // window 54 higher, at -356, and lifts both objects by 48.
    struct layout_case {
        int w, h;
        layout_type layout;
        float window_y, raise;
    };
    // 1080x2160 gives the tall layout a camera half-height of exactly 640
    for (auto c : {layout_case{1080, 1920, layout_type::NORMAL, -410, 0},
                   layout_case{1080, 2160, layout_type::VERTICAL, -356, 48}}) {
        // Both cases are 1080 wide, so the height alone names the failing one.
        SCOPED_TRACE(c.h);
        run_field f(kanagawa, 0, c.w, c.h);
        ASSERT_TRUE(f.ok()) << f.t.err;
        EXPECT_EQ(f.pd().layout1, c.layout);
        EXPECT_NEAR(f.pc->tutorial_window_y, c.window_y, 1e-3);
        EXPECT_EQ(f.pc->root->local_position, (Vector3{0, c.raise, 0}));
        EXPECT_EQ(f.pc->canvas_play->local_position, (Vector3{0, c.raise, 0}));
        // The half-height is kept twice, in the runtime's camera and in general's CAMERA_HEIGHT,
        // and set-up has to leave the two equal for either layout.
        EXPECT_FLOAT_EQ(f.t.rt->main_camera.half_height, f.gen().CAMERA_HEIGHT);
    }
}

// ad_myapp is 1 on a stage's first run and 2 on its second. Loading kanagawa after two moonlight
// runs gives 1 again, so the choice rests on the stage's own play_count and not on the three runs
// made in all.
TEST(run_setup, counts_the_run_and_alternates_the_presented_app) {
    run_field f(moonlight);
    ASSERT_TRUE(f.ok()) << f.t.err;
    EXPECT_EQ(f.pc->ad_myapp, 1);
    f.load(moonlight);
    EXPECT_EQ(f.pc->ad_myapp, 2);
    f.load(kanagawa);  // each stage counts its own runs
    EXPECT_EQ(f.pc->ad_myapp, 1);
    EXPECT_EQ(f.gen().save1.play_count[moonlight], 2);
    EXPECT_EQ(f.gen().save1.play_count[kanagawa], 1);
    EXPECT_FALSE(f.pd().flg_new_record);
}

TEST(run_setup, the_surfer_the_figure_and_the_waiting_buttons) {
    run_field f(kanagawa, 2);
    ASSERT_TRUE(f.ok()) << f.t.err;
    ASSERT_TRUE(f.pc->player_sprite);
    EXPECT_EQ(f.pc->player_sprite->name, "pf_frog");
    EXPECT_EQ(f.pc->player_sprite->local_scale, (Vector3{150, 150, 1}));
    EXPECT_FALSE(f.pc->player_sprite->active) << "START shows the surfer once it is placed";
    EXPECT_EQ(f.t.rt->objects.parent_of(f.pc->player_sprite), f.pc->root);
    ASSERT_TRUE(f.pc->scoring.pf_score);
    EXPECT_EQ(f.pc->scoring.pf_score->local_position, f.gen().score_disp_pos);
    EXPECT_TRUE(f.pc->scoring.pf_score->active);
    ASSERT_TRUE(f.pc->sp_guide);
    EXPECT_FALSE(f.pc->sp_guide->active);
    EXPECT_FALSE(f.active(f.pc->btn_share));
    EXPECT_EQ(f.pc->btn_share->image.image, f.gen().sprite_menu(1, "btn_share2"));
    EXPECT_FALSE(f.active(f.pc->pf_ad_myapp));
    // The button refuses taps until the result state finds a store link for the presented app; the
    // result tests further down cover both outcomes.
    EXPECT_FALSE(button_of(*f.t.rt, f.pc->btn_ad_myapp)->get_component<ui_button>()->interactable);
    EXPECT_TRUE(f.active(f.pc->btn_pause_on));
    EXPECT_FALSE(f.active(f.pc->btn_pause_off));
    EXPECT_FALSE(f.active(f.pc->btn_ok));
    EXPECT_FALSE(f.active(f.pc->text_newrecord));
    EXPECT_FALSE(f.active(f.pc->tutorial_mask));
    const general& g = f.gen();
    // The quit panel waits 224 above its resting place, which gives a pause the distance over
    // which it slides the panel in.
    EXPECT_EQ(f.pc->panel_quit->local_position, (Vector3{0, g.panel_quit_pos.y + 224, 0}));
    EXPECT_EQ(f.pc->btn_pause_on->local_position, (Vector3{g.SC_WIDTH * -0.5f + 56, g.panel_quit_pos.y + 24, 0}));
    EXPECT_EQ(f.pd().ride_num, 0);
    EXPECT_EQ(f.pd().ch_flip, 1);
    EXPECT_FALSE(f.pd().ch_live);
    EXPECT_EQ(f.pc->scoring.scdisp, -1);
    // every handler of the scene's buttons is there for a tap or a scripted press
    for (const char* h : {"push_pause_on", "push_pause_off", "push_quit", "push_ok", "push_share", "push_myapp"})
        EXPECT_TRUE(f.t.rt->ui.has_handler(h)) << h;
}

// The captions are compared exactly, blanks included: several record captions are spaced out
// character by character and the English one ends in a blank, so trimming a string would fail
// here.
TEST(run_setup, captions_in_the_device_language) {
    struct caption_case {
        const char* lang;
        const char* quit;
        const char* record;
    };
    for (auto c : {caption_case{"ja", "終了する", "新 記 録"}, caption_case{"en", "Quit", "New Record "},
                   caption_case{"fr", "Fin de jeu", "Nouveau score"}, caption_case{"ko", "경기 종료", "신 기 록"},
                   caption_case{"zh-Hant", "結束遊戲", "新 紀 錄"}, caption_case{"zh-Hans", "结束游戏", "新 纪 录"}}) {
        SCOPED_TRACE(c.lang);
        run_field f(kanagawa, 0, 1080, 1920, c.lang);
        ASSERT_TRUE(f.ok()) << f.t.err;
        EXPECT_EQ(f.pc->pause_text->label->text, c.quit);
        EXPECT_EQ(f.pc->text_newrecord->label->text, c.record);
    }
}

TEST(run_setup, every_stage_has_its_look) {
    // cloud1 and cloud2 are the numbers of cloud effects that set-up itself leaves behind. The
    // camera and mask colours are multiples of 1/256, for example 0.85546875 = 219/256, so floats
    // hold them exactly and EXPECT_EQ can compare them.
    struct look_case {
        stagename stage;
        bool combo;
        Color camera, mask;
        const char* back;
        float back_y;
        Color splash;
        int cloud1, cloud2;
    };
    const look_case cases[] = {
        {kanagawa, false, {0.85546875f, 0.7734375f, 0.6171875f, 1}, {0.078125f, 0.17578125f, 0.296875f, 1}, "image/back3",
         224, {1, 1, 1, 1}, 0, 0},
        {moonlight, false, {0.08203125f, 0.16015625f, 0.19921875f, 1}, {0.09375f, 0.13671875f, 0.16015625f, 1},
         "image/back4", 192, {1, 1, 1, 1}, 0, 0},
        {redfuji, true, {0.2109375f, 0.41015625f, 0.5625f, 1}, {0.078125f, 0.17578125f, 0.296875f, 1}, "image/back1", 152,
         {1, 1, 1, 1}, 12, 0},
        // night keeps the scene's own place for its picture
        {night, true, {0.046875f, 0.046875f, 0.046875f, 1}, {0.046875f, 0.046875f, 0.046875f, 1}, "image/back2", 200,
         {0.5f, 0.5f, 0.55f, 1}, 0, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(name_of(c.stage));
        run_field f(c.stage);
        ASSERT_TRUE(f.ok()) << f.t.err;
        EXPECT_EQ(f.pd().enable_combo, c.combo);
        EXPECT_EQ(f.t.rt->main_camera.background, c.camera);
        EXPECT_EQ(f.pc->wave_mask->renderer.color, c.mask);
        EXPECT_EQ(f.pc->back_img->renderer.image, f.t.rt->sprites.resource(c.back));
        EXPECT_FLOAT_EQ(f.pc->back_img->local_position.y, c.back_y);
        EXPECT_EQ(f.pd().splash_color, c.splash);
        EXPECT_EQ(f.effects(efftype::CLOUD1), c.cloud1);
        EXPECT_EQ(f.effects(efftype::CLOUD2), c.cloud2);
        // the gauges: combo on redfuji, fire stock on night, nothing elsewhere
        EXPECT_EQ(static_cast<bool>(f.pc->scoring.combo_gauge), c.stage == redfuji);
        EXPECT_EQ(static_cast<bool>(f.pc->scoring.combo_number), c.stage == redfuji);
        EXPECT_EQ(static_cast<bool>(f.pc->scoring.fire_gauge), c.stage == night);
        EXPECT_EQ(static_cast<bool>(f.pc->scoring.fire_number), c.stage == night);
        // A stage's own gauges are made during set-up but start hidden. The references to the
        // gauges it does not have are empty, so each is tested before its active flag is read.
        for (obj_ref o : {f.pc->scoring.combo_gauge, f.pc->scoring.combo_number, f.pc->scoring.fire_gauge, f.pc->scoring.fire_number})
            if (o) {
                EXPECT_FALSE(o->active);
            }
    }
}

TEST(run_setup, the_first_redfuji_clouds_and_the_night_gauge) {
    run_field fuji(redfuji);
    ASSERT_TRUE(fuji.ok()) << fuji.t.err;
    const effect* c = fuji.first_effect(efftype::CLOUD1);
    // An ASSERT, because the checks below read through this pointer.
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->prm1, 3);  // the top band, at y 370
    EXPECT_FLOAT_EQ(c->obj->local_position.y, 370);
    EXPECT_FLOAT_EQ(c->obj->local_position.z, 110);
    EXPECT_EQ(fuji.t.rt->objects.parent_of(c->obj), fuji.pc->root);
    EXPECT_EQ(fuji.pc->scoring.combo_number->local_scale, (Vector3{0.6f, 0.6f, 1}));

    run_field nite(night);
    ASSERT_TRUE(nite.ok()) << nite.t.err;
    ASSERT_TRUE(nite.pc->scoring.fire_gauge->skeleton);
    EXPECT_EQ(nite.pc->scoring.fire_gauge->skeleton->tint, (Color{0.2f, 0.6f, 0.8f, 1}));
    EXPECT_EQ(nite.pc->scoring.fire_gauge->skeleton->current_animation(), "normal");
    EXPECT_EQ(nite.pc->scoring.fire_number->local_position, (nite.gen().combo_disp_pos + Vector3{24, -12, -1}));
    EXPECT_EQ(nite.pd().fire_stock, 0);
}

// This test goes through the mode machine instead of run_field, so that the template's name can be
// changed before the play scene is built.
TEST(run_setup, a_missing_surfer_template_leaves_the_run_playable) {
    test::test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    t.gen().ch_param[0].pf_name = "pf_not_drawn_yet";
    t.gen().save1.character = 0;
    t.pd().stage = kanagawa;
    // Setting mode_next only asks for the run. The frames below carry out the change, build the
    // scene and let the surfer pass through START.
    t.pd().mode_next = playmode::PLAY1;
    for (int i = 0; i < 400; ++i) t.frame();
    EXPECT_EQ(t.pd().mode_now, playmode::PLAY1);
    EXPECT_EQ(t.pd().pstatus, PS::ONWAVE) << "placed on its wave without a picture";
    bool logged = false;
    // The missing template has to be reported by its exact line, but the report must not stop the
    // run.
    for (const auto& l : t.rt->log.history()) logged |= l == "unknown template: pf_not_drawn_yet";
    EXPECT_TRUE(logged);
}

// The scene's controllers work with what the scene builder hands them, never with what they could
// find on the root by name: handed nothing, the run and the wave field stay idle and go quietly
// although the root and its controllers are there.
TEST(run_setup, controllers_handed_nothing_stay_idle) {
    test::test_app t;
    ASSERT_TRUE(t.ok) << t.err;
    t.pd().stage = kanagawa;
    // the mode machine stands in a run, so no title ticks beside it
    t.pd().mode_now = playmode::PLAY1;
    t.mc().modecnt = 1;
    obj_ref bare = t.rt->objects.create("bare_play");
    // The default-made root_controllers is what "handed nothing" means here: its empty pointers
    // are passed on to the scene's controllers, whose general1 is then expected to be null.
    build_play_scene(*t.rt, bare, root_controllers{});
    game_object* g = t.rt->objects.find_child(bare, "play_controler").get();
    ASSERT_NE(g, nullptr);
    const play_cont* pc = g->get_component<play_cont>();
    const wave_controler* wc = g->get_component<wave_controler>();
    ASSERT_TRUE(pc && wc);
    EXPECT_EQ(pc->general1, nullptr);
    EXPECT_EQ(wc->general1, nullptr);
    EXPECT_FALSE(wc->waved[0].waveobj.alive()) << "no wave slot is made";
    EXPECT_EQ(pc->wave_cont1, wc) << "the scene's own wave field is handed all the same";
    auto logged = [&](const std::string& line) {
        for (const auto& l : t.rt->log.history())
            if (l == line) return true;
        return false;
    };
    EXPECT_TRUE(logged("play_cont: general, sound or anim_cont is missing"));
    EXPECT_TRUE(logged("wave_controler: general, anim_cont or stage_data is missing"));
    // cnt goes up with the run's ticks, so the same value after ten frames shows that the idle
    // controller did not tick.
    const int cnt = t.pd().cnt;
    for (int i = 0; i < 10; ++i) t.frame();
    EXPECT_EQ(t.pd().cnt, cnt) << "no run ticks";
    // The scene's teardown has to cope with a set-up that never got its controllers, and one more
    // frame is run to show that nothing left over from the scene is still being called.
    t.rt->objects.destroy(bare);
    t.rt->objects.flush_destroyed();
    t.frame();
}

TEST(run_teardown, destroys_what_the_run_made_and_gives_back_the_camera) {
    for (stagename st : {kanagawa, redfuji, night}) {
        SCOPED_TRACE(name_of(st));
        run_field f(st);
        ASSERT_TRUE(f.ok()) << f.t.err;
        // The fixture has already loaded a run. That one is unloaded first so that a known camera
        // colour can be put in place before the load under test, because teardown has to restore
        // whatever colour set-up found.
        f.t.rt->scenes.unload(*f.t.rt, "play");
        f.t.rt->objects.flush_destroyed();
        // The fixture still refers to the scene just unloaded, so the reference is dropped before
        // the next load.
        f.scene = {};
        const Color before{0.1f, 0.2f, 0.3f, 1};  // as the title left it
        f.t.rt->main_camera.background = before;
        f.load(st);
        ASSERT_TRUE(f.ok());
        // This shows that set-up changed the colour at all. Without it, the comparison after
        // teardown would also pass for a run that never touched the camera.
        EXPECT_NE(f.t.rt->main_camera.background, before);
        // The references are collected while the run is alive, since pc goes away with its scene
        // and could not be asked afterwards.
        std::vector<obj_ref> made{f.pc->scoring.pf_score, f.pc->sp_guide, f.pc->player_sprite};
        const run_scoring& sc = f.pc->scoring;
        for (obj_ref o : {sc.combo_gauge, sc.combo_number, sc.fire_gauge, sc.fire_number})
            if (o) made.push_back(o);
        // Kanagawa has only the score, the guide and the surfer. Redfuji and night each add a
        // gauge and its number, which makes five.
        EXPECT_EQ(made.size(), st == kanagawa ? 3u : 5u);
        f.t.rt->scenes.unload(*f.t.rt, "play");
        f.t.rt->objects.flush_destroyed();
        for (obj_ref o : made) EXPECT_FALSE(o.alive());
        // The effect slots belong to anim_cont, which outlives the scene, so teardown has to give
        // back the ones the run used.
        for (const effect& e : f.t.anim().effdata) EXPECT_EQ(e.type, efftype::NONE);
        EXPECT_EQ(f.t.rt->main_camera.background, before);
        f.scene = {};
    }
}

// ---- motion ---------------------------------------------------------------------------------------

TEST(motion_start, placed_on_the_first_wave_at_the_eighth_tick) {
    run_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.surface(0, -100);
    // The flag is raised by hand so that its clearing at the moment of placement can be seen.
    f.pd().flg_fade = true;
    // Seven ticks must leave the surfer waiting in START. The ASSERT names the first tick on which
    // it was placed too early.
    for (int k = 1; k <= 7; ++k) {
        f.pc->move_player();
        ASSERT_EQ(f.pd().pstatus, PS::START) << k;
        EXPECT_FALSE(f.pd().ch_live);
    }
    f.pc->move_player();
    EXPECT_EQ(f.pd().pstatus, PS::ONWAVE);
    EXPECT_EQ(f.pc->pcnt, 0);
    EXPECT_TRUE(f.pd().ch_live);
    EXPECT_TRUE(f.pc->player_sprite->active);
    EXPECT_FALSE(f.pd().flg_fade);
    // on the surface's 13th point, 48 above it, then that tick's motion: gravity has run in
    // every tick of START
    EXPECT_FLOAT_EQ(f.pd().ch_pos.x, f.draw(0).surface[12].x);
    // Placement must not reset the falling speed. With a gravity of 0.24 a single tick from rest
    // would give -0.24, while eight ticks with a drag of 0.994 add up to about -1.88, well past
    // the bound of -1.5.
    EXPECT_LT(f.pd().ch_spd.y, -1.5f);
    EXPECT_NEAR(f.pd().ch_pos.y, -100 + 48 + f.pd().ch_spd.y, 1e-4);
    // The ridden wave's moving object is recorded in wave_dummy_obj, and the spray and splash
    // effects tested below are hung under it.
    EXPECT_EQ(f.pd().wave_dummy_obj, f.draw(0).dummy_obj_non_flip);
}

TEST(motion_onwave, held_loose_or_thrown_off_by_the_distance) {
    // d is the surfer's height over a level surface at 0 and vy its upward speed before the tick.
    struct ride_case {
        const char* name;
        float d, vy;
        bool whale;
        PS after;
        float angle_after;  // from a tilt of 10 over a level surface
    };
    // The rows stand on either side of each border: 48 still holds, 56 is still loose, and 57 lets
    // go, but only at an upward speed of 3 and not of 2. The tilt tells the branches apart: a held
    // surfer loses a tenth of it, 10 to 9, a loose one a fiftieth, 10 to 9.8, and one that is
    // thrown off keeps it.
    const ride_case cases[] = {
        {"held at exactly 48", 48, 0, false, PS::ONWAVE, 9},
        {"loose at 50", 50, 3, false, PS::ONWAVE, 9.8f},
        {"loose at 56", 56, 3, false, PS::ONWAVE, 9.8f},
        {"thrown off at 57", 57, 3, false, PS::JUMPUP_EFF_ON, 10},
        {"too slow to leave at 57", 57, 2, false, PS::ONWAVE, 9.8f},
        {"a whale's splash: no spray", 57, 3, true, PS::JUMPUP_EFF_OFF, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_field f;
        ASSERT_TRUE(f.ok()) << f.t.err;
        // Just wave 0 is left in play, so that no other wave can hold or catch the surfer during
        // the tick.
        f.only({0});
        f.surface(0, 0);
        f.surfer(PS::ONWAVE, 0, {0, c.d, 0}, {0, c.vy, 0}, 10);
        f.pd().whale_water_hit = c.whale;
        // The wait starts at 50, so the 0 expected after a take-off has to come from a reset and
        // not from one tick's countdown.
        f.pd().wave_sound_wait = 50;
        f.pc->move_player();
        EXPECT_EQ(f.pd().pstatus, c.after);
        EXPECT_NEAR(f.pd().ch_angle, c.angle_after, 1e-4);
        if (c.after != PS::ONWAVE) {
            EXPECT_EQ(f.pd().wave_sound_wait, 0) << "the first fast ride after a jump sounds at once";
            // The shout is picked at random from the character's two voices, so either one counts.
            // A whale's lift has to stay silent.
            const bool voice = f.played("VOICE_MAN1") || f.played("VOICE_MAN2");
            EXPECT_EQ(voice, !c.whale);
        }
    }
}

TEST(motion_onwave, held_removes_the_speed_into_the_wave) {
    // Deeper than the riding distance of 48, the speed into the wave is damped by depth: at 30
    // none of it stays, at 40 three tenths do.
    struct into_case {
        float d, keep;  // share of the speed into the wave that stays
    };
    for (auto c : {into_case{30, 0}, into_case{40, 0.3f}}) {
        SCOPED_TRACE(c.d);
        run_field f;
        ASSERT_TRUE(f.ok()) << f.t.err;
        f.only({0});
        f.surface(0, 0);
        f.surfer(PS::ONWAVE, 0, {0, c.d, 0}, {0, -5, 0});
        f.pc->move_player();
        // pushed out to 48, then the common step's drag and gravity
        const float g = f.gen().ch_param[0].gravity;
        // At 40 the speed of -5 is cut to -1.5, drag makes that -1.491, and a gravity of 0.24
        // brings it to -1.731, so the surfer ends at 46.269. At 30 only gravity's -0.24 is left.
        EXPECT_NEAR(f.pd().ch_spd.y, -5 * c.keep * 0.994f - g, 1e-4);
        EXPECT_NEAR(f.pd().ch_pos.y, 48 + f.pd().ch_spd.y, 1e-4);
    }
}

TEST(motion_onwave, inside_a_wave_is_pushed_up_and_a_lost_wave_ends_the_run) {
    run_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.only({0});
    f.surface(0, 100);  // the surfer is under the surface
    f.surfer(PS::ONWAVE, 0, {0, 20, 0}, {5, 5, 0});
    f.pc->move_player();
    EXPECT_EQ(f.pd().pstatus, PS::ONWAVE);
    // The sideways speed loses a fifth in the tick, 5 to 4.
    EXPECT_NEAR(f.pd().ch_spd.x, 4, 1e-5);
    // A surfer under the surface is not set onto the wave at once. It is lifted by 8, here from 20
    // to 28, and the tick's ordinary motion is added after that, so coming up from deep inside
    // takes several ticks.
    EXPECT_NEAR(f.pd().ch_pos.y, 20 + 8 + f.pd().ch_spd.y, 1e-4);

    f.surfer(PS::ONWAVE, 77, {0, 48, 0});  // no wave 77
    f.pc->move_player();
    // With no wave behind ride_num there is nothing left to ride, so the run is lost: ch_live
    // falls and pcnt starts again from 0 for the ticks that RESULT counts.
    EXPECT_EQ(f.pd().pstatus, PS::RESULT);
    EXPECT_FALSE(f.pd().ch_live);
    EXPECT_EQ(f.pc->pcnt, 0);
}

TEST(motion_onwave, flicks_jump_or_drop_where_allowed) {
    // A short jump keeps wave 1 as the ridden wave. The drop takes ride_num to 0 at once, in the
    // tick of the flick and before the surfer has come near the lower wave.
    struct flick_case {
        const char* name;
        bool allowed, up, down;
        PS after;
        int ride_after;
    };
    const flick_case cases[] = {
        {"up: short jump", true, true, false, PS::JUMP_SHORT, 1},
        {"down: drop to the wave below", true, false, true, PS::AIRDOWN, 0},
        {"both within the same ticks: the drop wins", true, true, true, PS::AIRDOWN, 0},
        {"kanagawa's lesson forbids both", false, true, true, PS::ONWAVE, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_field f;
        ASSERT_TRUE(f.ok()) << f.t.err;
        f.only({0, 1});
        // The waves lie 300 apart, wave 0 below and wave 1 under the surfer, so "the wave below"
        // can only mean wave 0.
        f.surface(0, -300);
        f.surface(1, 0);
        f.surfer(PS::ONWAVE, 1, {0, 48, 0});
        // In spite of its name this flag governs both flicks: with it off, neither the jump nor
        // the drop changes the state.
        f.pd().enable_short_jump = c.allowed;
        f.pd().cont_up = c.up;
        f.pd().cont_down = c.down;
        f.pc->move_player();
        EXPECT_EQ(f.pd().pstatus, c.after);
        EXPECT_EQ(f.pd().ride_num, c.ride_after);
    }
}

TEST(motion_jump, somersault_of_a_short_jump) {
    // a right-facing character that turns: 16 degrees a tick for 22 ticks, wrapping past 180,
    // then levelling out by 0.9 a tick
    run_field f(kanagawa, 0);
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.only({0});
    // The surface is put 2000 below so that no landing cuts the jump short while its ticks are
    // being counted.
    f.surface(0, -2000);
    f.surfer(PS::JUMP_SHORT, 0, {0, 0, 0});
    std::vector<float> want;
    float a = 0;
    // Eleven ticks reach 176. The twelfth passes 180, so 192 is wrapped to -168. All 22 ticks turn
    // 352 degrees, which leaves -8, and the tick after them levels that to -7.2.
    for (int k = 1; k <= 22; ++k) {
        a += 16;
        if (a > 180) a -= 360;
        want.push_back(a);
    }
    want.push_back(a * 0.9f);
    for (size_t k = 0; k < want.size(); ++k) {
        f.pc->move_player();
        ASSERT_EQ(f.pd().pstatus, PS::JUMP_SHORT) << k;
        EXPECT_NEAR(f.pd().ch_angle, want[k], 1e-3) << "tick " << k + 1;
    }
    EXPECT_NEAR(want[11], -168, 1e-3);
    EXPECT_NEAR(want[21], -8, 1e-3);
    // launched at 9 straight up, then 23 ticks of drag and gravity
    const double decay = std::pow(0.994, 23);
    // Each tick gives v = 0.994 v - 0.24, so n ticks leave 9 times 0.994^n, less 0.24 times the
    // geometric sum (1 - 0.994^n) / (1 - 0.994). For n = 23 this is about 7.84 - 5.17 = 2.67,
    // still rising.
    EXPECT_NEAR(f.pd().ch_spd.y, 9 * decay - 0.24 * (1 - decay) / (1 - 0.994), 1e-3);

    // a character that does not turn keeps its tilt for 12 ticks, then decays it only within ±15
    struct still_case {
        // at13 is the tilt after the 13th tick, the first on which the decay can act: 10 lies
        // inside the band and becomes 9, while 30 lies outside it and stays 30.
        float start, at13;
    };
    for (auto c : {still_case{10, 9}, still_case{30, 30}}) {
        SCOPED_TRACE(c.start);
        run_field w(kanagawa, 1);
        ASSERT_TRUE(w.ok());
        w.only({0});
        w.surface(0, -2000);
        w.surfer(PS::JUMP_SHORT, 0, {0, 0, 0}, {}, c.start);
        for (int k = 1; k <= 12; ++k) {
            w.pc->move_player();
            EXPECT_FLOAT_EQ(w.pd().ch_angle, c.start);
        }
        w.pc->move_player();
        EXPECT_NEAR(w.pd().ch_angle, c.at13, 1e-4);
    }
}

TEST(motion_jump, short_jump_is_launched_along_the_tilt) {
    run_field f(kanagawa, 1);  // no somersault: the tilt stays for the test
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.only({0});
    f.surface(0, -2000);
    f.surfer(PS::JUMP_SHORT, 0, {0, 0, 0}, {4, 0, 0}, 30);
    f.pc->move_player();
    const float g = f.gen().ch_param[1].gravity;
    // The launch replaces the speed instead of adding to it, so the 4 the surfer came with appears
    // nowhere. A launch of 9 along a tilt of 30 degrees gives -4.5 across and 7.794 up; the common
    // step then turns the -4.5 into -3.6 and takes drag and gravity from the upward part.
    EXPECT_NEAR(f.pd().ch_spd.x, -9 * std::sin(30 * 0.017453292f) * 0.8f, 1e-4);
    EXPECT_NEAR(f.pd().ch_spd.y, 9 * std::cos(30 * 0.017453292f) * 0.994f - g, 1e-4);
    EXPECT_TRUE(f.played("WAVE1"));
}

// The board's spray of a take-off and of a short jump comes on fixed ticks with its picture
// number, under the ridden wave's moving object; the jump animation follows the character's art.
TEST(motion_jump, spray_ticks_and_jump_animation_of_each_jump) {
    struct spray_tick {
        int tick, prm;
    };
    // flip is the facing, 1 for right and -1 for left. A take-off sprays when vx points the same
    // way and stays dry when the surfer is thrown off backwards. board_r is how far below the
    // surfer's centre the spray appears, 48 for a take-off and 56 for a short jump.
    struct jump_case {
        const char* name;
        int character;
        PS state;
        float flip, vx;
        efftype kind;
        float board_r;
        std::vector<spray_tick> want;
        const char* anim;
    };
    const std::vector<spray_tick> takeoff{{1, 0}, {8, 1}, {16, 2}, {24, 3}};
    const jump_case cases[] = {
        {"thrown off facing the way it goes", 1, PS::JUMPUP_EFF_ON, 1, 2, efftype::SPLASH_JUMP2, 48, takeoff, "jump_r"},
        {"thrown off going left, facing left", 1, PS::JUMPUP_EFF_ON, -1, -2, efftype::SPLASH_JUMP2, 48, takeoff,
         "jump_l"},
        {"thrown off backwards: no spray", 1, PS::JUMPUP_EFF_ON, -1, 2, efftype::SPLASH_JUMP2, 48, {}, "jump_l"},
        {"a mirrored character's take-off", 0, PS::JUMPUP_EFF_ON, -1, -2, efftype::SPLASH_JUMP2, 48, takeoff, "jump1"},
        {"a whale's lift: no spray", 1, PS::JUMPUP_EFF_OFF, 1, 2, efftype::SPLASH_JUMP2, 48, {}, "jump_r"},
        {"short jump", 1, PS::JUMP_SHORT, 1, 0, efftype::SPLASH_JUMP1, 56,
         {{3, 0}, {5, 1}, {6, 2}, {7, 3}, {8, 4}, {10, 4}}, "jump_r"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_field f(kanagawa, c.character);
        ASSERT_TRUE(f.ok()) << f.t.err;
        f.only({0});
        f.surface(0, -2000);
        f.surfer(c.state, 0, {30, 100, 0}, {c.vx, 5, 0});
        f.pd().ch_flip = c.flip;
        // The test calls move_player and no wave tick, so the ridden wave's data is renewed by
        // hand before its base height is read. That height is later taken off the world positions
        // to get positions under the wave's moving object.
        f.wc->renew_wave_data_player_on();
        const float base_y = f.wc->base_y_player_on();
        std::vector<spray_tick> got;
        // An effect stays in its slot for longer than the tick that made it, so each slot is
        // marked when its spray is first seen. The marks are not cleared, so a slot used again
        // within the 26 ticks would not be counted a second time.
        std::vector<bool> seen(f.t.anim().effdata.size());
        for (int k = 1; k <= 26; ++k) {
            // held rising and level, so that every tick stays in the state
            f.pd().ch_spd = {c.vx, 5, 0};
            f.pd().ch_angle = 0;
            // The position is read before the tick because the spray is placed first and the
            // common step moves the surfer afterwards.
            const Vector3 at = f.pd().ch_pos;
            f.pc->move_player();
            ASSERT_EQ(f.pd().pstatus, c.state) << k;
            if (k == 1) {
                // Character 0 has a single jump animation and is mirrored by its scale, while
                // character 1 has one for each side and takes the one for its facing.
                EXPECT_EQ(f.pc->player_anim()->current_animation(), c.anim);
                EXPECT_FALSE(f.pc->player_anim()->loop());
            }
            const auto& fx = f.t.anim().effdata;
            for (size_t i = 0; i < fx.size(); ++i) {
                if (seen[i] || fx[i].type != c.kind) continue;
                seen[i] = true;
                got.push_back({k, fx[i].prm1});
                EXPECT_EQ(f.t.rt->objects.parent_of(fx[i].obj), f.pd().wave_dummy_obj);
                // c.board_r straight below the level surfer, relative to the moving wave
                EXPECT_NEAR(fx[i].obj->local_position.x, at.x, 1e-3);
                EXPECT_NEAR(fx[i].obj->local_position.y, at.y - c.board_r - base_y, 1e-3);
                EXPECT_FLOAT_EQ(fx[i].obj->local_scale.x, c.flip);
            }
        }
        // The counts must agree before the pairs are compared by index. For the cases that expect
        // no spray, whose list is empty, this line is the whole check.
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].tick, c.want[i].tick) << i;
            EXPECT_EQ(got[i].prm, c.want[i].prm) << i;
        }
    }
}

TEST(motion_airdown, the_landing_splash_stands_on_the_slope) {
    run_field f(kanagawa, 2);  // the frog
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.only({0});
    f.surface(0, 0, 20);
    // 40 from the surface along its normal, falling, level
    const float a = 20 * 0.017453292f;
    // The normal of a 20 degree slope is (-sin, cos), so the surfer stands at about (-13.68,
    // 37.59). That is 40 from the surface, inside the 48 below which a fall counts as a landing.
    const Vector3 at{-40 * std::sin(a), 40 * std::cos(a), 0};
    f.surfer(PS::AIRDOWN, 0, at, {0, -3, 0});
    f.wc->renew_wave_data_player_on();
    const float base_y = f.wc->base_y_player_on();
    f.pc->move_player();
    ASSERT_EQ(f.pd().pstatus, PS::ONWAVE);
    EXPECT_EQ(f.pc->player_anim()->current_animation(), "landing");
    EXPECT_FLOAT_EQ(f.pc->player_anim()->mix_duration, 0.2f);
    const effect* e = f.first_effect(efftype::SPLASH_CHAKUSUI);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(f.t.rt->objects.parent_of(e->obj), f.pd().wave_dummy_obj);
    // turned to the slope, 68 below the surfer as it came down
    EXPECT_NEAR(e->obj->local_rotation.z, 20, 1e-2);
    // The splash is turned with the slope, but its offset is not: the 68 is taken straight down,
    // so x stays the surfer's own.
    EXPECT_NEAR(e->obj->local_position.x, at.x, 1e-3);
    EXPECT_NEAR(e->obj->local_position.y, at.y - 68 - base_y, 1e-3);
    EXPECT_FLOAT_EQ(e->obj->local_scale.x, f.gen().ch_param[2].eff_scale);
}

TEST(motion_airdown, landing_counts_each_new_wave_once) {
    run_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.only({0});
    // A wave's slot and its number are different things: slot 0 carries number 5 here, and the
    // surfer's ride_num refers to the number.
    f.wc->waved[0].num = 5;
    f.surface(0, 0);
    f.pd().score[COUNT_WAVE] = 2;
    // Steering and the fan count of the jump start with values other than zero, so that the
    // clearing at the landing can be seen.
    f.pd().cont_lr_analog = 0.7f;
    f.pd().fan_get_count_in_jump = 3;
    // The three cases run in this order on one fixture and share its score. The miss at 48 leaves
    // the total at 0 and COUNT_WAVE at 2, the landing at 47 takes them to 3 and 5, and the landing
    // at 40 finds wave 5 already counted and changes neither.
    struct land_case {
        float d;
        bool lands;
        int total_after;
    };
    // landing needs strictly less than 48; a second landing on wave 5 earns nothing
    for (auto c : {land_case{48, false, 0}, land_case{47, true, 3}, land_case{40, true, 3}}) {
        SCOPED_TRACE(c.d);
        f.surfer(PS::AIRDOWN, 5, {0, c.d, 0}, {0, -3, 0});
        // The sound trace is emptied for each case, otherwise the WAVE2 of the second case would
        // also satisfy the third.
        f.t.snd().clear_trace();
        f.pc->move_player();
        EXPECT_EQ(f.pd().pstatus, c.lands ? PS::ONWAVE : PS::AIRDOWN);
        EXPECT_EQ(f.pd().score[SCORE_TOTAL], c.total_after);
        EXPECT_EQ(f.pd().score[COUNT_WAVE], c.lands ? 5 : 2);
        if (!c.lands) continue;
        EXPECT_TRUE(f.played("WAVE2"));
        EXPECT_EQ(f.pd().cont_lr_analog, 0);
        EXPECT_EQ(f.pd().fan_get_count_in_jump, 0);
        EXPECT_EQ(f.pd().oneshot_animation_cnt, 29);  // 30, counted down by the common step
        EXPECT_GT(f.effects(efftype::SPLASH_CHAKUSUI), 0);
    }
}

TEST(motion_airdown, rising_again_turns_into_a_rise) {
    run_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.only({0});
    f.surface(0, -500);
    f.surfer(PS::AIRDOWN, 0, {0, 0, 0}, {0, 4, 0});
    f.pc->move_player();
    // The turn takes a tick of its own: the first tick only changes the state. The rise's first
    // tick then plays WAVE1 and sets the animation count to 20, which the common step brings to 19
    // at once.
    EXPECT_EQ(f.pd().pstatus, PS::JUMPUP_EFF_OFF);
    f.pc->move_player();
    EXPECT_EQ(f.pd().oneshot_animation_cnt, 19);
    EXPECT_TRUE(f.played("WAVE1"));
}

TEST(motion_common, side_limits_edge_band_and_speed_limit) {
    run_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    // The state NONE is used throughout this test because it adds no motion of its own, so the
    // numbers below come from the common step alone.
    const float lim = f.gen().PLAYER_LIMITX;
    // at -limit + 10 steering left does nothing and the band pushes right by 0.1 a tick
    f.surfer(PS::NONE, 0, {-lim + 10, 0, 0});
    f.pd().cont_lr_analog = -1;
    for (int k = 1; k <= 3; ++k) {
        f.pc->input_lr_move(1.35f);
        f.pc->move_player();
        // The speeds come out as 0.1, 0.2 and 0.3, so neither the held steering to the left nor a
        // sideways drag has any part in them.
        EXPECT_NEAR(f.pd().ch_spd.x, 0.1f * k, 1e-5);
    }
    // beyond the limit the surfer is put back and its outward speed removed
    f.surfer(PS::NONE, 0, {lim + 5, 0, 0}, {3, 0, 0});
    f.pc->move_player();
    // The outward 3 is removed before the edge band pushes, which leaves just the band's -0.1. The
    // position is set back to the limit first and then moved by that speed.
    EXPECT_NEAR(f.pd().ch_spd.x, -0.1f, 1e-5);
    EXPECT_NEAR(f.pd().ch_pos.x, lim - 0.1f, 1e-4);
    // the length of the speed is bounded by the character's max_speed
    f.surfer(PS::NONE, 0, {0, 0, 0}, {20, 0, 0});
    f.pc->move_player();
    // The length is compared and not x alone, because the tick's gravity has already given the
    // speed a downward part when the bound is applied.
    EXPECT_NEAR(f.pd().ch_spd.magnitude(), f.gen().ch_param[0].max_speed, 1e-4);
}

TEST(motion_common, falling_off_the_screen_ends_the_run_once) {
    // The surfer starts at -615 and falls past the border within the tick. One that is no longer
    // live crosses it without entering RESULT: during the result the surfer goes on falling, and
    // entering again would restart the state's count of ticks each time.
    struct fall_case {
        bool live;
        PS after;
    };
    for (auto c : {fall_case{true, PS::RESULT}, fall_case{false, PS::NONE}}) {
        SCOPED_TRACE(c.live);
        run_field f;
        ASSERT_TRUE(f.ok()) << f.t.err;
        f.surfer(PS::NONE, 0, {0, -615, 0}, {0, -2, 0});
        f.pd().ch_live = c.live;
        f.pc->move_player();
        EXPECT_EQ(f.pd().pstatus, c.after);
        EXPECT_FALSE(f.pd().ch_live);
    }
}

TEST(motion_steering, grip_by_speed_and_the_change_of_facing) {
    // right_k and left_k are the shares of a push of 1 that reach the speed. A push against the
    // motion counts in full; one along it counts 0.7 at speeds of 1 and 5 and 0.4 at 9. So from 9,
    // a push right gives 9.4 and a push left gives 8.
    struct grip_case {
        float vx, right_k, left_k;
    };
    for (auto c : {grip_case{-1, 1, 0.7f}, grip_case{5, 0.7f, 1}, grip_case{9, 0.4f, 1}, grip_case{-9, 1, 0.4f}}) {
        SCOPED_TRACE(c.vx);
        run_field f;
        ASSERT_TRUE(f.ok()) << f.t.err;
        f.surfer(PS::ONWAVE, 0, {0, 0, 0}, {c.vx, 0, 0});
        f.pc->ch_move_right(1);
        EXPECT_NEAR(f.pd().ch_spd.x, c.vx + c.right_k, 1e-5);
        f.surfer(PS::ONWAVE, 0, {0, 0, 0}, {c.vx, 0, 0});
        // The wait between two changes of facing is cleared, so that a turn held back after the
        // first push cannot affect the second.
        f.pd().player_flip_diplay_frame = 0;
        f.pc->ch_move_left(1);
        EXPECT_NEAR(f.pd().ch_spd.x, c.vx - c.left_k, 1e-5);
    }
    // steering pushes along the board: up a 30 degree tilt it also lifts
    run_field f;
    ASSERT_TRUE(f.ok());
    f.surfer(PS::ONWAVE, 0, {0, 0, 0}, {}, 30);
    f.pc->ch_move_right(2);
    // A surfer at rest gets the 0.7 share, so a push of 2 becomes 1.4 along the board, and half of
    // that, 0.7, goes upwards at 30 degrees.
    EXPECT_NEAR(f.pd().ch_spd.y, 0.7f * 2 * std::sin(30 * 0.017453292f), 1e-5);

    struct facing_case {
        int character;
        float left_scale_x;
    };
    // the mirrored characters turn by their scale, the others by their animations
    for (auto c : {facing_case{0, -150}, facing_case{1, 150}}) {
        SCOPED_TRACE(c.character);
        run_field r(kanagawa, c.character);
        ASSERT_TRUE(r.ok());
        r.surfer(PS::ONWAVE, 0, {0, 0, 0});
        r.pc->ch_move_left(1);
        EXPECT_EQ(r.pd().ch_flip, -1);
        // A change of facing starts a wait of 20. No tick runs in this test to count it down, so
        // the push to the right below meets it in full, and the test then clears it by hand to let
        // the surfer turn back.
        EXPECT_EQ(r.pd().player_flip_diplay_frame, 20);
        EXPECT_FLOAT_EQ(r.pc->player_sprite->local_scale.x, c.left_scale_x);
        r.pc->ch_move_right(1);  // within 20 ticks the facing holds
        EXPECT_EQ(r.pd().ch_flip, -1);
        r.pd().player_flip_diplay_frame = 0;
        r.pc->ch_move_right(1);
        EXPECT_EQ(r.pd().ch_flip, 1);
        EXPECT_FLOAT_EQ(r.pc->player_sprite->local_scale.x, 150);
    }
}

TEST(motion_animation, riding_animation_by_speed_and_facing) {
    // Speeds 3 and 7 lie on either side of the change to hi_speed, which character 0 shows.
    // Character 1 stays with its normal pair even at 7 and picks the side by its facing. Only
    // character 0's normal ride is played at 1.5 times its pace.
    struct anim_case {
        int character;
        float speed, flip;
        const char* anim;
        float time_scale;
    };
    const anim_case cases[] = {
        {0, 7, 1, "hi_speed", 1}, {0, 3, 1, "normal", 1.5f}, {1, 3, -1, "normal_l", 1}, {1, 7, 1, "normal_r", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.anim);
        run_field f(kanagawa, c.character);
        ASSERT_TRUE(f.ok()) << f.t.err;
        f.only({0});
        f.surface(0, 0);
        f.surfer(PS::ONWAVE, 0, {0, 48, 0}, {c.speed, 0, 0});
        f.pd().ch_flip = c.flip;
        // The track starts with an animation that no case expects, so the right one can only have
        // been set by move_player.
        f.pc->player_anim()->set_animation(0, "landing", false);
        f.pc->move_player();
        EXPECT_EQ(f.pc->player_anim()->current_animation(), c.anim);
        EXPECT_FLOAT_EQ(f.pc->player_anim()->time_scale, c.time_scale);
    }
}

// ---- display, spray, voice --------------------------------------------------------------------------

TEST(display, the_hit_point_along_the_body) {
    // Turning the offset (0, 24) by the tilt gives (-24 sin, 24 cos): a tilt of 90 degrees moves
    // the hit point to (-24, 0) and one of -90 to (24, 0).
    struct hit_case {
        float angle;
        Vector3 offset;
    };
    // the woman's hit point sits 24 above her centre, standing level
    for (auto c : {hit_case{0, {0, 24, 0}}, hit_case{90, {-24, 0, 0}}, hit_case{-90, {24, 0, 0}}}) {
        SCOPED_TRACE(c.angle);
        run_field f(kanagawa, 1);
        ASSERT_TRUE(f.ok()) << f.t.err;
        // The surfer is placed away from the origin, so that a hit point made from the offset
        // alone would fail.
        f.pd().ch_pos = {10, 20, 5};
        f.pd().ch_angle = c.angle;
        f.pc->disp_player();
        EXPECT_NEAR(f.pd().ch_hit_pos.x, 10 + c.offset.x, 1e-4);
        EXPECT_NEAR(f.pd().ch_hit_pos.y, 20 + c.offset.y, 1e-4);
        EXPECT_FLOAT_EQ(f.pc->player_sprite->local_rotation.z, c.angle);
    }
}

TEST(display, the_wobble_starts_up_and_stays_small) {
    run_field f;
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.pd().ch_pos = {0, 0, 3};
    f.pc->disp_player();
    // From rest, the first call gives the wobble a speed of 0.1 on both axes, and its position
    // then comes to 0.94 of that, 0.094.
    EXPECT_FLOAT_EQ(f.pd().ch_spd_sub.x, 0.1f);
    EXPECT_FLOAT_EQ(f.pd().ch_spd_sub.y, 0.1f);
    EXPECT_FLOAT_EQ(f.pd().ch_pos_sub.x, 0.094f);
    float most = 0;
    // Only disp_player runs, so ch_pos stays where it is and the 2000 calls watch the wobble
    // alone. It has to stay bounded over that time and must not touch z, which would shift the
    // picture in depth.
    for (int i = 0; i < 2000; ++i) {
        f.pc->disp_player();
        most = std::max({most, std::fabs(f.pd().ch_pos_sub.x), std::fabs(f.pd().ch_pos_sub.y)});
        EXPECT_EQ(f.pd().ch_pos_sub.z, 0);
    }
    EXPECT_LT(most, 0.1f);
    // The wobble is added to the picture only. It is kept apart in ch_pos_sub, so the position the
    // motion works with is not disturbed by it.
    EXPECT_EQ(f.pc->player_sprite->local_position, f.pd().ch_pos + f.pd().ch_pos_sub);
}

TEST(display, board_spray_and_surf_by_speed) {
    // The cases reach both ends of the range: 2 / 5 = 0.4 and 3 / 5 = 0.6 are raised to 0.8, 6 / 5
    // = 1.2 is used as it is, and 10 / 5 = 2 is cut to 1.8.
    struct spray_case {
        float speed;
        bool sprays;
        float scale;
    };
    // below 2 nothing; the spray's scale is speed / 5 within [0.8, 1.8]
    for (auto c : {spray_case{1.9f, false, 0}, spray_case{2, true, 0.8f}, spray_case{3, true, 0.8f},
                   spray_case{6, true, 1.2f}, spray_case{10, true, 1.8f}}) {
        SCOPED_TRACE(c.speed);
        run_field f;
        ASSERT_TRUE(f.ok()) << f.t.err;
        f.pd().ch_spd = {c.speed, 0, 0};
        f.pd().cnt = 1;  // a spray tick at every speed
        f.pd().wave_sound_wait = 0;
        f.pc->board_splash({0, 0}, {0, 48}, 48);
        EXPECT_EQ(f.played("WAVE3"), c.sprays);
        // A surf sound sets the same wait of 120 at each of these speeds, so the quicker repeats
        // of a fast ride must come from how the wait runs down.
        EXPECT_EQ(f.pd().wave_sound_wait, c.sprays ? 120 : 0);
        const effect* e = f.first_effect(efftype::SPLASH_BOARD);
        ASSERT_EQ(e != nullptr, c.sprays);
        if (e) {
            EXPECT_NEAR(e->scale, c.scale, 1e-5);
        }
    }
    // too far from the surface: nothing
    run_field f;
    ASSERT_TRUE(f.ok());
    f.pd().ch_spd = {5, 0, 0};
    f.pd().cnt = 1;
    f.pc->board_splash({0, 0}, {0, 53}, 53);
    EXPECT_EQ(f.effects(efftype::SPLASH_BOARD), 0);
    EXPECT_TRUE(f.sounds().empty());
}

TEST(display, the_surf_repeats_sooner_when_riding_faster) {
    // The gaps are what a wait of 120 gives when it runs down by 1, 3 or 4 a tick, plus the tick
    // that sounds: 120 / 1 + 1 = 121, 120 / 3 + 1 = 41 and 120 / 4 + 1 = 31. The pair 8.9 and 9
    // marks the step to the fastest rate.
    struct wait_case {
        float speed;
        int gaps;  // ticks between two surf sounds
    };
    for (auto c : {wait_case{2.5f, 121}, wait_case{6, 41}, wait_case{8.9f, 41}, wait_case{9, 31}}) {
        SCOPED_TRACE(c.speed);
        run_field f;
        ASSERT_TRUE(f.ok()) << f.t.err;
        f.pd().ch_spd = {c.speed, 0, 0};
        std::vector<int> at;
        for (int k = 0; k < 300; ++k) {
            f.pd().cnt = 2;  // no spray, only the sound
            f.t.snd().clear_trace();
            f.pc->board_splash({0, 0}, {0, 48}, 48);
            if (f.played("WAVE3")) at.push_back(k);
        }
        ASSERT_GE(at.size(), 2u);
        EXPECT_EQ(at[1] - at[0], c.gaps);
    }
}

TEST(display, spray_comes_every_fourth_tick_slow_and_every_third_fast) {
    // Each case counts over 24 ticks, a multiple of both 3 and 4, so whole periods are covered
    // wherever in the period the spray falls: 6 sprays at speed 4 and 8 at speed 7.
    struct rate_case {
        float speed;
        int every;
    };
    for (auto c : {rate_case{4, 4}, rate_case{7, 3}}) {
        SCOPED_TRACE(c.speed);
        run_field f;
        ASSERT_TRUE(f.ok()) << f.t.err;
        f.pd().ch_spd = {c.speed, 0, 0};
        int sprays = 0;
        for (int k = 1; k <= 24; ++k) {
            f.pd().cnt = k;
            // The new sprays are counted as a difference from one call to the next. No effect
            // ticks run in this loop, so none can end in between and hide a new one.
            const int before = f.effects(efftype::SPLASH_BOARD);
            f.pc->board_splash({0, 0}, {0, 48}, 48);
            sprays += f.effects(efftype::SPLASH_BOARD) - before;
        }
        EXPECT_EQ(sprays, 24 / c.every);
    }
}

TEST(display, the_voice_is_one_of_the_characters_two) {
    run_field f(kanagawa, 4);  // the cat: its two voices are CAT2 and CAT1
    ASSERT_TRUE(f.ok()) << f.t.err;
    int a = 0, b = 0;
    for (int i = 0; i < 200; ++i) {
        f.t.snd().clear_trace();
        f.pc->character_voice();
        auto s = f.sounds();
        ASSERT_EQ(s.size(), 1u);
        a += s[0] == "CAT2";
        b += s[0] == "CAT1";
    }
    EXPECT_EQ(a + b, 200);
    // With even odds 200 draws give about 100 of each voice with a spread of about 7, so a count
    // of 50 or less would mean a lopsided choice and not bad luck.
    EXPECT_GT(a, 50);
    EXPECT_GT(b, 50);
}

// ---- the opening lesson -----------------------------------------------------------------------------

TEST(tutorial, kanagawa_first_hint_at_tick_90_and_no_short_jumps) {
    run_field f(kanagawa);
    ASSERT_TRUE(f.ok()) << f.t.err;
    // The first call only opens the lesson: it shows the mask, forbids short jumps and moves to
    // mode 1, while the text stays hidden until the first hint.
    f.pc->tutorial_disp();
    EXPECT_EQ(f.pc->tutorial_mode, 1);
    EXPECT_TRUE(f.pd().during_tutorial);
    EXPECT_FALSE(f.pd().enable_short_jump);
    EXPECT_TRUE(f.active(f.pc->tutorial_mask));
    EXPECT_EQ(f.pc->tutorial_mask->local_position, (Vector3{0, f.pc->tutorial_window_y, -100}));
    EXPECT_FALSE(f.active(f.pc->tutorial_text));
    // These 89 calls bring the counter to 89, one short of the hint, so the call after the check
    // is the one that changes the mode.
    for (int k = 1; k < 90; ++k) f.pc->tutorial_disp();
    EXPECT_EQ(f.pc->tutorial_mode, 1);
    f.pc->tutorial_disp();  // its counter reaches 90
    EXPECT_EQ(f.pc->tutorial_mode, 2);
    EXPECT_TRUE(f.active(f.pc->sp_guide));
    EXPECT_EQ(f.pc->sp_guide->skeleton->current_animation(), "swipe_right");
    EXPECT_EQ(f.pc->sp_guide->local_position, (Vector3{0, f.pc->tutorial_window_y, -100}));
    EXPECT_EQ(f.pc->tutorial_text->local_position, (Vector3{0, f.pc->tutorial_window_y + 96, 0}));
    EXPECT_TRUE(f.active(f.pc->tutorial_text));
    EXPECT_EQ(f.pc->tutorial_text->label->text, "Let's ride the wave above.");
    // the counter ran on past 60: already on wave 1, the hint goes in the next tick
    f.pd().ride_num = 1;
    f.pc->tutorial_disp();
    EXPECT_EQ(f.pc->tutorial_mode, 3);
    EXPECT_FALSE(f.active(f.pc->sp_guide));
    EXPECT_FALSE(f.active(f.pc->tutorial_text));
    EXPECT_TRUE(f.music_started().empty()) << "the music waits for the end of the lesson";
}

TEST(tutorial, kanagawa_steps_to_wave_3_then_starts_the_music) {
    run_field f(kanagawa);
    ASSERT_TRUE(f.ok()) << f.t.err;
    // each step waits for its wave and at least 61 ticks
    f.pc->tutorial_disp();
    int guard = 0;
    // The guard is shared by all the steps. If one never gets its condition, the loops stop after
    // 5000 calls in all instead of hanging, and the check of guard near the end reports it.
    auto run_until = [&](int mode) {
        while (f.pc->tutorial_mode != mode && guard++ < 5000) f.pc->tutorial_disp();
    };
    f.pd().ride_num = 1;
    run_until(3);
    run_until(4);
    EXPECT_EQ(f.pc->sp_guide->skeleton->current_animation(), "swipe_left");
    // This step has no words of its own: its text is a single blank, and the swipe animation alone
    // shows what to do.
    EXPECT_EQ(f.pc->tutorial_text->label->text, " ");
    f.pd().ride_num = 2;
    run_until(6);
    EXPECT_EQ(f.pc->tutorial_text->label->text, "Good !");
    EXPECT_EQ(f.pc->sp_guide->skeleton->current_animation(), "swipe_right");
    // The trace is emptied here so that the music found below is known to have started after the
    // "Good !" step.
    f.t.snd().clear_trace();
    f.pd().ride_num = 3;
    run_until(8);
    EXPECT_FALSE(f.active(f.pc->tutorial_text));
    // The hint is already gone at mode 8, but the lesson is not over: during_tutorial falls and
    // the music starts only with mode 100.
    EXPECT_TRUE(f.pd().during_tutorial);
    run_until(100);
    EXPECT_FALSE(f.pd().during_tutorial);
    EXPECT_EQ(f.music_started(), "sound/bgm_kelpora1");
    run_until(101);
    EXPECT_FALSE(f.active(f.pc->tutorial_mask));
    EXPECT_LT(guard, 5000);
    EXPECT_FALSE(f.pd().enable_short_jump) << "kept for the whole run";
}

TEST(tutorial, moonlight_teaches_the_short_jump) {
    run_field f(moonlight);
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.pc->tutorial_disp();
    EXPECT_EQ(f.pc->tutorial_mode, 20);
    EXPECT_TRUE(f.pd().enable_short_jump);
    EXPECT_TRUE(f.pd().during_tutorial);
    // Here the first hint comes after 60 ticks and not after 90 as on kanagawa. The loop stops at
    // 59, and the next call shows it.
    for (int k = 1; k < 60; ++k) f.pc->tutorial_disp();
    EXPECT_EQ(f.pc->tutorial_mode, 20);
    f.pc->tutorial_disp();
    EXPECT_EQ(f.pc->tutorial_mode, 21);
    EXPECT_EQ(f.pc->tutorial_text->label->text, "Short jump");
    EXPECT_EQ(f.pc->sp_guide->skeleton->current_animation(), "swipe_up");
    f.pd().ride_num = 2;  // wave 2 before the step: both steps go at their earliest
    int guard = 0;
    while (f.pc->tutorial_mode != 100 && guard++ < 5000) f.pc->tutorial_disp();
    EXPECT_EQ(f.music_started(), "sound/bgm_kelpora3");
    EXPECT_FALSE(f.pd().during_tutorial);
    // 21→22 at once (its counter already past 60), 22→23 at 60, 23→24 at 61, 24→25 at 60, 25→100 at 61
    EXPECT_EQ(guard, 1 + 60 + 61 + 60 + 61);
}

TEST(tutorial, redfuji_and_night_have_no_lesson) {
    for (stagename st : {redfuji, night}) {
        SCOPED_TRACE(name_of(st));
        run_field f(st);
        ASSERT_TRUE(f.ok()) << f.t.err;
        // The flag is raised by hand, so that its clearing in the first call can be seen.
        f.pd().during_tutorial = true;
        f.pc->tutorial_disp();
        EXPECT_EQ(f.pc->tutorial_mode, 100);
        EXPECT_FALSE(f.pd().during_tutorial);
        EXPECT_TRUE(f.pd().enable_short_jump);
        EXPECT_FALSE(f.active(f.pc->tutorial_mask));
        EXPECT_FALSE(f.music_started().empty()) << "the music starts in the run's first tick";
        // Mode 100 is not the last one: it still counts its ticks and goes over to 101 within
        // these 61 calls.
        for (int k = 0; k < 61; ++k) f.pc->tutorial_disp();
        EXPECT_EQ(f.pc->tutorial_mode, 101);
    }
}

TEST(tutorial, japanese_lines_carry_their_readings) {
    run_field f(kanagawa, 0, 1080, 1920, "ja");
    ASSERT_TRUE(f.ok()) << f.t.err;
    // That is 91 calls: the first opens the lesson and the other 90 bring its counter to the first
    // hint.
    for (int k = 0; k <= 90; ++k) f.pc->tutorial_disp();
    ASSERT_EQ(f.pc->tutorial_mode, 2);
    ASSERT_NE(f.pc->tutorial_ruby, nullptr);
    EXPECT_EQ(f.pc->tutorial_text->label->text, "ジャンプで上の波に乗ろう");
    // The line has three kanji, 上, 波 and 乗, and so three readings. The last one, の, is the reading
    // of 乗 and not the particle that stands before 波.
    ASSERT_EQ(f.pc->tutorial_ruby->ruby_alot, 3);
    EXPECT_EQ(f.pc->tutorial_ruby->ruby_d[0].txt, "うえ");
    EXPECT_EQ(f.pc->tutorial_ruby->ruby_d[2].txt, "の");
    // hidden, the readings go with the text
    f.pd().ride_num = 1;
    f.pc->tutorial_disp();
    EXPECT_EQ(f.pc->tutorial_ruby->ruby_alot, 0);
}

// ---- pause and quit -----------------------------------------------------------------------------------

TEST(pause, stops_the_run_and_slides_the_panel_in) {
    run_field f(redfuji);
    ASSERT_TRUE(f.ok()) << f.t.err;
    for (int i = 0; i < 30; ++i) f.t.frame();
    const int cnt = f.pd().cnt;
    // The run must be seen ticking before the pause, otherwise an unchanged cnt afterwards would
    // prove nothing.
    ASSERT_GT(cnt, 20);
    f.t.snd().clear_trace();
    ASSERT_TRUE(f.t.rt->ui.press("push_pause_on"));
    EXPECT_TRUE(f.pd().flg_pause);
    EXPECT_EQ(f.t.rt->time_scale, 0);
    EXPECT_TRUE(f.played("BTN2"));
    EXPECT_FALSE(f.active(f.pc->btn_pause_on));
    EXPECT_TRUE(f.active(f.pc->btn_pause_off));
    // This is the volume the music is heading for, and it drops at once. The volume that is heard
    // follows step by step, as the test of the fade shows.
    EXPECT_EQ(f.t.snd().volume_bgm_variable, 0);
    const float rest = f.gen().panel_quit_pos.y;
    float y = f.pc->panel_quit->local_position.y;
    for (int i = 0; i < 40; ++i) {
        f.t.frame();
        const float ny = f.pc->panel_quit->local_position.y;
        // The panel covers a quarter of the remaining way in each displayed frame, although game
        // time stands still. From 224 away the distance goes 168, 126 and so on, and after 40
        // frames it is about 0.002, inside the 0.01 allowed below.
        EXPECT_NEAR(ny, y + (rest - y) * 0.25f, 1e-3);
        y = ny;
    }
    EXPECT_EQ(f.pd().cnt, cnt) << "no tick while paused";
    EXPECT_NEAR(y, rest, 0.01f);

    ASSERT_TRUE(f.t.rt->ui.press("push_pause_off"));
    EXPECT_FALSE(f.pd().flg_pause);
    EXPECT_EQ(f.t.rt->time_scale, 1);
    EXPECT_TRUE(f.active(f.pc->btn_pause_on));
    EXPECT_FALSE(f.active(f.pc->btn_pause_off));
    EXPECT_EQ(f.t.snd().volume_bgm_variable, f.t.snd().volume_bgm_fix);
    for (int i = 0; i < 10; ++i) f.t.frame();
    EXPECT_GT(f.pd().cnt, cnt);
    EXPECT_GT(f.pc->panel_quit->local_position.y, rest + 100) << "back up out of sight";
}

// A slow frame leaves game time owed to the run (at most two ticks a frame run it off); a pause
// right after must still stop the run at once, not run off what is owed while paused.
TEST(pause, owed_time_after_a_slow_frame_waits_for_the_end_of_the_pause) {
    run_field f(redfuji);
    ASSERT_TRUE(f.ok()) << f.t.err;
    for (int i = 0; i < 30; ++i) f.t.frame();
    f.t.frame(0.6f);  // a hitch: far more than two ticks of time in one frame
    ASSERT_TRUE(f.t.rt->ui.press("push_pause_on"));
    // The count is read after the slow frame and after the press, so a tick run off during the
    // pause would show as a change.
    const int cnt = f.pd().cnt;
    for (int i = 0; i < 40; ++i) f.t.frame();
    EXPECT_EQ(f.pd().cnt, cnt) << "no tick while paused";
    ASSERT_TRUE(f.t.rt->ui.press("push_pause_off"));
    f.t.frame();
    EXPECT_GT(f.pd().cnt, cnt) << "the run goes on after the pause";
}

// The music goes quiet while the game is paused and comes back after, at the fade's pace: the
// pause sets the music's target to silence and the fade keeps running on the displayed frames
// (docs/pause.md).
TEST(pause, the_music_fades_out_while_paused_and_back_after) {
    run_field f(redfuji);
    ASSERT_TRUE(f.ok()) << f.t.err;
    for (int i = 0; i < 30; ++i) f.t.frame();
    sound& snd = f.t.snd();
    snd.bgm_play();
    const float full = snd.audios_bgm->volume;
    // The start has to be above 0.5 so that 40 frames at 0.01, a fall of 0.4, do not reach silence
    // and the pace can be measured. The 60 frames after them then take the music all the way down.
    ASSERT_GT(full, 0.5f);
    ASSERT_TRUE(f.t.rt->ui.press("push_pause_on"));
    ASSERT_TRUE(f.pd().flg_pause);
    for (int i = 0; i < 40; ++i) f.t.frame();
    EXPECT_NEAR(snd.audios_bgm->volume, full - 0.4f, 0.015f) << "0.01 a frame";
    for (int i = 0; i < 60; ++i) f.t.frame();
    EXPECT_EQ(snd.audios_bgm->volume, 0.0f) << "silent while paused";
    ASSERT_TRUE(f.t.rt->ui.press("push_pause_off"));
    for (int i = 0; i < 40; ++i) f.t.frame();
    EXPECT_NEAR(snd.audios_bgm->volume, 0.4f, 0.015f);
    for (int i = 0; i < 60; ++i) f.t.frame();
    // The fade moves in steps of 0.01, so the tolerance leaves room for one step.
    EXPECT_NEAR(snd.audios_bgm->volume, full, 0.011f) << "back to where it was";
}

TEST(pause, pausing_and_resuming_between_two_frames_changes_nothing) {
    // Both runs are made with the same arguments and get the same 200 frames, so the short pause
    // is the only difference between them.
    auto run = [](bool pause_blip) {
        auto f = std::make_unique<run_field>(night, 0, 1080, 1920, "en", 4);
        for (int i = 0; i < 200; ++i) {
            if (pause_blip && i == 100) {
                f->t.rt->ui.press("push_pause_on");
                f->t.rt->ui.press("push_pause_off");
            }
            f->t.frame();
        }
        return f;
    };
    auto a = run(false), b = run(true);
    ASSERT_TRUE(a->ok() && b->ok());
    // The comparisons are exact, floats included: a pause that cost or added even part of a tick
    // would leave the two runs different.
    EXPECT_EQ(a->pd().cnt, b->pd().cnt);
    EXPECT_EQ(a->pd().ch_pos, b->pd().ch_pos);
    EXPECT_EQ(a->pd().ch_spd, b->pd().ch_spd);
    EXPECT_EQ(a->pc->time1, b->pc->time1);
}

TEST(pause, quitting_while_paused_ends_in_49_frames_and_saves_nothing) {
    run_field f(kanagawa);
    ASSERT_TRUE(f.ok()) << f.t.err;
    for (int i = 0; i < 20; ++i) f.t.frame();
    ASSERT_TRUE(f.t.rt->ui.press("push_pause_on"));
    ASSERT_TRUE(f.t.rt->ui.press("push_quit"));
    EXPECT_EQ(f.pc->playend_cnt, 1);
    int frames = 0;
    // The cap of 100 ends the loop if the title is never asked for, and the count of frames then
    // fails the check below.
    while (f.pd().mode_next != playmode::TITLE && frames < 100) {
        f.t.frame();
        ++frames;
        if (frames == 1) {
            EXPECT_TRUE(f.pd().flg_fade);
            // From the first frame of the end the canvas takes no taps, so a button cannot disturb
            // the sequence or start it again.
            EXPECT_FALSE(f.pc->canvas_play->get_component<ui_canvas>()->interactable);
            EXPECT_EQ(f.t.rt->time_scale, 0) << "the end runs with time stopped";
        }
    }
    EXPECT_EQ(frames, 49);
    EXPECT_FALSE(f.pc->running);
    EXPECT_FALSE(f.pd().flg_pause);
    EXPECT_EQ(f.t.rt->time_scale, 1);
    EXPECT_FALSE(f.active(f.pc->btn_pause_on));
    EXPECT_FALSE(f.active(f.pc->player_sprite));
    EXPECT_EQ(f.pd().ch_pos, (Vector3{0, -616, 0}));
    // A quit run has no result to keep, so neither the save file nor the log line, which is
    // Japanese for "saved", may appear.
    EXPECT_FALSE(f.t.rt->data.exists(general::SAVE_FILE));
    EXPECT_FALSE(f.logged("セーブしました。"));
}

TEST(pause, a_button_that_cannot_be_tapped_does_nothing) {
    run_field f(kanagawa);
    ASSERT_TRUE(f.ok()) << f.t.err;
    for (int i = 0; i < 20; ++i) f.t.frame();
    // OK and share wait for the result; resume waits for a pause
    f.t.rt->ui.press("push_ok");
    EXPECT_NE(f.pd().pstatus, PS::FADEOUT);
    EXPECT_TRUE(f.logged("push_ok: its button cannot be tapped now")) << "a script's press is told why";
    f.t.rt->ui.press("push_share");
    EXPECT_EQ(share_setup(*f.t.rt)->shares_started, 0);
    f.t.rt->ui.press("push_pause_off");
    EXPECT_EQ(f.t.rt->time_scale, 1);
    EXPECT_TRUE(f.active(f.pc->btn_pause_on));
    // once the end has begun the canvas takes no taps: a second quit does not start it again
    ASSERT_TRUE(f.t.rt->ui.press("push_quit"));
    for (int i = 0; i < 10; ++i) f.t.frame();
    f.t.rt->ui.press("push_quit");
    // The first quit sets the count to 1 and the ten frames bring it to 11. Had the second press
    // been taken, the end would have started over.
    EXPECT_EQ(f.pc->playend_cnt, 11);
}

// ---- the result and the cross-promotion panel ----------------------------------------------------------

TEST(result_state, board_and_buttons_appear_30_ticks_in) {
    run_field f(redfuji);
    ASSERT_TRUE(f.ok()) << f.t.err;
    f.surfer(PS::RESULT, 0, {0, -700, 0});
    // The surfer is below the screen and no longer live, as after a real fall. Were it still live,
    // its height would end the run again and restart the count of ticks.
    f.pd().ch_live = false;
    f.pc->move_player();
    EXPECT_EQ(f.music_started(), "sound/bgm_kelpora4end");
    EXPECT_FALSE(f.active(f.pc->btn_pause_on));
    // The call above was tick 1 and this loop covers ticks 2 to 29, so the call after it is the
    // 30th, on which the board and the buttons appear.
    for (int k = 2; k < 30; ++k) {
        f.pc->move_player();
        EXPECT_FALSE(f.pc->scoring.result_board) << k;
        EXPECT_FALSE(f.active(f.pc->btn_ok));
    }
    f.pc->move_player();
    EXPECT_TRUE(f.pc->scoring.result_board);
    EXPECT_TRUE(f.active(f.pc->btn_ok));
    EXPECT_TRUE(f.active(f.pc->btn_share));
    EXPECT_LT(f.pd().ch_pos.y, -700) << "the common step still lets the surfer fall away";

    f.t.snd().clear_trace();
    ASSERT_TRUE(f.t.rt->ui.press("push_ok"));
    EXPECT_TRUE(f.played("BTN3"));
    EXPECT_EQ(f.pd().pstatus, PS::FADEOUT);
    EXPECT_FALSE(f.active(f.pc->btn_ok));
    // OK itself only changes the state. The end sequence starts with FADEOUT's first tick, which
    // sets playend_cnt to 1.
    f.pc->move_player();
    EXPECT_EQ(f.pc->playend_cnt, 1);
}

TEST(result_state, the_presented_app_alternates_and_needs_its_link) {
    struct ad_case {
        int runs;
        bool links;
        const char* preview;
        const char* shown_name;
    };
    for (auto c : {ad_case{1, true, "pf_ad_plumo", "plumo"}, ad_case{2, true, "pf_ad_verto", "verto"},
                   ad_case{1, false, nullptr, nullptr}}) {
        SCOPED_TRACE(testing::Message() << c.runs << (c.links ? " with links" : " without links"));
        run_field f(night);
        ASSERT_TRUE(f.ok()) << f.t.err;
        // The links are written after the first run has been loaded, and the first case loads no
        // further run. Its panel appears all the same, so the link is looked at when the result is
        // shown and not during set-up.
        if (c.links) {
            f.gen().settings1.apps[0].store_link = "https://example.com/store/plumo";
            f.gen().settings1.apps[1].store_link = "market://details?id=example.verto";
        }
        // The fixture's own load was run 1, so this adds only the runs still missing.
        for (int r = 1; r < c.runs; ++r) f.load(night);
        f.surfer(PS::RESULT, 0, {0, -700, 0});
        f.pd().ch_live = false;
        for (int k = 0; k < 30; ++k) f.pc->move_player();
        const obj_ref button = button_of(*f.t.rt, f.pc->btn_ad_myapp);
        EXPECT_EQ(f.active(f.pc->pf_ad_myapp), c.links);
        EXPECT_EQ(button->get_component<ui_button>()->interactable, c.links);
        f.t.rt->ui.press("push_myapp");
        outside_links* links = share_setup(*f.t.rt);
        if (!c.links) {
            EXPECT_FALSE(f.pc->ad_preview);
            EXPECT_EQ(links->links_requested, 0) << "an entry without a link does nothing";
            continue;
        }
        ASSERT_TRUE(f.pc->ad_preview);
        EXPECT_EQ(f.pc->ad_preview->name, c.preview);
        EXPECT_EQ(f.t.rt->objects.find_child(f.pc->pf_ad_myapp, "app_name")->label->text, c.shown_name);
        // The button stands at its final place at once, while the panel starts at -900 and slides
        // up to the same height of -420.
        EXPECT_EQ(f.pc->btn_ad_myapp->local_position, (Vector3{-210, -420, 0}));
        // What counts here is that a link was requested, not that a page opened: the "market:"
        // link was set directly and never passed the check of the settings file, which turns that
        // scheme down.
        EXPECT_EQ(links->links_requested, 1);
        // Odd runs present the first entry of the settings and even runs the second.
        EXPECT_EQ(links->last_link, f.gen().settings1.apps[c.runs % 2 == 1 ? 0 : 1].store_link);
        // the panel slides up from below after a second
        EXPECT_EQ(f.pc->pf_ad_myapp->local_position, (Vector3{-210, -900, 0}));
        // 120 steps of 1/60 make two seconds: one of waiting and one in which the slide must be
        // finished. Only the tweens are driven, so the run does not tick meanwhile.
        for (int i = 0; i < 120; ++i) f.t.rt->tweens.update(1.0f / 60, 1.0f / 60);
        EXPECT_NEAR(f.pc->pf_ad_myapp->local_position.y, -420, 1e-3);
    }
}

// ---- sharing ----------------------------------------------------------------------------------------

TEST(share, the_request_is_recorded_after_two_frames_and_a_second) {
    run_field f(kanagawa);
    ASSERT_TRUE(f.ok()) << f.t.err;
    screen_shot_share(*f.t.rt);
    outside_links* o = share_setup(*f.t.rt);
    EXPECT_EQ(o->shares_started, 1);
    EXPECT_EQ(o->imgpath, f.t.rt->data.folder() + "/kelpora_screen_shot.png");
    EXPECT_EQ(o->captures_requested, 0);
    f.t.frame();
    EXPECT_EQ(o->captures_requested, 1);
    EXPECT_EQ(o->text, "#KelporaWaveGame ");
    EXPECT_EQ(o->url, "");
    // The frame that made the capture and these 55 stay short of the second at 60 frames a second;
    // the ten after the check go past it.
    for (int i = 0; i < 55; ++i) f.t.frame();
    EXPECT_EQ(o->share_sheets_opened, 0) << "the sheet waits a second after the capture";
    for (int i = 0; i < 10; ++i) f.t.frame();
    EXPECT_EQ(o->share_sheets_opened, 1);
    std::string err;
    // The request is read back from the data folder and not from memory, so that what was written
    // is checked: the image entry must be the path chosen when the share began.
    auto text = f.t.rt->data.read(outside_links::REQUEST_FILE, err);
    ASSERT_TRUE(text) << err;
    auto j = nlohmann::json::parse(*text);
    EXPECT_EQ(j["text"], "#KelporaWaveGame ");
    EXPECT_EQ(j["url"], "");
    EXPECT_EQ(j["image"], o->imgpath);
}

// ---- the settings file ----------------------------------------------------------------------------------

struct settings_start {
    // Members are destroyed in reverse order, so general goes before the runtime it was built on,
    // and the temporary folder goes last. Keep the three in this order.
    test::temp_folder dir;
    runtime rt;
    std::unique_ptr<general> g;
    explicit settings_start(const std::string* file_text) {
        // The folder has to be set and the file written before general is made, because its
        // constructor reads the settings.
        rt.data.set_folder(dir.path);
        // A null pointer stands for no file at all. That is a different case from a pointer to an
        // empty string, which writes an empty file.
        if (file_text) {
            std::string err;
            EXPECT_TRUE(rt.data.write_atomic(general::SETTINGS_FILE, *file_text, err)) << err;
        }
        g = std::make_unique<general>(rt, 1000, 29);
    }
    // Both words must stand in the same log line, so a complaint about another file does not
    // count. The key is matched as a part of the line, not as a whole word.
    bool logged_about(const std::string& key) {
        for (const auto& l : rt.log.history())
            if (l.find("settings.json") != std::string::npos && l.find(key) != std::string::npos) return true;
        return false;
    }
};

TEST(settings, first_start_writes_the_documented_defaults) {
    settings_start s(nullptr);
    // Without a file the settings equal a default-made game_settings, which is the yardstick for
    // the tests below as well.
    EXPECT_EQ(s.g->settings1, game_settings{});
    std::string err;
    auto text = s.rt.data.read(general::SETTINGS_FILE, err);
    ASSERT_TRUE(text) << err;
    auto j = nlohmann::json::parse(*text);
    EXPECT_EQ(j["support_mail"], "");
    EXPECT_EQ(j["developer_page"], "");
    EXPECT_EQ(j["language"], "");
    ASSERT_EQ(j["apps"].size(), 2u);
    EXPECT_EQ(j["apps"][0]["name"], "plumo");
    EXPECT_EQ(j["apps"][1]["preview"], "pf_ad_verto");
    EXPECT_EQ(j["apps"][1]["store_link"], "");
    // read back on the next start, unchanged and without a complaint
    settings_start again(&*text);
    EXPECT_EQ(again.g->settings1, game_settings{});
    // A lone quote mark is searched for, so a line about settings.json that quotes anything would
    // be found, whatever its key.
    EXPECT_FALSE(again.logged_about("\""));
}

TEST(settings, good_values_are_kept_and_the_language_overrides) {
    // The names are capitalised, unlike the default "plumo", so that a value taken from the file
    // can be told from a default that stayed.
    const std::string file = R"({"support_mail": "help+wave@example.co.jp",
        "developer_page": "https://example.com/dev",
        "apps": [{"name": "Plumo", "preview": "pf_ad_plumo", "store_link": "https://apps.example.com/app/1"},
                 {"name": "Verto", "preview": "pf_ad_verto", "store_link": "https://play.example.com/verto?id=2"}],
        "language": "ja"})";
    settings_start s(&file);
    const game_settings& g = s.g->settings1;
    EXPECT_EQ(g.support_mail, "help+wave@example.co.jp");
    EXPECT_EQ(g.developer_page, "https://example.com/dev");
    EXPECT_EQ(g.apps[0].name, "Plumo");
    EXPECT_EQ(g.apps[0].store_link, "https://apps.example.com/app/1");
    EXPECT_EQ(g.apps[1].store_link, "https://play.example.com/verto?id=2");
    EXPECT_EQ(s.rt.device.lang, language::japanese);
    // The first argument of string_localize is the Japanese text, so getting "a" back shows that
    // the override also reaches the choice of texts.
    EXPECT_EQ(s.g->string_localize("a", "b", "c", "d", "e", "f"), "a");
}

TEST(settings, a_bad_value_is_named_and_keeps_its_default) {
    // key is the word the complaint must contain. For an app it includes the index of the entry,
    // counted from 0, so the owner can see which of the two is meant.
    struct bad_case {
        const char* name;
        const char* json;
        const char* key;
    };
    // The raw strings carry the delimiter j because one of them holds a closing bracket followed
    // directly by a quote, and without a delimiter that pair would end the string early.
    const bad_case cases[] = {
        {"mail with a query", R"j({"support_mail": "a@b.com?cc=x@y.z"})j", "support_mail"},
        {"mail without a domain", R"j({"support_mail": "nobody@"})j", "support_mail"},
        {"page that is a script", R"j({"developer_page": "javascript:alert(1)"})j", "developer_page"},
        {"page with a blank", R"j({"developer_page": "https://a.com/x y"})j", "developer_page"},
        {"page with a quote", R"j({"developer_page": "https://a.com/\"x"})j", "developer_page"},
        {"page not a string", R"j({"developer_page": 5})j", "developer_page"},
        {"store link of a file", R"j({"apps": [{"store_link": "file:///etc/passwd"}, {}]})j", "apps[0].store_link"},
        // the opener would refuse these: no button is shown that does nothing
        {"store link of a phone store", R"j({"apps": [{"store_link": "market://details?id=x"}, {}]})j",
         "apps[0].store_link"},
        {"store link of the other store", R"j({"apps": [{}, {"store_link": "itms-apps://x.example/app/1"}]})j",
         "apps[1].store_link"},
        {"page without a host", R"j({"developer_page": "https:///etc/passwd"})j", "developer_page"},
        {"preview not a template", R"j({"apps": [{}, {"preview": "../x"}]})j", "apps[1].preview"},
        {"name with a control", R"j({"apps": [{"name": "a\u0001b"}, {}]})j", "apps[0].name"},
        {"empty name", R"j({"apps": [{"name": ""}, {}]})j", "apps[0].name"},
        {"one app only", R"j({"apps": [{}]})j", "apps"},
        {"language with a slash", R"j({"language": "en/../x"})j", "language"},
        {"unknown key", R"j({"colour": "red"})j", "colour"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = c.json;
        settings_start s(&text);
        // The whole settings are compared, not just the bad key: a refused value must not leave a
        // trace anywhere, and keys absent from the file take their defaults.
        EXPECT_EQ(s.g->settings1, game_settings{});
        EXPECT_TRUE(s.logged_about(c.key));
        // A refused language code must not reach the device either, which stays English here.
        EXPECT_EQ(s.rt.device.lang, language::english);
    }
}

// The settings file takes a page exactly when the opener would open it, whatever the case of its
// scheme: no link is accepted at start-up and refused at the tap, nor the other way round.
TEST(settings, a_page_is_taken_exactly_when_the_opener_would_open_it) {
    struct page_case {
        const char* link;
        bool taken;
    };
    const page_case cases[] = {
        {"https://example.com/dev", true},   {"HTTPS://example.com/dev", true}, {"Http://example.com", true},
        {"https:///etc/passwd", false},      {"https://", false},               {"http:example.com", false},
        {"https://a.com/x|y", false},        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
    };
    for (const page_case& c : cases) {
        SCOPED_TRACE(c.link);
        // The JSON library builds the text, so it does the quoting and escaping and the links can
        // stand plainly in the table.
        const std::string text = nlohmann::json{{"developer_page", c.link}}.dump();
        settings_start s(&text);
        // Equality is compared with taken in both directions: a page that is taken must be stored
        // unchanged, letter case of its scheme included, and one that is refused must not be
        // stored.
        EXPECT_EQ(s.g->settings1.developer_page == c.link, c.taken);
        EXPECT_EQ(s.logged_about("developer_page"), !c.taken);
        // and the opener does what the check promised
        EXPECT_EQ(s.rt.outside.opener.open(c.link, s.rt.log), c.taken);
    }
}

TEST(settings, a_broken_file_gives_the_defaults_and_is_left_alone) {
    // "[1, 2]" and "null" are valid JSON but not an object. The last text holds a zero byte, so
    // its length is given: 18 characters of a good file, the zero and the seven of "garbage" make
    // 26. Without the length the string would end at the zero and be a good file.
    for (const std::string& t : {std::string("{\"support_mail\": "), std::string("[1, 2]"), std::string(), std::string("null"),
                                std::string("{\"language\": \"ja\"}\0garbage", 26)}) {
        SCOPED_TRACE(t);
        settings_start s(&t);
        EXPECT_EQ(s.g->settings1, game_settings{});
        EXPECT_TRUE(s.logged_about("defaults"));
        std::string err;
        EXPECT_EQ(*s.rt.data.read(general::SETTINGS_FILE, err), t) << "the owner mends it";
    }
}

}  // namespace
}  // namespace kw
