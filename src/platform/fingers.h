// Fingers as the device state the game reads: the desktop's mouse and SDL's touch events, the
// browser's pointer events, in pixels of the game's picture (letterbox bars excluded). Plain C++
// with no device, shared by the window and the page.
#pragma once

#include <array>
#include <cstdint>

#include "platform/device.h"

namespace kw {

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
