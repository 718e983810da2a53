// Keys and the gamepad as the game's input, beside the finger: once per root tick, after the
// touch reader, the keys' presses and the pad's state become what a finger would have done on the
// screen shown. In a run a held arrow is a finger held at full steering, reached over RAMP_TICKS
// ticks (a tap is a small nudge), letting go is a still finger lifted; up is the upward flick,
// down the downward one; Escape or P pauses and resumes, Q on the pause panel quits. On the title
// left and right turn the carousel a page, Enter or Space presses the focused button, H opens the
// how-to pages and Escape closes them (or asks "quit?" where the game can quit). The pad's stick
// steers with its own value. Every screen's buttons can be reached in reading order; the focused
// one wears the ink ring until a finger touches the screen.
// Units: world units of the 640-wide design, ticks of 1/60 s.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/keypad.h"
#include "platform/object.h"
#include "platform/types.h"

namespace kw {

struct runtime;
class general;
class sound;
class title;
class prefs_store;

class key_controls : public component {
public:
    explicit key_controls(runtime& rt);

    // prefs: the player's preferences (vibration turns the rumble off); may be null
    void setup(general& g, sound& s, const prefs_store* prefs);

    // One root tick: the keys queued since the last tick, the pad, then the focus ring.
    void tick();

    // The focused button's handler while the ring is shown; empty otherwise.
    std::string focus_handler() const;
    // The focused button while the ring is shown (an empty handle otherwise), and its argument.
    obj_ref focused() const { return ring_shown_ ? focus_ : obj_ref{}; }
    bool quit_panel_open() const { return quit_open_; }

    static constexpr int RAMP_TICKS = 6;         // ticks from no steering to full on a held key
    static constexpr float STICK_DEAD = 0.15f;   // the stick's dead zone, either way
    static constexpr float STICK_MENU = 0.5f;    // the stick past this moves a menu's focus once
    static constexpr int FLICK_TICKS = 10;       // as the finger's flick
    static constexpr float ROW = 40;             // buttons within this height read as one row
    static constexpr int BUTTONS_MAX = 48;       // buttons the focus orders on one screen
    static constexpr float RUMBLE_LANDING = 0.35f;  // strength of a landing's rumble
    static constexpr float RUMBLE_HIT = 0.8f;       // strength of a hit's rumble
    static constexpr int RUMBLE_LANDING_MS = 60;
    static constexpr int RUMBLE_HIT_MS = 160;

    runtime& rt;

private:
    // What a key or a pad button means on the screen shown.
    enum class action { left, right, up, down, confirm, jump_or_confirm, back, pause, quit, howto, next, retry, page_left, page_right };
    struct focus_entry {
        obj_ref button;
        Vector2 centre;
        Vector2 size;
    };

    void act(action a);
    void steer(const std::array<key_event, keyboard_state::QUEUE_MAX>& ev, int n);
    void pad_presses();
    void rumble_watch();
    bool rumble_wanted() const;
    void flick(bool up);
    bool in_run_playing() const;
    title* shown_title() const;

    // the focus (focus.cpp)
    int list_buttons(std::array<focus_entry, BUTTONS_MAX>& out) const;
    bool focusable(obj_ref b) const;
    obj_ref default_focus() const;
    void focus_step(int dir);
    void confirm();
    void show_ring();
    void place_ring();
    // Presses the handler of the button that carries it, when a finger could tap it now.
    bool press_shown(const char* handler);
    obj_ref shown_button(const char* handler) const;

    // the quit panel (quit_panel.cpp)
    void open_quit_panel();
    void close_quit_panel();
    void make_overlay();

    general* general1 = nullptr;
    sound* sound1 = nullptr;
    const prefs_store* prefs1 = nullptr;

    // steering
    int ramp_ = 0;        // ticks the steering keys have been held in one direction
    int ramp_dir_ = 0;
    bool steering_ = false;  // the keys or the stick steered last tick
    // the pad as it was at the last tick
    pad_state pad_last_{};
    int stick_menu_x_ = 0, stick_menu_y_ = 0;
    int pending_page_ = 0;  // a carousel page asked while the carousel was still turning
    // the sounds heard so far, for the rumble
    uint32_t heard_landings_ = 0, heard_hits_ = 0;
    bool heard_set_ = false;
    bool used_ = false;  // a key or the pad has been used: the overlay exists

    // the focus and its ring
    obj_ref focus_;
    bool ring_shown_ = false;
    obj_ref overlay_;  // the canvas of the ring and the quit panel, above every scene's
    obj_ref ring_;
    obj_ref quit_panel_;
    bool quit_open_ = false;
};

}  // namespace kw
