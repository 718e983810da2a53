// The steps that are a kind's own rather than shared, each named for what is particular to it.
#include "effects/effect_kinds.h"

#include <algorithm>
#include <cmath>

#include "core/general.h"
#include "platform/runtime.h"

namespace kw::fx {

namespace {

inline float cos_deg(float a) { return std::cos(a * anim_cont::RADIAN); }
inline float sin_deg(float a) { return std::sin(a * anim_cont::RADIAN); }

void step_by_speed(tick_ctx& t) {
    t.g.local_position.x += t.e.speed.x;
    t.g.local_position.y += t.e.speed.y;
}
void show_working_scale(tick_ctx& t) { t.g.local_scale = {t.e.scale, t.e.scale, 1}; }

}  // namespace

// ---- a kind's own steps at spawn ---------------------------------------------------------------

// SPLASH1: its throw is drawn before its object: a heading of 0 .. 40 degrees, then a tilt.
void crest_splash_draws_its_throw(spawn_ctx& c) {
    c.drawn[0] = c.rt.rng.range_real(0, 40);
    c.drawn[1] = c.rt.rng.range_real(10, 40);
}
// rotate1 is the splash's strength here, not an angle: the faster the wave, the further it flies.
void crest_splash_thrown_by_its_strength(spawn_ctx& c) {
    const float d = c.drawn[0], r = c.r, f = c.e.flip;
    c.g->local_rotation = {0, 0, c.drawn[1]};
    c.e.speed = {f * 5 * r * r * cos_deg(d), 5 * r * r * sin_deg(d)};
}

// SPLASH_WHALE3: a drop 240 above the blowhole, a little to either side, flying straight out from
// it at 8 world units a tick.
void spray_drop_spreads_from_the_blowhole(spawn_ctx& c) {
    c.g->local_position = {c.rt.rng.range_real(-40, 40), 240, 0};
    Vector3 dir = c.g->local_position.normalized();
    c.e.speed = {8 * dir.x, 8 * dir.y};
}

// SHINE_S1: built at the centre of the burst, then set 20 ticks' travel out along its heading,
// at a size of its own.
void spark_starts_out_at_a_size_of_its_own(spawn_ctx& c) {
    c.g->local_position.x += 20 * c.e.speed.x;
    c.g->local_position.y += 20 * c.e.speed.y;
    c.e.scale = c.rt.rng.range_real(0.2f, 0.8f);
    c.g->local_scale = {c.e.scale, c.e.scale, 1};
}

// WING: each puff starts turned its own way; it spins on from there.
void puff_starts_at_an_angle_of_its_own(spawn_ctx& c) { c.e.angle = c.rt.rng.range_real(0, 360); }

// FIRE_MINI: the orbit's centre is where it was spawned.
void ghost_fire_remembers_its_centre(spawn_ctx& c) { c.e.pos = c.pos1; }

// POINT_PLAY: the figure stays readable inside the play field and above the bottom edge.
void points_stay_in_the_play_field(spawn_ctx& c) {
    const float limit = c.gen.PLAYER_LIMITX - 48;
    c.at.x = std::clamp(c.at.x, -limit, limit);
    c.at.y = std::max(c.at.y, -560.f);
}

// COMBO_NUMBER: larger combos sit in front of smaller ones.
void larger_combos_in_front(spawn_ctx& c) {
    c.at = {c.pos1.x, c.pos1.y, -0.01f * static_cast<float>(c.e.prm1) - 100};
}

// TSURU: the crane comes in near the top right corner.
void crane_comes_in_near_the_corner(spawn_ctx& c) {
    float x = 440 + c.rt.rng.range_real(-40, 40);
    float y = 280 + c.rt.rng.range_real(-40, 40);
    c.at = {x, y, 0};
}

// OIWA_BREAK: each piece spins its own way; the upper pieces (prm1 0) are thrown highest.
void rock_piece_thrown_by_its_place(spawn_ctx& c) {
    c.e.angle = c.rt.rng.range_real(-3, 3);
    float v = c.rt.rng.range_real(-1, 1);
    c.e.speed = {v, static_cast<float>(2 - c.e.prm1)};
}

// OIWA_DEBRIS: each piece flies at a pace of its own.
void debris_flies_at_a_pace_of_its_own(spawn_ctx& c) { c.pace = c.rt.rng.range_real(0.8f, 1.6f); }

// SMOKE: it starts turned by a whole number of degrees, which it counts on in effect::prm1.
void smoke_starts_at_a_turn_of_its_own(spawn_ctx& c) {
    c.e.prm1 = c.rt.rng.range_int(0, 360);
    c.g->local_rotation = {0, 0, static_cast<float>(c.e.prm1)};
}

// ---- a kind's own steps each tick ---------------------------------------------------------------

// SPLASH_BOARD: opens to full size in 8 ticks, then closes as if to vanish on tick 40 (it is
// freed on tick 30, at about a third of its size).
void board_splash_opens_then_closes(tick_ctx& t) {
    float m = t.cnt <= 7 ? t.fc * 0.125f : (40 - t.fc) * 0.03125f;
    m *= t.e.scale;
    t.g.local_scale = {m * t.e.flip, m, 1};
}

// SPLASH_WHALE1: opens in 10 ticks, holds at full size, closes over its last 10.
void whale_spout_opens_holds_closes(tick_ctx& t) {
    if (t.cnt <= 10) t.e.scale = t.fc * 0.1f;
    else if (t.cnt >= 81) t.e.scale = (90 - t.fc) * 0.1f;
    show_working_scale(t);
}

// FIRE_MINI: a widening circle round its spawn point, 4 degrees a tick from prm1 degrees.
void ghost_fire_circles_out(tick_ctx& t) {
    float a = 4 * t.fc + static_cast<float>(t.e.prm1);
    t.g.local_position.x = t.e.pos.x + (t.fc + 10) * cos_deg(a);
    t.g.local_position.y = t.e.pos.y + (t.fc + 10) * sin_deg(a);
}

// POINT_PLAY: rises fast and slows to a drift of 0.2 world units a tick.
void points_slow_to_a_drift(tick_ctx& t) {
    if (t.e.speed.y > 0.2f) t.e.speed.y -= 0.1f;
}

// COMBO_NUMBER: comes towards the camera while growing to half size.
void combo_number_comes_forward_and_grows(tick_ctx& t) {
    t.g.local_position.z += 0.02f;
    if (t.e.scale < 0.5f) {
        t.e.scale += 0.03f;
        show_working_scale(t);
    }
}

// Birds brake while gliding in, then speed up and climb away from tick 60.
void bird_glides_in_then_climbs(tick_ctx& t) {
    Vector2& sp = t.e.speed;
    if (t.cnt <= 59) sp = {sp.x * 0.94f, sp.y * 0.94f};
    else sp = {sp.x * 1.03f, sp.y * 1.05f};
    step_by_speed(t);
}
// CHIDORI: eight frames of 3 ticks each, a 24-tick wing beat.
void plover_flies_and_beats_its_wings(tick_ctx& t) {
    bird_glides_in_then_climbs(t);
    if (t.e.render) t.e.render->image = t.chidori_frames[(t.cnt / 3) % 8];
}

// ARROW: shrinks evenly as it flies off into the distance.
void arrow_shrinks_into_the_distance(tick_ctx& t) {
    float k = (440 - t.fc) / 400;
    t.g.local_scale = {k, k, 0};
}

// ROCK_HIT: swells evenly from 1.3.
void rock_hit_swells(tick_ctx& t) {
    float k = 1.3f + t.fc / 200;
    t.g.local_scale = {k, k, 1};
}

// OIWA_DEBRIS: each piece tumbles about the vertical axis with its own phase while it spins.
void debris_tumbles(tick_ctx& t) {
    float fi = static_cast<float>(t.slot);
    t.g.local_rotation = {0, 60 * fi + t.fc, 50 * fi + 4 * t.fc};
}

// TUTORIAL_LOWER_LIMIT: a red bar pulsing once a second.
void lower_limit_pulses(tick_ctx& t) {
    if (t.e.render) t.e.render->color = {1, 0, 0, 0.6f * static_cast<float>(60 - t.cnt % 60) / 60};
}

// CLOUD1: clouds higher on the screen sway wider; one sway takes 1800 ticks.
void cloud_sways(tick_ctx& t) {
    float a = 0.3f * (t.g.local_position.y - 96);
    t.g.local_position.x = a * sin_deg(0.2f * (10 * a + t.fc));
}

// SMOKE: turns on by 2 whole degrees a tick.
void smoke_turns_by_whole_degrees(tick_ctx& t) {
    t.e.prm1 += 2;
    t.g.local_rotation = {0, 0, static_cast<float>(t.e.prm1)};
}

}  // namespace kw::fx
