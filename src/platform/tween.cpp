// Tween stepping and the standard easing curves (after Robert Penner's equations).
#include "platform/tween.h"

#include <algorithm>
#include <cmath>

namespace kw {

namespace {
// Moves properties of game objects from a start value to a target by easing elapsed time. A
// started tween joins one shared list, and each update works off its delay, captures the start
// value, advances its time, eases the fraction and writes the blended value to the object.
// Completing a tween jumps to the value its last play would end on, while killing it leaves the
// property as last written. The start value is captured late, so whatever changes the property
// during the delay is respected.
constexpr float PI = 3.14159265f;

// Four arcs of one parabola, each shifted along t and raised so that neighbours meet at 1. At t =
// 1 the last arc gives 7.5625 * (0.125 / 2.75)^2 + 0.984375 = 0.015625 + 0.984375 = 1.
float bounce_out(float t) {
    const float n1 = 7.5625f, d1 = 2.75f;
    if (t < 1 / d1) return n1 * t * t;
    if (t < 2 / d1) { t -= 1.5f / d1; return n1 * t * t + 0.75f; }
    if (t < 2.5f / d1) { t -= 2.25f / d1; return n1 * t * t + 0.9375f; }
    t -= 2.625f / d1;
    return n1 * t * t + 0.984375f;
}
}  // namespace

float ease_value(ease e, float t) {
    // Time is clamped but the result is not: the back and elastic curves leave the range 0 to 1 on
    // purpose, so callers must accept overshoot.
    t = std::clamp(t, 0.f, 1.f);
    // c3 is c1 + 1 so that in_back, c3 * t^3 - c1 * t^2, comes to 1 at t = 1.
    const float c1 = 1.70158f, c2 = c1 * 1.525f, c3 = c1 + 1, c4 = 2 * PI / 3, c5 = 2 * PI / 4.5f;
    switch (e) {
        case ease::linear: return t;
        case ease::in_sine: return 1 - std::cos(t * PI / 2);
        case ease::out_sine: return std::sin(t * PI / 2);
        case ease::in_out_sine: return -(std::cos(PI * t) - 1) / 2;
        case ease::in_quad: return t * t;
        case ease::out_quad: return 1 - (1 - t) * (1 - t);
        case ease::in_out_quad: return t < 0.5f ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2.f) / 2;
        case ease::in_cubic: return t * t * t;
        case ease::out_cubic: return 1 - std::pow(1 - t, 3.f);
        case ease::in_out_cubic: return t < 0.5f ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3.f) / 2;
        case ease::in_quart: return t * t * t * t;
        case ease::out_quart: return 1 - std::pow(1 - t, 4.f);
        case ease::in_out_quart: return t < 0.5f ? 8 * t * t * t * t : 1 - std::pow(-2 * t + 2, 4.f) / 2;
        case ease::in_quint: return t * t * t * t * t;
        case ease::out_quint: return 1 - std::pow(1 - t, 5.f);
        case ease::in_out_quint: return t < 0.5f ? 16 * t * t * t * t * t : 1 - std::pow(-2 * t + 2, 5.f) / 2;
        // The power alone would give 2^-10, about 0.001, at t = 0; the exact test makes the curve
        // start at 0. The other expo and elastic cases pin their ends in the same way.
        case ease::in_expo: return t == 0 ? 0 : std::pow(2.f, 10 * t - 10);
        case ease::out_expo: return t == 1 ? 1 : 1 - std::pow(2.f, -10 * t);
        case ease::in_out_expo:
            if (t == 0 || t == 1) return t;
            return t < 0.5f ? std::pow(2.f, 20 * t - 10) / 2 : (2 - std::pow(2.f, -20 * t + 10)) / 2;
        case ease::in_circ: return 1 - std::sqrt(1 - t * t);
        case ease::out_circ: return std::sqrt(1 - (t - 1) * (t - 1));
        case ease::in_out_circ:
            return t < 0.5f ? (1 - std::sqrt(1 - 4 * t * t)) / 2 : (std::sqrt(1 - std::pow(-2 * t + 2, 2.f)) + 1) / 2;
        case ease::in_back: return c3 * t * t * t - c1 * t * t;
        case ease::out_back: return 1 + c3 * std::pow(t - 1, 3.f) + c1 * std::pow(t - 1, 2.f);
        case ease::in_out_back:
            return t < 0.5f ? (std::pow(2 * t, 2.f) * ((c2 + 1) * 2 * t - c2)) / 2
                            : (std::pow(2 * t - 2, 2.f) * ((c2 + 1) * (t * 2 - 2) + c2) + 2) / 2;
        case ease::in_elastic:
            if (t == 0 || t == 1) return t;
            return -std::pow(2.f, 10 * t - 10) * std::sin((t * 10 - 10.75f) * c4);
        case ease::out_elastic:
            if (t == 0 || t == 1) return t;
            return std::pow(2.f, -10 * t) * std::sin((t * 10 - 0.75f) * c4) + 1;
        case ease::in_out_elastic:
            if (t == 0 || t == 1) return t;
            return t < 0.5f ? -(std::pow(2.f, 20 * t - 10) * std::sin((20 * t - 11.125f) * c5)) / 2
                            : (std::pow(2.f, -20 * t + 10) * std::sin((20 * t - 11.125f) * c5)) / 2 + 1;
        // The in form is the out form turned round in both time and value; the in-out form joins
        // two half-size copies at t = 0.5.
        case ease::in_bounce: return 1 - bounce_out(1 - t);
        case ease::out_bounce: return bounce_out(t);
        case ease::in_out_bounce: return t < 0.5f ? (1 - bounce_out(1 - 2 * t)) / 2 : (1 + bounce_out(2 * t - 1)) / 2;
    }
    return t;
}

Vector3 tween_manager::read(const game_object& g, tween_property p) {
    switch (p) {
        case tween_property::local_position: return g.local_position;
        case tween_property::local_scale: return g.local_scale;
        case tween_property::local_rotation: return g.local_rotation;
        // Alpha travels in x with y and z at zero. The order renderer, image, skeleton must match
        // write(), or a tween would start from one component's alpha and change another's.
        case tween_property::alpha:
            if (g.renderer.enabled) return {g.renderer.color.a, 0, 0};
            if (g.image.enabled) return {g.image.color.a, 0, 0};
            if (g.skeleton) return {g.skeleton->tint.a, 0, 0};
            return {};
    }
    return {};
}

void tween_manager::write(game_object& g, tween_property p, Vector3 v) {
    switch (p) {
        case tween_property::local_position: g.local_position = v; break;
        case tween_property::local_scale: g.local_scale = v; break;
        case tween_property::local_rotation: g.local_rotation = v; break;
        case tween_property::alpha:
            if (g.renderer.enabled) g.renderer.color.a = v.x;
            else if (g.image.enabled) g.image.color.a = v.x;
            else if (g.skeleton) g.skeleton->tint.a = v.x;
            break;
    }
}

// Nothing is read from or written to the target here. Ids count up from 1, so a tween keeps its id
// while others leave the list and its index shifts.
tween_id tween_manager::start(const tween_def& d) {
    live_tween t;
    t.id = next_++;
    t.def = d;
    live_.push_back(t);
    return t.id;
}

void tween_manager::apply(live_tween& t, float frac) {
    game_object* g = t.def.target.get();
    if (!g) return;
    // A backwards play mirrors time before easing, so it retraces the forward curve. With out_quad
    // at frac 0.25, forwards gives 0.4375, while backwards eases 0.75 and gives 0.9375, still near
    // the target.
    float k = ease_value(t.def.curve, t.backwards ? 1 - frac : frac);
    write(*g, t.def.property, t.from + (t.def.to - t.from) * k);
}

void tween_manager::complete(tween_id id) {
    for (size_t i = 0; i < live_.size(); ++i)
        if (live_[i].id == id) {
            live_tween& t = live_[i];
            if (game_object* g = t.def.target.get()) {
                // A tween still in its delay has no captured start value, and a yoyo that ends on
                // `from` would otherwise write zeros.
                if (!t.started) t.from = read(*g, t.def.property);
                // The final value is the end of the last play. def.loops counts the plays still to
                // come and each yoyo play turns round, so the last one runs backwards when the
                // current direction flips an odd number of times more. Endless loops end on `to`.
                bool back = false;
                // With one extra play left while running forwards, the last play runs backwards
                // and the result is `from`; with two left it is `to`.
                if (t.def.looping == loop_kind::yoyo && t.def.loops >= 0)
                    back = t.backwards != (t.def.loops % 2 == 1);
                write(*g, t.def.property, back ? t.from : t.def.to);
            }
            live_.erase(live_.begin() + static_cast<long>(i));
            return;
        }
}

// The property keeps its current value, unlike in complete(). An unknown id changes nothing.
void tween_manager::kill(tween_id id) {
    live_.erase(std::remove_if(live_.begin(), live_.end(), [&](const live_tween& t) { return t.id == id; }), live_.end());
}

void tween_manager::complete_all(obj_ref target) {
    // Runs from the back because complete() erases the entry at i, which shifts only the entries
    // already visited.
    for (size_t i = live_.size(); i-- > 0;)
        if (i < live_.size() && live_[i].def.target == target) complete(live_[i].id);
}

void tween_manager::kill_all(obj_ref target) {
    live_.erase(std::remove_if(live_.begin(), live_.end(), [&](const live_tween& t) { return t.def.target == target; }),
                live_.end());
}

bool tween_manager::running(tween_id id) const {
    for (auto& t : live_)
        if (t.id == id) return true;
    return false;
}

void tween_manager::update(float scaled_dt, float unscaled_dt) {
    for (size_t i = 0; i < live_.size();) {
        live_tween& t = live_[i];
        game_object* g = t.def.target.get();
        if (!g) {
            // Erasing moves the next tween into slot i, so the index stays put here and in the
            // finished case below.
            live_.erase(live_.begin() + static_cast<long>(i));
            continue;
        }
        float dt = t.def.use_unscaled_time ? unscaled_dt : scaled_dt;
        if (t.def.delay > 0) {
            // The delay takes only what it needs of the step and the rest goes to the play: a
            // delay of 0.3 with a step of 0.5 leaves 0.2 of movement in this update.
            float used = std::min(t.def.delay, dt);
            t.def.delay -= used;
            dt -= used;
            if (t.def.delay > 0) {
                ++i;
                continue;
            }
        }
        if (!t.started) {
            // Captured once for the tween's whole life; restarted and yoyo plays reuse it rather
            // than reading the property again.
            t.from = read(*g, t.def.property);
            t.started = true;
        }
        t.elapsed += dt;
        bool done = false;
        // One long step can finish several plays. With duration 1, elapsed 2.5 and loops 3, two
        // plays end here, leaving elapsed 0.5 and loops 1.
        while (t.def.duration <= 0 || t.elapsed >= t.def.duration) {
            float carry = t.def.duration > 0 ? t.elapsed - t.def.duration : 0;
            apply(t, 1);
            if (t.def.loops == 0) {
                done = true;
                break;
            }
            // A negative count is left alone, which is what makes the tween endless.
            if (t.def.loops > 0) --t.def.loops;
            ++t.plays_done;
            t.elapsed = carry;
            if (t.def.looping == loop_kind::yoyo) t.backwards = !t.backwards;
            // Without time to use up, the loop condition would stay true, and an endless tween
            // would never leave it; so such a tween finishes at most one play per update.
            if (t.def.duration <= 0) break;
        }
        if (done) {
            live_.erase(live_.begin() + static_cast<long>(i));
            continue;
        }
        apply(t, t.def.duration > 0 ? t.elapsed / t.def.duration : 1);
        ++i;
    }
}

}  // namespace kw
