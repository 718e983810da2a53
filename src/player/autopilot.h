// The autopilot: plays a run like a competent beginner with one virtual finger. Once per tick,
// before the touch reader, it looks at what the screen shows (the surfer, the waves) and says
// where its finger is; the game reads that finger like any other, so the surfer is only ever
// moved by the controls. Riding, it takes run-ups at a crest of its wave, high and where the next
// wave stands least above it, to be thrown off; where the stage allows short jumps it rides to
// where the next wave is (or is about to be) within a jump's reach and flicks up. In the air and
// once the run is over it lets go.
#pragma once

#include "platform/device.h"
#include "platform/types.h"

namespace kw {

class general;
class wave_controler;

// The finger for one tick: lifted (down false), or down at a place in world units with its phase.
struct bot_touch {
    bool down = false;
    touch_phase phase = touch_phase::stationary;
    Vector2 world{};
};

class autopilot {
public:
    // waves is the play scene's wave field, or nullptr outside a run.
    bot_touch decide(const general& g, const wave_controler* waves);

    // Tuning, in world units and ticks.
    static constexpr float FINGER_Y = -150;       // clear of every button of the play scene
    static constexpr float FLICK_RISE = 44;       // an upward flick: more than 32 within four ticks
    static constexpr int FLICK_COOLDOWN = 40;     // ticks between two flicks
    static constexpr float SAMPLE_STEP = 16;      // spacing of the places it compares
    static constexpr float EDGE_MARGIN = 24;      // it keeps this far inside the side limits

    // what it decided last, for tests and the trace
    float target_x = 0;
    float want_analog = 0;
    int flicks = 0;

private:
    // What it sees of the next wave: live, how fast it rises (units per tick) and in how many
    // ticks it can be landed on (0: already).
    struct next_wave {
        bool alive = false;
        float rise_rate = 0;
        float to_solid = 1e9f;
    };
    next_wave watch_next_wave(const wave_controler& waves, int nxt);
    // Where short jumps are allowed: a flick up when the next wave is within reach, or the ride
    // to where it soon will be; false to take a run-up instead.
    bool short_jump(const general& g, const wave_controler& waves, int cur, int nxt, const next_wave& n,
                    bot_touch& out);
    bot_touch run_up(const general& g, const wave_controler& waves, int cur, int nxt, const next_wave& n);

    bot_touch lift();
    bot_touch steer(const general& g, float analog);
    bot_touch flick(const general& g);

    bool down_ = false;
    Vector2 finger_{};
    float origin_x_ = 0;   // where the current touch went down, as the touch reader will see it
    int side_ = 0;         // sign of the steering of the current touch
    int flick_step_ = 0;   // 0 none; 1 went down; 2 swept up
    int cooldown_ = 0;
    int run_dir_ = 0;      // side of the run at the take-off place
    bool backing_ = false; // riding away for a run-up
    int next_num_ = -1;    // the next wave as last seen, to see how fast it rises
    float next_base_y_ = 0;
};

// Height of a wave's riding surface over x: the highest segment that spans x, or -100000 when
// none does. Surfaces run left to right but may lean over themselves near a crest.
float surface_height_at(const wave_controler& waves, int slot, float x);

}  // namespace kw
