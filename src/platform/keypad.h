// Keys and gamepads as the device reports them: the keys the game knows by their browser names
// (KeyboardEvent.code), each press and release queued in order until the game's tick takes them,
// so that a key pressed and let go within one frame is still one press; one gamepad's whole state;
// and the short rumbles the game asks of the pad. Backends fill it in; the game only reads it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace kw {

// The keys the game reads. Every other key is none and never reaches the game.
enum class key : uint8_t {
    none,
    arrow_left,
    arrow_right,
    arrow_up,
    arrow_down,
    a,
    d,
    w,
    s,
    space,
    enter,
    escape,
    p,
    q,
    r,
    h,
    tab,
    count,
};
inline constexpr int KEY_COUNT = static_cast<int>(key::count);

// "ArrowLeft", "KeyA", "Space", "Enter", "Escape", "Tab" ...: the browser's code names. Others: none.
key key_from_code(std::string_view code);
// The code name of a key ("" for none).
const char* code_of(key k);

struct key_event {
    key k = key::none;
    bool down = false;
};

class keyboard_state {
public:
    static constexpr int QUEUE_MAX = 32;  // presses and releases kept between two ticks

    // A key went down (or up). A down for a key that is already down is the system's key
    // repeat and is dropped, as is a key the game does not know; an up for a key that is not
    // down is dropped too. A full queue drops the newest event from the queue (a press lost,
    // never a crash); held() follows every event.
    void event(key k, bool down);
    // Every held key is let go (the window lost focus): a release is queued for each.
    void release_all();
    bool held(key k) const { return k != key::none && held_[static_cast<int>(k)]; }

    // The events since the last take, oldest first; the queue is empty afterwards.
    int take(std::array<key_event, QUEUE_MAX>& out);
    int queued() const { return count_; }
    // The queued events, oldest first, left in the queue.
    const key_event* peek() const { return queue_.data(); }

private:
    std::array<bool, KEY_COUNT> held_{};
    std::array<key_event, QUEUE_MAX> queue_{};
    int count_ = 0;
};

// The standard gamepad's buttons (the Gamepad API's standard mapping; SDL's GameController).
enum pad_button : uint32_t {
    PAD_A = 1u << 0,
    PAD_B = 1u << 1,
    PAD_X = 1u << 2,
    PAD_Y = 1u << 3,
    PAD_START = 1u << 4,
    PAD_BACK = 1u << 5,
    PAD_LB = 1u << 6,
    PAD_RB = 1u << 7,
    PAD_UP = 1u << 8,
    PAD_DOWN = 1u << 9,
    PAD_LEFT = 1u << 10,
    PAD_RIGHT = 1u << 11,
};
// "a", "b", "x", "y", "start", "back", "lb", "rb", "up", "down", "left", "right"; 0 for others.
uint32_t pad_button_from_name(std::string_view name);

// One gamepad: the first one plugged in. Sticks in [-1, 1], x to the right, y downward as pads
// report it (-1 is the stick pushed away from the player).
struct pad_state {
    bool connected = false;
    float lx = 0, ly = 0;
    uint32_t buttons = 0;  // pad_button bits held now
};

// A short rumble the game asks of the pad (and in the browser of the phone): strength in [0, 1],
// length in milliseconds. `serial` grows with every request; a frontend carries out each new one.
struct rumble_request {
    uint32_t serial = 0;
    float strength = 0;
    int ms = 0;
    void ask(float s, int length_ms) {
        strength = s;
        ms = length_ms;
        ++serial;
    }
};

}  // namespace kw
