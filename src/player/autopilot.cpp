// The autopilot's finger: where to steer, when to flick, and how to hold a finger so that the
// touch reader turns it into the steering wanted.
#include "player/autopilot.h"

#include <algorithm>
#include <cmath>

#include "core/general.h"
#include "waves/wave_controler.h"
#include "waves/wave_draw1.h"

namespace kw {

namespace {

constexpr float NO_HEIGHT = -100000;
// the touch reader's shaping of the analog value (its own constants)
constexpr float READER_FULL = 80;       // finger travel from the origin for a value of 1 before shaping
constexpr float READER_SURFER = 100;    // divisor of the finger's distance from the surfer
constexpr float READER_AWAY = 0.55f;
constexpr float READER_TOWARDS = 0.3f;
constexpr float MAX_ANALOG = 0.98f;     // at 1 the reader would drag its origin along
constexpr float CLEARANCE = 40;         // the wave field's "clearly above" a surface
constexpr float RIDE_HEIGHT = 48;       // the surfer rides this far over its surface
constexpr float DISTANCE_COST = 0.15f;  // a place farther away must be this much easier per unit
constexpr float STEER_SPAN = 80;        // distance to the target that calls for full steering
constexpr float RUN_EDGE = 30;          // the take-off place stays this far inside the limits
constexpr float NEXT_WEIGHT = 0.5f;     // weight of the next wave's height over the crest's own
constexpr float PASS_MARGIN = 30;       // this far past the place, the run-up starts again
constexpr float STALL_SPEED = 5;        // slower than this on the place: no take-off coming
constexpr float RUN_UP = 80;            // length of a run-up
constexpr float JUMP_SPEED = 9;         // the short jump's speed
constexpr float JUMP_SHARE = 0.85f;     // share of the drag-free height it surely reaches
constexpr float JUMP_DISTANCE_COST = 0.1f;
constexpr float SOLID_MARGIN = 10;      // ticks: a jump may start this long before the apex meets a solid wave

}  // namespace

float surface_height_at(const wave_controler& waves, int slot, float x) {
    if (slot < 0 || slot >= wave_controler::W_ALOT || !waves.waved[slot].active || !waves.wave_draw[slot])
        return NO_HEIGHT;
    const auto& s = waves.wave_draw[slot]->surface;
    float best = NO_HEIGHT;
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        const Vector2 a = s[i], b = s[i + 1];
        const float lo = std::min(a.x, b.x), hi = std::max(a.x, b.x);
        if (x < lo || x > hi) continue;
        const float t = hi > lo ? (x - a.x) / (b.x - a.x) : 0;
        best = std::max(best, a.y + (b.y - a.y) * t);
    }
    return best;
}

bot_touch autopilot::lift() {
    bot_touch t;
    flick_step_ = 0;
    side_ = 0;
    if (down_) {
        down_ = false;
        t.down = true;
        t.phase = touch_phase::ended;
        t.world = finger_;
        return t;
    }
    return t;
}

// Holds the finger where the touch reader makes the wanted analog value of it: the value grows
// with the finger's distance from where it went down and from the surfer, so the place is the
// root of a quadratic; a touch goes down at the surfer's x when the side changes.
bot_touch autopilot::steer(const general& g, float analog) {
    const playdata& pd = g.pdata;
    want_analog = analog;
    const int s = analog > 0 ? 1 : analog < 0 ? -1 : 0;
    if (s == 0) return lift();
    if (down_ && side_ != s) return lift();  // a new touch next tick, on the other side
    const float half = g.SC_WIDTH * 0.5f - 4;
    bot_touch t;
    t.down = true;
    if (!down_) {
        down_ = true;
        side_ = s;
        origin_x_ = std::clamp(pd.ch_pos.x, -half, half);
        finger_ = {origin_x_, FINGER_Y};
        t.phase = touch_phase::began;
        t.world = finger_;
        return t;
    }
    // the reader may have moved its origin along behind the finger
    origin_x_ = pd.touch_pos_analog_origin.x;
    const float a = std::min(std::fabs(analog), MAX_ANALOG);
    const float w = static_cast<float>(s) * (origin_x_ - pd.ch_pos.x);
    const float k = a * READER_FULL * READER_SURFER / READER_AWAY;
    float u = (-w + std::sqrt(w * w + 4 * k)) / 2;  // travel from the origin, finger away from the surfer
    if (u + w < 0) u = a * READER_FULL / READER_TOWARDS;  // the surfer is past the finger's side
    finger_ = {std::clamp(origin_x_ + static_cast<float>(s) * u, -half, half), FINGER_Y};
    t.phase = touch_phase::moved;
    t.world = finger_;
    return t;
}

// An upward flick: let go, touch at the surfer's x, sweep up, let go.
bot_touch autopilot::flick(const general& g) {
    bot_touch t;
    switch (flick_step_) {
        case 0:
            if (down_) {
                bot_touch up = lift();
                flick_step_ = 1;
                return up;
            }
            flick_step_ = 1;
            [[fallthrough]];
        case 1: {
            const float half = g.SC_WIDTH * 0.5f - 4;
            finger_ = {std::clamp(g.pdata.ch_pos.x, -half, half), FINGER_Y};
            down_ = true;
            side_ = 0;
            flick_step_ = 2;
            t = {true, touch_phase::began, finger_};
            return t;
        }
        case 2:
            finger_.y += FLICK_RISE;
            flick_step_ = 3;
            t = {true, touch_phase::moved, finger_};
            return t;
        default:
            down_ = false;
            flick_step_ = 0;
            ++flicks;
            cooldown_ = FLICK_COOLDOWN;
            t = {true, touch_phase::ended, finger_};
            return t;
    }
}

// The lowest point of f(x) + DISTANCE·|x - cx| over the field, f answering NO_HEIGHT where it
// has no value; answers cx when no place has one.
template <class F>
float best_place(float limit, float cx, float distance_cost, F&& f, float& best) {
    best = 1e30f;
    float at = cx;
    for (float x = -limit; x <= limit; x += autopilot::SAMPLE_STEP) {
        const float v = f(x);
        if (v <= NO_HEIGHT) continue;
        const float cost = v + distance_cost * std::fabs(x - cx);
        if (cost < best) {
            best = cost;
            at = x;
        }
    }
    return at;
}

autopilot::next_wave autopilot::watch_next_wave(const wave_controler& waves, int nxt) {
    next_wave n;
    n.alive = nxt >= 0 && waves.waved[nxt].active;
    if (!n.alive) return n;
    // how fast it rises, seen from tick to tick
    const wave_info& w = waves.waved[nxt];
    if (w.num == next_num_) n.rise_rate = w.base_y - next_base_y_;
    next_num_ = w.num;
    next_base_y_ = w.base_y;
    n.to_solid = w.wpos >= general::WAVE_ENABLE_WPOS
                     ? 0
                     : (general::WAVE_ENABLE_WPOS - w.wpos) / std::max(waves.speed_now, 1e-6f);
    return n;
}

bool autopilot::short_jump(const general& g, const wave_controler& waves, int cur, int nxt, const next_wave& n,
                           bot_touch& out) {
    const playdata& pd = g.pdata;
    // a short jump lifts the surfer about v² / 2g, a little less for the drag, and tops out
    // after v / g ticks; a young next wave may be solid by then
    const character_parameter& cp = g.ch_param[static_cast<size_t>(std::clamp(g.save1.character, 0, 4))];
    const float reach = JUMP_SHARE * JUMP_SPEED * JUMP_SPEED / (2 * cp.gravity);
    const float apex_ticks = JUMP_SPEED / cp.gravity;
    if (!pd.enable_short_jump || !n.alive || n.to_solid > apex_ticks + SOLID_MARGIN) return false;

    const float cx = pd.ch_pos.x, cy = pd.ch_pos.y;
    const float rise = n.rise_rate * std::min(apex_ticks, std::max(n.to_solid, apex_ticks * 0.5f));
    const float hn = surface_height_at(waves, nxt, cx);
    // the jump must carry the surfer clearly above the next wave where it stands
    if (cooldown_ == 0 && hn > NO_HEIGHT && hn + rise + CLEARANCE - cy < reach) {
        out = flick(g);
        return true;
    }
    // otherwise ride to where the next wave stands least above this one
    float best_gap;
    const float jump_x = best_place(g.PLAYER_LIMITX - EDGE_MARGIN, cx, JUMP_DISTANCE_COST, [&](float x) {
        const float a = surface_height_at(waves, nxt, x), b = surface_height_at(waves, cur, x);
        return a <= NO_HEIGHT || b <= NO_HEIGHT ? NO_HEIGHT : a - b;
    }, best_gap);
    // somewhere within reach: go there; nowhere: take a run-up at a crest instead
    if (best_gap + rise + RIDE_HEIGHT - CLEARANCE >= reach) return false;
    target_x = jump_x;
    out = steer(g, std::clamp((jump_x - cx) / STEER_SPAN, -1.f, 1.f));
    return true;
}

// Riding: run at the take-off place from far enough away to leave the crest fast; past it, or
// stalled on it, turn and take a new run-up. The place: high on this wave, where the next one
// stands least above it.
bot_touch autopilot::run_up(const general& g, const wave_controler& waves, int cur, int nxt, const next_wave& n) {
    const playdata& pd = g.pdata;
    const float cx = pd.ch_pos.x;
    const float limit = g.PLAYER_LIMITX - EDGE_MARGIN;
    const bool next_solid = n.to_solid == 0;
    float best;
    const float crest_x = best_place(limit - RUN_EDGE, cx, DISTANCE_COST, [&](float x) {
        const float hc = surface_height_at(waves, cur, x);
        if (hc <= NO_HEIGHT) return NO_HEIGHT;
        float v = -hc;
        if (next_solid) {
            const float hn = surface_height_at(waves, nxt, x);
            if (hn > NO_HEIGHT) v += NEXT_WEIGHT * (hn - hc);
        }
        return v;
    }, best);
    target_x = crest_x;
    const float dx = crest_x - cx;
    const float speed = std::fabs(pd.ch_spd.x);
    if (run_dir_ == 0) run_dir_ = dx >= 0 ? 1 : -1;
    if (run_dir_ * dx < -PASS_MARGIN || (std::fabs(dx) < PASS_MARGIN && speed < STALL_SPEED)) {
        // passed or stalled: back off the other way for a run-up
        run_dir_ = dx >= 0 ? 1 : -1;
        backing_ = true;
    }
    if (backing_ && (std::fabs(dx) > RUN_UP || std::fabs(cx) > limit - RUN_EDGE / 2)) backing_ = false;
    const int dir = backing_ ? -run_dir_ : run_dir_;
    // never into the edge, where no speed can be had
    if ((dir > 0 && cx > limit - RUN_EDGE / 2) || (dir < 0 && cx < -limit + RUN_EDGE / 2)) {
        backing_ = false;
        run_dir_ = -dir;
        return steer(g, static_cast<float>(-dir) * MAX_ANALOG);
    }
    return steer(g, static_cast<float>(dir) * MAX_ANALOG);
}

bot_touch autopilot::decide(const general& g, const wave_controler* waves) {
    const playdata& pd = g.pdata;
    if (cooldown_ > 0) --cooldown_;
    if (!waves || pd.mode_now != playmode::PLAY1) return lift();
    if (flick_step_ > 0) return flick(g);
    const player_status st = pd.pstatus;
    const bool riding = st == player_status::ONWAVE;
    const bool flying = st == player_status::JUMPUP_EFF_ON || st == player_status::JUMPUP_EFF_OFF ||
                        st == player_status::JUMP_SHORT || st == player_status::AIRDOWN;
    if (!riding && !flying) return lift();

    const int cur = waves->wave_array_number(pd.ride_num);
    if (cur < 0) return lift();
    const int nxt = waves->wave_array_number(pd.ride_num + 1);
    // watched every tick, in the air too, so that the rise is measured between two ticks
    const next_wave n = watch_next_wave(*waves, nxt);

    // in the air the steering is weak and a held finger only gets in the way of the next move
    if (flying) return lift();
    bot_touch out;
    if (short_jump(g, *waves, cur, nxt, n, out)) return out;
    return run_up(g, *waves, cur, nxt, n);
}

}  // namespace kw
