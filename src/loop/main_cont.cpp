// Fixed-step loop, mode machine and fade.
#include "loop/main_cont.h"

#include <algorithm>

#include "controls/key_controls.h"
#include "core/general.h"
#include "effects/anim_cont.h"
#include "platform/runtime.h"
#include "replay/replay.h"

namespace kw {

main_cont::main_cont(runtime& r) : rt(r) {}

void main_cont::created(general& g, anim_cont& a, obj_ref mask) {
    general1 = &g;
    anim_cont1 = &a;
    mask_fade = mask;
    rt.device.vsync_count = 1;
    rt.device.target_frame_rate = general::FRAMERATE;
    rt.main_camera.half_height = g.CAMERA_HEIGHT;
    g.pdata.mode_now = playmode::TITLE;
    g.pdata.mode_next = playmode::NONE;
    if (game_object* m = mask_fade.get()) m->active = false;
    g.pdata.fade_alpha = 0;
    g.pdata.flg_fade = false;
}

void main_cont::update(float frame_dt) {
    if (!general1) return;
    const float step = 1.0f / static_cast<float>(general::FRAMERATE);
    if (replays1) replays1->frame_begin(frame_dt, time1);
    time1 += frame_dt;
    // strict: exactly one tick's worth of time does not yet run a tick; never more than two per frame
    if (time1 > step) {
        framework();
        time1 -= step;
    }
    if (time1 > step) {
        framework();
        time1 -= step;
    }
    if (replays1) replays1->frame_end();
    fade_step();
    if (rt.device.back_key) rt.device.quit_requested = true;  // quits at once, nothing is saved
}

void main_cont::fade_step() {
    playdata& pd = general1->pdata;
    game_object* m = mask_fade.get();
    // what the fade itself shows; -1: the fade shows nothing
    float shown = -1;
    if (pd.flg_fade) {
        if (pd.fade_alpha < 1) pd.fade_alpha += 1.0f / general::FADE_OUT_FRM;
        else pd.fade_alpha = 1;
        shown = pd.fade_alpha < 1 ? pd.fade_alpha : 1.f;
    } else {
        if (pd.fade_alpha > 0) {
            pd.fade_alpha -= 1.0f / general::FADE_IN_FRM;
            // the last step may take the value just below 0; the mask shows no less than 0
            shown = pd.fade_alpha > 0 ? pd.fade_alpha : 0.f;
        } else {
            pd.fade_alpha = 0;
        }
    }
    curtain_step();
    if (curtain > 0 && curtain > shown) shown = curtain;
    if (!m) return;
    m->active = shown >= 0;
    if (m->active) m->renderer.color = {1, 1, 1, shown};
}

// A run is whole once its surfer stands on the first wave (a dozen ticks after the scene is
// loaded; the waves come in before that). Until then the white of the fade stays up, opaque,
// also where no fade led into the run (a stage chosen at start), and then it lifts in a fifth of
// a second: the first frame of a run is never black nor half-built. Where the fade led in, its
// own slower return shows over it. The curtain is drawing only; the play record's fade, which
// the run's rules read, is left as it is.
constexpr int CURTAIN_LIFT_FRAMES = 12;

void main_cont::curtain_step() {
    const playdata& pd = general1->pdata;
    if (pd.mode_next == playmode::PLAY1) curtain_held = true;
    else if (pd.mode_now != playmode::PLAY1) curtain_held = false;
    else if (modecnt >= 1 && pd.pstatus != player_status::START && pd.pstatus != player_status::NONE)
        curtain_held = false;
    if (curtain_held) curtain = 1;
    else if (curtain > 0) curtain = std::max(0.f, curtain - 1.0f / CURTAIN_LIFT_FRAMES);
}

void main_cont::framework() {
    playdata& pd = general1->pdata;
    if (before_tick) before_tick();
    if (replays1) replays1->tick_begin(pd.mode_now == playmode::PLAY1 && modecnt == 0);
    touch_input();
    if (replays1) replays1->keys_begin();
    if (controls1) controls1->tick();
    if (replays1) replays1->keys_end();
    ++modecnt;
    ++tick_count;
    // effects stand still while the game is paused; the root tick itself goes on, for the touch
    // reader, the fade and the mode machine
    if (rt.time_scale > 0) anim_cont1->anim_update();
    switch (pd.mode_now) {
        case playmode::PLAY1:
            if (modecnt == 1) {
                touch_reset();
                pd.pstatus = player_status::START;
                if (replays1) replays1->run_loading();
                rt.scenes.load(rt, "play");
            }
            if (pd.mode_next != playmode::NONE) rt.scenes.unload(rt, "play");
            break;
        case playmode::TITLE:
            if (modecnt == 1) rt.scenes.load(rt, "title");
            if (pd.mode_next != playmode::NONE) rt.scenes.unload(rt, "title");
            break;
        case playmode::NONE: break;
    }
    if (pd.mode_next != playmode::NONE) {
        rt.audio.release_unused();
        pd.mode_now = pd.mode_next;
        pd.mode_next = playmode::NONE;
        modecnt = 0;
        general1->input_enable(true);
    }
    if (replays1) replays1->tick_end();
    if (after_tick) after_tick();
}

void main_cont::on_background(bool paused) {
    if (!general1) return;
    if (paused) {
        general1->data_save();
        rt.log.write("バックグランドに移行");
    } else {
        rt.log.write("バックグランドから復帰");
    }
}

}  // namespace kw
