// Desktop input as the device state the game reads: the mouse as a finger, real fingers from
// SDL's touch events, in pixels of the game's picture (letterbox bars excluded).
#pragma once

#include <array>
#include <cstdint>

#include "platform/device.h"
#include "platform/gl/gl_renderer.h"

namespace kw {

// The largest rectangle of the aspect aspect_w : aspect_h centred in a fb_w x fb_h framebuffer,
// from the bottom-left corner: the game keeps the shape it chose its layout for and a resized
// window shows bars at the sides or at the top and bottom.
gl_viewport fit_viewport(int fb_w, int fb_h, int aspect_w, int aspect_h);

// Fingers by arrival: the first finger down is touches[0] until it lifts.
class finger_tracker {
public:
    static constexpr int64_t MOUSE = -1;

    void down(int64_t id, Vector2 px);
    void move(int64_t id, Vector2 px);
    void up(int64_t id, Vector2 px);
    void cancel_all();  // focus lost: every finger is cancelled

    // Writes this frame's touches (before the frame runs).
    void write(device_state& dev) const;
    // After the frame: lifted fingers go, the others become stationary.
    void settle();
    int count() const { return count_; }

private:
    struct finger {
        int64_t id = 0;
        Vector2 pos{};
        touch_phase phase = touch_phase::began;
        bool lift_after = false;  // went down and up within one frame: reported down first
        int number = 0;           // the finger number the game sees, kept while it is down
    };
    int find(int64_t id) const;
    int free_number() const;
    std::array<finger, device_state::MAX_TOUCHES> f_{};
    int count_ = 0;
};

}  // namespace kw
