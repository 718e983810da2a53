// The headless backend: no window, no sound output. It feeds the device state from a script
// (one finger, in world units, converted to pixels through the root camera as a real finger
// arrives) and lets the audio system move its own play cursors.
#pragma once

#include "platform/runtime.h"

namespace kw {

class headless_finger {
public:
    // Sets the finger for the next tick: a new phase and position, or (when called with no
    // event) the same finger held still, or lifted after it ended or was cancelled.
    void set(touch_phase phase, Vector2 world);
    void hold();
    // Writes the finger into the device's touch list.
    void apply(runtime& rt) const;
    bool down() const { return down_; }

private:
    bool down_ = false;
    Vector2 world_{};
    touch_phase phase_ = touch_phase::stationary;
};

// Makes a runtime headless: the audio system advances its own cursors since nothing mixes.
void make_headless(runtime& rt);

}  // namespace kw
