// What the surfer's motion looks and sounds like: the drawn surfer with its small wobble and the
// hit point the creatures test against, the board's spray and surf sound, and the call-outs.
#include <algorithm>
#include <cmath>

#include "core/general.h"
#include "effects/anim_cont.h"
#include "platform/math.h"
#include "platform/runtime.h"
#include "player/figure_frame.h"
#include "player/play_cont.h"
#include "sound/captions.h"
#include "sound/sound.h"
#include "waves/wave_controler.h"
#include "waves/wave_draw1.h"

namespace kw {

namespace {

constexpr float WOBBLE_PULL = 0.1f;     // per tick towards the rest position
constexpr float WOBBLE_DAMP = 0.94f;
constexpr float SPLASH_NEAR = 52;       // the board throws spray only this close to the surface
constexpr float SPLASH_MIN_SPEED = 2;
constexpr int SURF_SOUND_WAIT = 120;    // ticks between surf sounds at the slowest
constexpr float FAST_SPRAY_SPEED = 7;   // from this speed the spray comes every 3rd tick, below every 4th
constexpr float SPRAY_SCALE_SPEED = 5;  // speed that gives spray of scale 1
constexpr float SPRAY_SCALE_MIN = 0.8f, SPRAY_SCALE_MAX = 1.8f;
constexpr float INSIDE_MARGIN = 6;      // world units kept between the figure and the picture's edge
constexpr float SHIFT_RELAX = 0.2f;     // per tick, the drawn shift back towards none
constexpr float LIFT_FOLLOW = 0.5f;     // per tick, the drawn height towards the wave under the drawn x
constexpr float LIFT_RELAX = 0.85f;     // per tick in the air, the drawn height's correction kept

}  // namespace

void play_cont::disp_player() {
    playdata& pd = general1->pdata;
    pd.ch_spd_sub.x += pd.ch_pos_sub.x > 0 ? -WOBBLE_PULL : WOBBLE_PULL;
    pd.ch_spd_sub.y += pd.ch_pos_sub.y > 0 ? -WOBBLE_PULL : WOBBLE_PULL;
    pd.ch_pos_sub.x = (pd.ch_pos_sub.x + pd.ch_spd_sub.x) * WOBBLE_DAMP;
    pd.ch_pos_sub.y = (pd.ch_pos_sub.y + pd.ch_spd_sub.y) * WOBBLE_DAMP;

    if (game_object* p = player_sprite.get()) {
        frame_inside(*p);
        p->local_position = pd.ch_pos + pd.ch_pos_sub + Vector3{drawn_shift.x, drawn_shift.y, 0};
        p->local_rotation = {0, 0, pd.ch_angle};
    }
    // hit_dy units along the surfer's own downward axis
    const float dy = general1->ch_param[chnum].hit_dy;
    pd.ch_hit_pos = pd.ch_pos + Vector3{dy * sin_deg(pd.ch_angle), -dy * cos_deg(pd.ch_angle), 0};
}

// The side limit lets the surfer's centre reach the picture's edge on a 9:16 screen: the figure is
// drawn pushed back inside by as much as it would stick out (at once, so nothing is ever cut),
// relaxing when it no longer needs to, and while riding it is drawn on the wave under the drawn
// place rather than floating over the slope.
void play_cont::frame_inside(const game_object& figure) {
    const playdata& pd = general1->pdata;
    const int sw = rt.device.screen_width, sh = rt.device.screen_height;
    float want = 0;
    if (figure.skeleton && sw > 0 && sh > 0) {
        const float half_width = rt.main_camera.half_height * static_cast<float>(sw) / static_cast<float>(sh);
        const figure_reach r = skeleton_reach(*figure.skeleton, figure.local_scale.x, figure.local_scale.y, pd.ch_angle);
        want = inside_shift(pd.ch_pos.x + pd.ch_pos_sub.x, r, half_width, INSIDE_MARGIN);
    }
    const float relaxed = drawn_shift.x + (want - drawn_shift.x) * SHIFT_RELAX;
    drawn_shift.x = (want > 0 ? want > relaxed : want < relaxed) ? want : relaxed;

    const int s = pd.pstatus == player_status::ONWAVE ? wave_cont1->wave_array_number(pd.ride_num) : -1;
    const wave_draw1* w = s >= 0 ? wave_cont1->wave_draw[static_cast<size_t>(s)] : nullptr;
    if (w && !w->surface.empty()) {
        const Vector2* pts = w->surface.data();
        const int n = static_cast<int>(w->surface.size());
        const float lift = surface_height_at(pts, n, pd.ch_pos.x + drawn_shift.x) - surface_height_at(pts, n, pd.ch_pos.x);
        drawn_shift.y += (lift - drawn_shift.y) * LIFT_FOLLOW;
    } else {
        drawn_shift.y *= LIFT_RELAX;
    }
}

void play_cont::board_splash(Vector2 near_pos, Vector2 vec_chnear, float lng1) {
    (void)vec_chnear;
    playdata& pd = general1->pdata;
    const float m = pd.ch_spd.magnitude();
    if (lng1 > SPLASH_NEAR || m < SPLASH_MIN_SPEED) return;
    // faster riding repeats the surf sooner
    if (pd.wave_sound_wait > 0) {
        pd.wave_sound_wait -= static_cast<int>(m / 3) + 1;
    } else {
        pd.wave_sound_wait = SURF_SOUND_WAIT;
        sound1->PlaySound(se_name::WAVE3);
    }
    const int period = m < FAST_SPRAY_SPEED ? 4 : 3;
    if (pd.cnt % period == 1) {
        const float scale = std::clamp(m / SPRAY_SCALE_SPEED, SPRAY_SCALE_MIN, SPRAY_SCALE_MAX);
        anim_cont1->effect_set({.type = efftype::SPLASH_BOARD,
            .pos1 = {near_pos.x, near_pos.y - wave_cont1->base_y_player_on(), 0.01f},
            .flip = pd.ch_spd.x < 0 ? -1.f : 1.f, .scale1 = scale, .rotate1 = pd.ch_angle,
            .parent = pd.wave_dummy_obj});
    }
}

void play_cont::character_voice() {
    const character_parameter& cp = general1->ch_param[chnum];
    sound1->PlaySound(rt.rng.range_int(0, 2) == 0 ? cp.se1 : cp.se2);
    sound1->caption(caption_cue::VOICE, chnum);
}

}  // namespace kw
