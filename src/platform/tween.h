// Tweens: a transform's position, scale or rotation, or a colour's alpha, animated to a target
// over a duration with a standard ease, an optional delay and loops.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/object.h"

namespace kw {

enum class ease {
    linear,
    in_sine, out_sine, in_out_sine,
    in_quad, out_quad, in_out_quad,
    in_cubic, out_cubic, in_out_cubic,
    in_quart, out_quart, in_out_quart,
    in_quint, out_quint, in_out_quint,
    in_expo, out_expo, in_out_expo,
    in_circ, out_circ, in_out_circ,
    in_back, out_back, in_out_back,
    in_elastic, out_elastic, in_out_elastic,
    in_bounce, out_bounce, in_out_bounce,
};

// The eased fraction for t in [0, 1].
float ease_value(ease e, float t);

enum class tween_property { local_position, local_scale, local_rotation, alpha };
enum class loop_kind { restart, yoyo };

struct tween_def {
    obj_ref target;
    tween_property property = tween_property::local_position;
    Vector3 to{};          // alpha uses to.x
    float duration = 1;    // seconds
    ease curve = ease::out_quad;
    float delay = 0;       // seconds
    int loops = 0;         // extra plays after the first; -1 repeats for ever
    loop_kind looping = loop_kind::restart;
    bool use_unscaled_time = false;  // runs while the global time scale is 0
};

using tween_id = uint32_t;

class tween_manager {
public:
    tween_id start(const tween_def& d);
    // Jumps the tween to its final value and removes it.
    void complete(tween_id id);
    void kill(tween_id id);
    void complete_all(obj_ref target);
    void kill_all(obj_ref target);
    bool running(tween_id id) const;
    void update(float scaled_dt, float unscaled_dt);
    size_t count() const { return live_.size(); }

private:
    struct live_tween {
        tween_id id;
        tween_def def;
        Vector3 from{};
        bool started = false;
        float elapsed = 0;  // time spent past the delay, in this play
        int plays_done = 0;
        bool backwards = false;
    };
    static Vector3 read(const game_object& g, tween_property p);
    static void write(game_object& g, tween_property p, Vector3 v);
    void apply(live_tween& t, float frac);
    std::vector<live_tween> live_;
    tween_id next_ = 1;
};

}  // namespace kw
