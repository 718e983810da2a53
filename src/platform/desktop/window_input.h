// The window's events as the game's input: the mouse as a finger and real fingers from SDL's
// touch events into the finger list, in pixels of the game's picture (letterbox bars excluded);
// the keyboard's presses into the device's key queue (Escape is a key like the others: a press,
// never a held state; only Android's back key is the back key); the first game controller, plugged
// in or out at any time, as the device's pad, with its rumble; focus, minimising and closing as the
// background. Also what the system says of its screen and its language.
#pragma once

#include <functional>
#include <string>

#include "platform/device.h"
#include "platform/fingers.h"
#include "platform/gl/gl_renderer.h"

namespace kw {

class gl_window;

// The game's key for an SDL scancode (the key's place on the keyboard, as the browser's
// KeyboardEvent.code names it): none for a key the game does not read.
key key_of_scancode(int scancode);

class window_input {
public:
    explicit window_input(gl_window& win) : win_(win) {}

    // Where the game's picture lies in the drawable, for the mapping of window points to it.
    void set_picture(int fb_w, int fb_h, const gl_viewport& vp) {
        fb_w_ = fb_w;
        fb_h_ = fb_h;
        vp_ = vp;
    }
    // Handles every waiting event, waiting up to wait_ms for the first when wait_ms > 0.
    // background(true) when the window loses focus, is minimised or hidden, or is closed;
    // background(false) when it is back with focus. Answers false once the window was closed.
    bool pump(int wait_ms, finger_tracker& fingers, device_state& dev, const std::function<void(bool)>& background);

    // The window's pixels may be gone (uncovered, resized, shown again): the picture must be
    // drawn again even if it did not change. Set by pump(); the frame loop clears it.
    bool exposed = false;

    // Carries out the rumble the game asked since the last call, where the pad has one.
    void rumble(const device_state& dev);
    ~window_input();

private:
    Vector2 to_picture(float wx, float wy) const;
    void open_pad();
    void read_pad(device_state& dev) const;
    void* pad_ = nullptr;   // the SDL_GameController in use
    int pad_id_ = -1;       // its joystick instance id
    uint32_t rumbled_ = 0;  // the last rumble request carried out
    gl_window& win_;
    int fb_w_ = 1, fb_h_ = 1;
    gl_viewport vp_;
};

// Starts SDL's video and events for a window on a display, fingers coming as fingers and not as a
// mouse too. Without a display (none to connect to, or only SDL's offscreen or dummy driver)
// answers false with one line: "no display: ..." or "no display to open a window on".
bool open_display(std::string& err);
void close_display();

// The system's first preferred language as a code ("en-GB"), "en" when it names none.
std::string preferred_language();

// The usable area of the first display in screen points (a guess of 1280 x 800 without one).
void usable_display_area(int& w, int& h);

}  // namespace kw
