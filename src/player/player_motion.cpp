// Surfer motion: takes the surfer's state in the play record and the controls, and moves the
// surfer one tick over the wave it rides: riding, thrown off a crest, short jump, falling and
// landing, then the common step (drag, gravity, side limits, speed limit, integration, falling
// off the screen). Units: world units, units per tick, degrees counter-clockwise.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "core/general.h"
#include "effects/anim_cont.h"
#include "platform/math.h"
#include "platform/runtime.h"
#include "player/play_cont.h"
#include "sound/sound.h"
#include "waves/wave_controler.h"

namespace kw {

namespace {

constexpr float RIDE_DISTANCE = 48;        // the surfer is held this far from the nearest surface point
constexpr float FULL_STOP_DISTANCE = 36;   // closer than this the speed into the wave goes entirely
constexpr float PARTIAL_STOP = 0.7f;       // otherwise this share of it
constexpr float TAKEOFF_DISTANCE = 56;     // farther than this and rising: thrown off the crest
constexpr float TAKEOFF_SPEED_Y = 2;       // least upward speed of a take-off
constexpr float INSIDE_PUSH_UP = 8;        // per tick while under a surface
constexpr float INSIDE_DAMP = 0.8f;
constexpr float RIDE_DRAG_X = 0.97f;       // horizontal speed factor riding and rising
constexpr float TILT_CLOSE = 0.1f;         // share of the tilt error closed per tick, held on the surface
constexpr float TILT_LOOSE = 0.02f;        // the same, loose on the surface
constexpr float LOOSE_STEER = 0.2f;        // share of the steering strength while loose
constexpr float AIR_STEER = 0.15f;         // steering force in the air
constexpr float TILT_DECAY_RISE = 0.98f;
constexpr float TILT_DECAY_FALL = 0.96f;   // falling 80 units or more from the wave
constexpr float TILT_DECAY_SHORT = 0.9f;   // levelling out after a somersault
constexpr float FALL_TILT_DISTANCE = 80;   // nearer than this a falling surfer tilts towards the wave
constexpr float SHORT_JUMP_SPEED = 9;
constexpr float SHORT_JUMP_X = 0.8f;
constexpr int SOMERSAULT_TICKS = 12;       // a short jump turns at least this long
constexpr float LEVEL_BAND = 15;           // then goes on turning until within this of level
constexpr float SOMERSAULT_STEP = 16;      // degrees per tick
constexpr float EDGE_BAND = 16;            // width of the band inside the side limits
constexpr float DRAG_Y = 0.994f;
constexpr float EDGE_PUSH = 0.1f;          // push back from the side edges, per tick
constexpr int START_PLACE_TICK = 8;        // the surfer appears on the first wave
constexpr int JUMP_ONESHOT = 20;           // ticks the jump animation is left alone
constexpr int LANDING_ONESHOT = 30;
constexpr int FLIP_HOLD = 20;              // ticks between two changes of facing
constexpr float LANDING_MIX = 0.2f;        // seconds of cross-fade into the landing
constexpr float SURFER_SCALE = 150;
constexpr float JUMP_SPRAY_R = 48;         // board spray when thrown off
constexpr float SHORT_SPRAY_R = 56;
constexpr float LANDING_SPRAY_R = 68;
constexpr float HI_SPEED = 6, LOW_SPEED = 4;  // riding animation of the mirrored characters
constexpr int SHORT_JUMP_TOP_TICK = 21;    // a short jump falls towards a wave from this tick on
constexpr int RIDE_CHECK_PERIOD = 10;      // ticks between two looks for a higher wave while falling
// Ticks of a throw off the crest with the board's spray; the spray's picture is the index.
constexpr int THROW_SPRAY_TICKS[] = {1, 8, 16, 24};
// Ticks of a short jump with the board's spray, and the spray's picture.
struct spray_tick {
    int tick, prm;
};
constexpr spray_tick SHORT_SPRAY_TICKS[] = {{3, 0}, {5, 1}, {6, 2}, {7, 3}, {8, 4}, {10, 4}};

float dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }

}  // namespace

play_cont::near_info play_cont::near_surface() const {
    const playdata& pd = general1->pdata;
    near_info r;
    r.q = wave_cont1->search_near_point(pd.ch_pos.xy(), pd.ride_num);
    const Vector2 v = pd.ch_pos.xy() - r.q;
    r.d = v.magnitude();
    // standing exactly on the point the surface's normal is unknown: take straight up
    r.n = r.d > 0 ? v / r.d : Vector2{0, 1};
    r.theta = degrees_of(std::acos(std::clamp(r.n.x, -1.f, 1.f)));
    return r;
}

Vector3 play_cont::board_point(float r) const {
    const playdata& pd = general1->pdata;
    const float a = pd.ch_angle - 90;
    return {pd.ch_pos.x + cos_deg(a) * r, pd.ch_pos.y + sin_deg(a) * r - wave_cont1->base_y_player_on(), 0.01f};
}

void play_cont::play_surfer_animation(const char* name, bool loop, float time_scale, float mix) {
    if (game_object* p = player_sprite.get()) play_animation(*p, name, loop, time_scale, mix);
}

void play_cont::play_jump_animation() {
    const playdata& pd = general1->pdata;
    const char* name = general1->ch_param[chnum].flip_disp ? "jump1" : pd.ch_flip == 1 ? "jump_r" : "jump_l";
    play_surfer_animation(name, false, 1);
}

void play_cont::go_gameover() {
    playdata& pd = general1->pdata;
    pd.pstatus = player_status::RESULT;
    pcnt = 0;
    pd.ch_live = false;
}

void play_cont::move_player() {
    ++pcnt;
    switch (general1->pdata.pstatus) {
        case player_status::START: state_start(); break;
        case player_status::ONWAVE: state_onwave(); break;
        case player_status::JUMPUP_EFF_ON: state_jumpup(true); break;
        case player_status::JUMPUP_EFF_OFF: state_jumpup(false); break;
        case player_status::JUMP_SHORT: state_jump_short(); break;
        case player_status::AIRDOWN: state_airdown(); break;
        case player_status::RESULT: state_result(); break;
        case player_status::FADEOUT:
            if (pcnt == 1) playend_cnt = 1;
            break;
        default: break;  // any other state only moves
    }
    common_step();
}

// Hidden until it is placed on the first wave.
void play_cont::state_start() {
    playdata& pd = general1->pdata;
    if (pcnt == 1) {
        pd.ch_live = false;
        set_active(player_sprite, false);
        play_surfer_animation(general1->ch_param[chnum].flip_disp ? "normal" : "normal_r", true, 1);
    }
    if (pcnt == START_PLACE_TICK) {
        pd.ch_pos = wave_cont1->set_pos_on_wave();
        pd.ch_live = true;
        set_active(player_sprite, true);
        pd.pstatus = player_status::ONWAVE;
        pcnt = 0;
        wave_cont1->renew_wave_data_player_on();
        pd.flg_fade = false;
    }
}

bool play_cont::clear_of_ridden_wave() {
    playdata& pd = general1->pdata;
    const int slot = wave_cont1->wave_array_number(pd.ride_num);
    if (slot == -1) {
        go_gameover();
        return false;
    }
    if (!wave_cont1->judge_point_in_wave(pd.ch_pos.xy(), slot)) {
        pd.ch_pos.y += INSIDE_PUSH_UP;
        pd.ch_spd = pd.ch_spd * INSIDE_DAMP;
        return false;
    }
    return true;
}

void play_cont::hold_on_surface(const near_info& nf, float stop_share) {
    playdata& pd = general1->pdata;
    pd.ch_pos.x += nf.n.x * (RIDE_DISTANCE - nf.d);
    pd.ch_pos.y += nf.n.y * (RIDE_DISTANCE - nf.d);
    const float into = dot(pd.ch_spd.xy(), nf.n);
    if (into < 0) {
        pd.ch_spd.x -= stop_share * into * nf.n.x;
        pd.ch_spd.y -= stop_share * into * nf.n.y;
    }
}

// Riding: held on the surface near it, loose a little farther, thrown off the crest farther
// still while rising; a flick up jumps, a flick down drops to the wave below.
void play_cont::state_onwave() {
    playdata& pd = general1->pdata;
    const character_parameter& cp = general1->ch_param[chnum];
    const near_info nf = near_surface();
    if (!clear_of_ridden_wave()) return;
    if (nf.d <= RIDE_DISTANCE) {
        hold_on_surface(nf, nf.d < FULL_STOP_DISTANCE ? 1.f : PARTIAL_STOP);
        pd.ch_angle += ((nf.theta - 90) - pd.ch_angle) * TILT_CLOSE;
        input_lr_move(cp.accel);
        pd.ch_spd.x *= RIDE_DRAG_X;
    } else if (nf.d > TAKEOFF_DISTANCE && pd.ch_spd.y > TAKEOFF_SPEED_Y) {
        if (pd.whale_water_hit) {
            pd.pstatus = player_status::JUMPUP_EFF_OFF;
        } else {
            pd.pstatus = player_status::JUMPUP_EFF_ON;
            character_voice();
        }
        pcnt = 0;
        pd.wave_sound_wait = 0;
        return;
    } else {
        pd.ch_angle += ((nf.theta - 90) - pd.ch_angle) * TILT_LOOSE;
        input_lr_move(cp.accel * LOOSE_STEER);
    }
    board_splash(nf.q, nf.n * nf.d, nf.d);
    if (pd.enable_short_jump && pd.cont_up) {
        pd.pstatus = player_status::JUMP_SHORT;
        pcnt = 0;
    }
    // tested after the jump and wins over it
    if (pd.enable_short_jump && pd.cont_down && wave_cont1->ride_down_wave()) {
        pd.pstatus = player_status::AIRDOWN;
        pcnt = 0;
    }
    if (pd.oneshot_animation_cnt == 0) riding_animation();
}

// The mirrored characters ride by speed, the others by facing; a one-shot (jump, landing) is
// never cut short.
void play_cont::riding_animation() {
    const playdata& pd = general1->pdata;
    static const std::string none;
    skeleton_player* a = player_anim();
    const std::string& now = a ? a->current_animation() : none;
    if (general1->ch_param[chnum].flip_disp) {
        const float m = pd.ch_spd.magnitude();
        if (m > HI_SPEED && now != "hi_speed") play_surfer_animation("hi_speed", true, 1);
        else if (m < LOW_SPEED && now != "normal") play_surfer_animation("normal", true, 1.5f);
    } else {
        const char* want = pd.ch_flip == -1 ? "normal_l" : pd.ch_flip == 1 ? "normal_r" : nullptr;
        if (want && now != want) play_surfer_animation(want, true, 1);
    }
}

// Thrown off a crest; with_spray the board throws spray while the surfer faces the way it goes
// (a whale's spout throws it without).
void play_cont::state_jumpup(bool with_spray) {
    playdata& pd = general1->pdata;
    if (pcnt == 1) {
        sound1->PlaySound(se_name::WAVE1);
        play_jump_animation();
        pd.oneshot_animation_cnt = JUMP_ONESHOT;
    }
    const float going = pd.ch_spd.x < 0 ? -1.f : 1.f;
    if (with_spray && pd.ch_flip == going)
        for (int prm = 0; prm < static_cast<int>(std::size(THROW_SPRAY_TICKS)); ++prm)
            if (pcnt == THROW_SPRAY_TICKS[prm])
                anim_cont1->effect_set({.type = efftype::SPLASH_JUMP2, .pos1 = board_point(JUMP_SPRAY_R),
                    .flip = pd.ch_flip, .rotate1 = pd.ch_angle, .prm1 = prm, .parent = pd.wave_dummy_obj});
    rise_step();
}

// Launched along the tilt, somersaulting where the character can; on the way down it aims at the
// next wave up, never farther.
void play_cont::state_jump_short() {
    playdata& pd = general1->pdata;
    if (pcnt == 1) {
        sound1->PlaySound(se_name::WAVE1);
        character_voice();
        pd.ch_spd = {-SHORT_JUMP_SPEED * sin_deg(pd.ch_angle), SHORT_JUMP_SPEED * cos_deg(pd.ch_angle), 0};
        pd.ch_spd.x *= SHORT_JUMP_X;
        play_jump_animation();
    }
    for (const spray_tick& t : SHORT_SPRAY_TICKS)
        if (pcnt == t.tick)
            anim_cont1->effect_set({.type = efftype::SPLASH_JUMP1, .pos1 = board_point(SHORT_SPRAY_R),
                .flip = pd.ch_flip, .rotate1 = pd.ch_angle, .prm1 = t.prm, .parent = pd.wave_dummy_obj});
    if (pcnt <= SOMERSAULT_TICKS || pd.ch_angle > LEVEL_BAND || pd.ch_angle < -LEVEL_BAND) short_jump_turn();
    else pd.ch_angle *= TILT_DECAY_SHORT;
    if (pd.ch_spd.y < 0 && pcnt >= SHORT_JUMP_TOP_TICK) {
        // one wave up at most: the wave field sees the short jump in pstatus
        wave_cont1->wave_number_ride();
        pd.pstatus = player_status::AIRDOWN;
        pcnt = 0;
    }
}

// Falling towards the wave to ride: rising again turns into a rise; close enough it lands.
void play_cont::state_airdown() {
    playdata& pd = general1->pdata;
    if (pd.ch_spd.y >= 0) {
        pd.pstatus = player_status::JUMPUP_EFF_OFF;
        pcnt = 0;
        return;
    }
    // in the lesson the surfer keeps to the wave it was meant for
    if (!pd.during_tutorial && pcnt % RIDE_CHECK_PERIOD == 0) wave_cont1->wave_number_ride();
    const near_info nf = near_surface();
    if (!clear_of_ridden_wave()) return;
    if (nf.d < RIDE_DISTANCE) land(nf);
    if (nf.d < FALL_TILT_DISTANCE) pd.ch_angle += ((nf.theta - 90) - pd.ch_angle) * TILT_CLOSE;
    else pd.ch_angle *= TILT_DECAY_FALL;
    input_lr_move(AIR_STEER);
}

void play_cont::land(const near_info& nf) {
    playdata& pd = general1->pdata;
    pd.pstatus = player_status::ONWAVE;
    pcnt = 0;
    sound1->PlaySound(se_name::WAVE2);
    pd.cont_lr_analog = 0;
    pd.fan_get_count_in_jump = 0;
    play_surfer_animation("landing", false, 1, LANDING_MIX);
    pd.oneshot_animation_cnt = LANDING_ONESHOT;
    // a point for every new wave reached, once
    int& reached = pd.score[COUNT_WAVE];
    if (reached < pd.ride_num) {
        pd.score[SCORE_TOTAL] += pd.ride_num - reached;
        reached = pd.ride_num;
    }
    anim_cont1->effect_set({.type = efftype::SPLASH_CHAKUSUI, .pos1 = board_point(LANDING_SPRAY_R),
        .scale1 = general1->ch_param[chnum].eff_scale, .rotate1 = nf.theta - 90, .parent = pd.wave_dummy_obj});
    hold_on_surface(nf, 1);
}

// Thrown off a crest, rising: drag, the tilt levels out, a little steering; at the top the
// surfer picks the highest wave it is clearly above and falls towards it.
void play_cont::rise_step() {
    playdata& pd = general1->pdata;
    pd.ch_spd.x *= RIDE_DRAG_X;
    pd.ch_angle *= TILT_DECAY_RISE;
    input_lr_move(AIR_STEER);
    if (pd.ch_spd.y < 0) {
        wave_cont1->wave_number_ride();
        pd.pstatus = player_status::AIRDOWN;
        pcnt = 0;
    }
}

void play_cont::common_step() {
    playdata& pd = general1->pdata;
    const general& g = *general1;
    const character_parameter& cp = g.ch_param[chnum];
    pd.ch_spd.x *= cp.decay_x;
    pd.ch_spd.y = pd.ch_spd.y * DRAG_Y - cp.gravity;
    pd.ch_spd.z = 0;

    const float limit = g.PLAYER_LIMITX;
    if (pd.ch_pos.x < -limit) {
        pd.ch_pos.x = -limit;
        if (pd.ch_spd.x < 0) pd.ch_spd.x = 0;
    }
    if (pd.ch_pos.x > limit) {
        pd.ch_pos.x = limit;
        if (pd.ch_spd.x > 0) pd.ch_spd.x = 0;
    }
    if (pd.ch_pos.x < EDGE_BAND - limit) pd.ch_spd.x += EDGE_PUSH;
    if (pd.ch_pos.x > limit - EDGE_BAND) pd.ch_spd.x -= EDGE_PUSH;

    const float m = pd.ch_spd.magnitude();
    if (m > cp.max_speed) pd.ch_spd = pd.ch_spd * (cp.max_speed / m);

    pd.ch_pos.z = wave_cont1->wave_z();
    pd.ch_pos.x += pd.ch_spd.x;
    pd.ch_pos.y += pd.ch_spd.y;
    if (pd.ch_live && pd.ch_pos.y < PLAYER_DEATH_Y) go_gameover();

    if (pd.oneshot_animation_cnt > 0) --pd.oneshot_animation_cnt;
    if (pd.player_flip_diplay_frame > 0) --pd.player_flip_diplay_frame;
}

// ---- steering -----------------------------------------------------------------------------------

void play_cont::input_lr_move(float force_move) {
    const float a = general1->pdata.cont_lr_analog;
    if (a > 0) ch_move_right(a * force_move);
    if (a < 0) ch_move_left(-a * force_move);
}

// Steering pushes along the board: on a slope it also pushes up or down.
void play_cont::ch_move_right(float force_move) {
    playdata& pd = general1->pdata;
    const Vector3 u{cos_deg(pd.ch_angle) * force_move, sin_deg(pd.ch_angle) * force_move, 0};
    // reversing takes hold at once; at speed steering has less grip
    const float k = pd.ch_spd.x < 0 ? 1.f : pd.ch_spd.x < 8 ? 0.7f : 0.4f;
    if (pd.ch_pos.x < general1->PLAYER_LIMITX - EDGE_BAND) {
        pd.ch_spd = pd.ch_spd + u * k;
        if (pd.player_flip_diplay_frame == 0 && pd.ch_flip < 0) {
            pd.ch_flip = 1;
            pd.player_flip_diplay_frame = FLIP_HOLD;
            if (game_object* p = player_sprite.get()) p->local_scale = {SURFER_SCALE, SURFER_SCALE, 1};
        }
    }
}

void play_cont::ch_move_left(float force_move) {
    playdata& pd = general1->pdata;
    const Vector3 u{cos_deg(pd.ch_angle) * force_move, sin_deg(pd.ch_angle) * force_move, 0};
    const float k = pd.ch_spd.x > 0 ? 1.f : pd.ch_spd.x > -8 ? 0.7f : 0.4f;
    if (pd.ch_pos.x > EDGE_BAND - general1->PLAYER_LIMITX) {
        pd.ch_spd = pd.ch_spd - u * k;
        if (pd.player_flip_diplay_frame == 0 && pd.ch_flip > 0) {
            pd.ch_flip = -1;
            pd.player_flip_diplay_frame = FLIP_HOLD;
            // the mirrored characters turn by their scale, the others by their animations
            const float sx = general1->ch_param[chnum].flip_disp ? -SURFER_SCALE : SURFER_SCALE;
            if (game_object* p = player_sprite.get()) p->local_scale = {sx, SURFER_SCALE, 1};
        }
    }
}

void play_cont::short_jump_turn() {
    playdata& pd = general1->pdata;
    if (!general1->ch_param[chnum].short_turn) return;
    if (pd.ch_flip == 1) {
        pd.ch_angle += SOMERSAULT_STEP;
        if (pd.ch_angle > 180) pd.ch_angle -= 360;
    } else {
        pd.ch_angle -= SOMERSAULT_STEP;
        if (pd.ch_angle < -180) pd.ch_angle += 360;
    }
}

}  // namespace kw
