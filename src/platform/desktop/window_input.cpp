// SDL's events to the finger list, the back key and the background.
#include "platform/desktop/window_input.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>

#include "platform/desktop/gl_window.h"

namespace kw {

// Translates SDL's event queue into the finger list, the key queue, the pad state and the
// background callback, and starts and stops SDL for a window on a display. pump() empties the
// queue first and then samples the pad once, so sticks and buttons are read as current levels
// rather than from events. Pointer positions are mapped with the sizes last given to
// set_picture(), which must therefore be called again whenever the drawable or the viewport
// changes. The controller handle is shared by pump(), read_pad() and rumble(), and may be null at
// any time.
Vector2 window_input::to_picture(float wx, float wy) const {
    int ww, wh;
    win_.window_size(ww, wh);
    // Window points to drawable pixels; a window of zero size falls back to a scale of 1 instead
    // of dividing by zero.
    float kx = ww > 0 ? float(fb_w_) / float(ww) : 1, ky = wh > 0 ? float(fb_h_) / float(wh) : 1;
    // The viewport counts from the bottom but window y runs down, so the bar above the picture is
    // what remains over it. With a 540 x 1000 window, a 1080 x 2000 drawable and a 1080 x 1920
    // picture at y = 40, top is 40 and the point (270, 500) becomes (540, 960), the picture's
    // centre.
    float top = float(fb_h_ - (vp_.y + vp_.h));
    return Vector2{wx * kx - float(vp_.x), wy * ky - top};
}

bool window_input::pump(int wait_ms, finger_tracker& fingers, device_state& dev,
                        const std::function<void(bool)>& background) {
    SDL_Event e;
    // Only the first event is waited for. A timeout skips the loop, but the pad is still read and
    // the answer is true.
    bool got = wait_ms > 0 ? SDL_WaitEventTimeout(&e, wait_ms) != 0 : SDL_PollEvent(&e) != 0;
    while (got) {
        switch (e.type) {
            case SDL_QUIT:
                background(true);  // the save is written as the app goes away
                // Events still queued behind the quit are left unhandled, and the pad is not read.
                return false;
            case SDL_KEYDOWN:
            // Android's back key is stored as a held level, while other keys enter the queue as
            // presses and releases with auto-repeat dropped.
            case SDL_KEYUP:
                // Escape was the back key here once, read as held: a quick tap did nothing and a
                // held one quit mid-run. Now it is a press in the key queue, as every key is.
                if (e.key.keysym.sym == SDLK_AC_BACK) dev.back_key = e.type == SDL_KEYDOWN;
                else if (e.key.repeat == 0) dev.keys.event(key_of_scancode(e.key.keysym.scancode), e.type == SDL_KEYDOWN);
                break;
            case SDL_CONTROLLERDEVICEADDED:
                // SDL also sends this event for controllers already plugged in at start. While one
                // is in use, further ones are ignored.
                if (!pad_) open_pad();
                break;
            case SDL_CONTROLLERDEVICEREMOVED:
                // Here `which` is an instance id, comparable with pad_id_; in the added event it
                // is a device index.
                if (pad_ && e.cdevice.which == pad_id_) {
                    SDL_GameControllerClose(static_cast<SDL_GameController*>(pad_));
                    // Cleared before looking for another, because open_pad() leaves pad_ as it is
                    // when it finds none.
                    pad_ = nullptr;
                    pad_id_ = -1;
                    open_pad();  // another one still plugged in takes over
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
                // SDL marks mouse events it makes from touches with SDL_TOUCH_MOUSEID; taking them
                // too would count one finger twice.
                if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
                    fingers.down(finger_tracker::MOUSE, to_picture(float(e.button.x), float(e.button.y)));
                break;
            // Motion is passed on with no button held as well, so move() also receives an id that
            // is not down.
            case SDL_MOUSEMOTION:
                if (e.motion.which != SDL_TOUCH_MOUSEID)
                    fingers.move(finger_tracker::MOUSE, to_picture(float(e.motion.x), float(e.motion.y)));
                break;
            case SDL_MOUSEBUTTONUP:
                if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
                    fingers.up(finger_tracker::MOUSE, to_picture(float(e.button.x), float(e.button.y)));
                break;
            case SDL_FINGERDOWN:
            case SDL_FINGERMOTION:
            case SDL_FINGERUP: {
                int ww, wh;
                win_.window_size(ww, wh);
                // SDL gives finger positions as fractions of the window, so they become window
                // points first and then take the same mapping as the mouse.
                Vector2 p = to_picture(e.tfinger.x * float(ww), e.tfinger.y * float(wh));
                // Clearing the top bit keeps the id non-negative, so no real finger can collide
                // with MOUSE, which is -1.
                int64_t id = int64_t(e.tfinger.fingerId & 0x7fffffffffffffffLL);
                if (e.type == SDL_FINGERDOWN) fingers.down(id, p);
                else if (e.type == SDL_FINGERMOTION) fingers.move(id, p);
                else fingers.up(id, p);
                break;
            }
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_EXPOSED:
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                        exposed = true;
                        break;
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                    case SDL_WINDOWEVENT_MINIMIZED:
                    case SDL_WINDOWEVENT_HIDDEN:
                        // A key let go while another window has the focus may not be reported
                        // here, so held keys are released now. Losing focus and being minimised
                        // can both arrive, so background(true) may come twice in a row.
                        dev.keys.release_all();
                        background(true);
                        break;
                    case SDL_WINDOWEVENT_FOCUS_GAINED:
                    case SDL_WINDOWEVENT_RESTORED:
                    case SDL_WINDOWEVENT_SHOWN:
                        exposed = true;
                        // A window can be shown or restored without getting the keyboard focus;
                        // the game then stays in the background until the focus arrives.
                        if (SDL_GetWindowFlags(win_.window()) & SDL_WINDOW_INPUT_FOCUS) background(false);
                        break;
                    default: break;
                }
                break;
            default: break;
        }
        got = SDL_PollEvent(&e) != 0;
    }
    read_pad(dev);
    return true;
}

// Must run before close_display(): SDL_Quit closes open controllers itself, and the handle would
// then be stale.
window_input::~window_input() {
    if (pad_) SDL_GameControllerClose(static_cast<SDL_GameController*>(pad_));
}

void window_input::open_pad() {
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) return;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        if (!SDL_IsGameController(i)) continue;
        SDL_GameController* c = SDL_GameControllerOpen(i);
        if (!c) continue;
        pad_ = c;
        // The index i can shift as devices come and go; the instance id stays with this controller
        // and identifies it on removal.
        pad_id_ = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
        return;
    }
}

void window_input::read_pad(device_state& dev) const {
    auto* c = static_cast<SDL_GameController*>(pad_);
    if (!c || !SDL_GameControllerGetAttached(c)) {
        // Resetting the whole state lets go of buttons and sticks that were held when the pad went
        // away.
        dev.pad = pad_state{};
        return;
    }
    auto axis = [&](SDL_GameControllerAxis a) {
        // SDL's axes run from -32768 to 32767, so the lowest value divides to just under -1 and is
        // clamped.
        return std::clamp(static_cast<float>(SDL_GameControllerGetAxis(c, a)) / 32767.f, -1.f, 1.f);
    };
    pad_state p;
    p.connected = true;
    p.lx = axis(SDL_CONTROLLER_AXIS_LEFTX);
    p.ly = axis(SDL_CONTROLLER_AXIS_LEFTY);
    const struct {
        SDL_GameControllerButton b;
        uint32_t bit;
    } buttons[] = {
        {SDL_CONTROLLER_BUTTON_A, PAD_A},
        {SDL_CONTROLLER_BUTTON_B, PAD_B},
        {SDL_CONTROLLER_BUTTON_X, PAD_X},
        {SDL_CONTROLLER_BUTTON_Y, PAD_Y},
        {SDL_CONTROLLER_BUTTON_START, PAD_START},
        {SDL_CONTROLLER_BUTTON_BACK, PAD_BACK},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PAD_LB},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PAD_RB},
        {SDL_CONTROLLER_BUTTON_DPAD_UP, PAD_UP},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PAD_DOWN},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PAD_LEFT},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PAD_RIGHT},
    };
    for (const auto& b : buttons)
        if (SDL_GameControllerGetButton(c, b.b)) p.buttons |= b.bit;
    dev.pad = p;
}

void window_input::rumble(const device_state& dev) {
    if (dev.rumble.serial == rumbled_) return;
    // Noted before the pad is checked, so a request made without a pad is dropped and does not
    // play when one is plugged in later.
    rumbled_ = dev.rumble.serial;
    auto* c = static_cast<SDL_GameController*>(pad_);
    if (!c) return;
    // A strength of 0.5 gives 32767 for the low motor and 16383 for the high one.
    const auto level = static_cast<Uint16>(std::clamp(dev.rumble.strength, 0.f, 1.f) * 65535.f);
    // the low motor for the weight of it, the high one a little less: a short thud
    SDL_GameControllerRumble(c, level, static_cast<Uint16>(level / 2), static_cast<Uint32>(std::max(dev.rumble.ms, 0)));
}

key key_of_scancode(int scancode) {
    switch (scancode) {
        case SDL_SCANCODE_LEFT: return key::arrow_left;
        case SDL_SCANCODE_RIGHT: return key::arrow_right;
        case SDL_SCANCODE_UP: return key::arrow_up;
        case SDL_SCANCODE_DOWN: return key::arrow_down;
        case SDL_SCANCODE_A: return key::a;
        case SDL_SCANCODE_D: return key::d;
        case SDL_SCANCODE_W: return key::w;
        case SDL_SCANCODE_S: return key::s;
        case SDL_SCANCODE_SPACE: return key::space;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER: return key::enter;
        case SDL_SCANCODE_ESCAPE: return key::escape;
        case SDL_SCANCODE_P: return key::p;
        case SDL_SCANCODE_Q: return key::q;
        case SDL_SCANCODE_R: return key::r;
        case SDL_SCANCODE_H: return key::h;
        case SDL_SCANCODE_TAB: return key::tab;
        // pump() passes this value to the key queue too; unmapped keys are not filtered out there.
        default: return key::none;
    }
}

bool open_display(std::string& err) {
    // Both hints stop SDL from inventing events of the other kind, so a touch arrives only as a
    // finger and a click only as the mouse.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        err = std::string("no display: ") + SDL_GetError();
        return false;
    }
    // game controllers are a help, not a need: without them the keyboard and the mouse play
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) SDL_ClearError();
    // without a display SDL may still pick a driver that shows nothing
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::string(driver) == "offscreen" || std::string(driver) == "dummy") {
        err = "no display to open a window on";
        // Shuts down everything started above, so after a false answer the caller has nothing to
        // close.
        SDL_Quit();
        return false;
    }
    return true;
}

void close_display() { SDL_Quit(); }

std::string preferred_language() {
    SDL_Locale* loc = SDL_GetPreferredLocales();
    std::string code = "en";
    // The list ends with an entry whose language is null, so this test covers an empty list as
    // well as a failed query. Language "en" with country "GB" gives "en-GB"; without a country the
    // language stands alone.
    if (loc && loc[0].language) {
        code = loc[0].language;
        if (loc[0].country) code += std::string("-") + loc[0].country;
    }
    // The list is a single allocation, freed once after its strings have been copied; SDL_free
    // accepts null.
    SDL_free(loc);
    return code;
}

void usable_display_area(int& w, int& h) {
    // Filled in beforehand because the call's result is not checked: the guess stands when there
    // is no such display.
    SDL_Rect usable{0, 0, 1280, 800};
    SDL_GetDisplayUsableBounds(0, &usable);
    w = usable.w;
    h = usable.h;
}

}  // namespace kw
