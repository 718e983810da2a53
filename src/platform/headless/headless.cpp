// The headless backend's finger and set-up.
#include "platform/headless/headless.h"

namespace kw {

// Holds one scripted finger in world units and turns it into a device touch in pixels; a tick
// calls set or hold, then apply.
void headless_finger::set(touch_phase phase, Vector2 world) {
    phase_ = phase;
    world_ = world;
    down_ = true;
}

void headless_finger::hold() {
    if (!down_) return;
    // An ended or cancelled finger is lifted only here, one hold later, so apply can still report
    // its last phase.
    if (phase_ == touch_phase::ended || phase_ == touch_phase::canceled) down_ = false;
    else phase_ = touch_phase::stationary;
}

void headless_finger::apply(runtime& rt) const {
    device_state& d = rt.device;
    if (!down_) {
        d.touch_count = 0;
        return;
    }
    d.touch_count = 1;
    d.touches[0].finger = 0;
    d.touches[0].phase = phase_;
    d.touches[0].position = rt.main_camera.world_to_screen(world_, d.screen_width, d.screen_height);
}

void make_headless(runtime& rt) {
    rt.audio.advance_cursors = true;
    rt.audio.synthesize = false;  // nothing is heard: no clips are rendered
}

}  // namespace kw
