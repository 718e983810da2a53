// The keys' names and the press queue.
#include "platform/keypad.h"

namespace kw {

namespace {

// Translates key and pad button names through two small tables scanned in order, and keeps the
// keyboard's held flags beside a queue of changes. Backends pass events in, event drops those that
// change nothing, and take copies the rest out and empties the queue for the next tick.
struct key_name {
    key k;
    const char* code;
};
constexpr key_name KEY_NAMES[] = {
    {key::arrow_left, "ArrowLeft"}, {key::arrow_right, "ArrowRight"}, {key::arrow_up, "ArrowUp"},
    {key::arrow_down, "ArrowDown"}, {key::a, "KeyA"},                 {key::d, "KeyD"},
    {key::w, "KeyW"},               {key::s, "KeyS"},                 {key::space, "Space"},
    {key::enter, "Enter"},          {key::escape, "Escape"},          {key::p, "KeyP"},
    {key::q, "KeyQ"},               {key::r, "KeyR"},                 {key::h, "KeyH"},
    {key::tab, "Tab"},
};

struct button_name {
    uint32_t bit;
    const char* name;
};
constexpr button_name BUTTON_NAMES[] = {
    {PAD_A, "a"},   {PAD_B, "b"},   {PAD_X, "x"},   {PAD_Y, "y"},       {PAD_START, "start"}, {PAD_BACK, "back"},
    {PAD_LB, "lb"}, {PAD_RB, "rb"}, {PAD_UP, "up"}, {PAD_DOWN, "down"}, {PAD_LEFT, "left"},   {PAD_RIGHT, "right"},
};

}  // namespace

key key_from_code(std::string_view code) {
    for (const key_name& n : KEY_NAMES)
        if (code == n.code) return n.k;
    // the keypad's Enter is the same key to the game
    if (code == "NumpadEnter") return key::enter;
    return key::none;
}

const char* code_of(key k) {
    for (const key_name& n : KEY_NAMES)
        if (n.k == k) return n.code;
    return "";
}

uint32_t pad_button_from_name(std::string_view name) {
    for (const button_name& b : BUTTON_NAMES)
        if (name == b.name) return b.bit;
    return 0;
}

void keyboard_state::event(key k, bool down) {
    // Neither none nor count is a real key, and count would index one past the end of held_.
    if (k == key::none || k == key::count) return;
    bool& h = held_[static_cast<int>(k)];
    if (h == down) return;  // a repeat, or a release of a key that was not down
    h = down;
    if (count_ < QUEUE_MAX) queue_[static_cast<size_t>(count_++)] = key_event{k, down};
}

void keyboard_state::release_all() {
    // Starts at 1 to skip none. Going through event clears the flag and queues the release
    // together, as far as the queue has room.
    for (int i = 1; i < KEY_COUNT; ++i)
        if (held_[static_cast<size_t>(i)]) event(static_cast<key>(i), false);
}

int keyboard_state::take(std::array<key_event, QUEUE_MAX>& out) {
    const int n = count_;
    // Only the first n entries of out are written; the rest keep what the caller had there.
    for (int i = 0; i < n; ++i) out[static_cast<size_t>(i)] = queue_[static_cast<size_t>(i)];
    count_ = 0;
    return n;
}

}  // namespace kw
