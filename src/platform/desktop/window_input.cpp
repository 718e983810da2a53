// SDL's events to the finger list, the back key and the background.
#include "platform/desktop/window_input.h"

#include <SDL.h>

#include <cstdint>

#include "platform/desktop/gl_window.h"

namespace kw {

Vector2 window_input::to_picture(float wx, float wy) const {
    int ww, wh;
    win_.window_size(ww, wh);
    float kx = ww > 0 ? float(fb_w_) / float(ww) : 1, ky = wh > 0 ? float(fb_h_) / float(wh) : 1;
    float top = float(fb_h_ - (vp_.y + vp_.h));
    return Vector2{wx * kx - float(vp_.x), wy * ky - top};
}

bool window_input::pump(int wait_ms, finger_tracker& fingers, device_state& dev,
                        const std::function<void(bool)>& background) {
    SDL_Event e;
    bool got = wait_ms > 0 ? SDL_WaitEventTimeout(&e, wait_ms) != 0 : SDL_PollEvent(&e) != 0;
    while (got) {
        switch (e.type) {
            case SDL_QUIT:
                background(true);  // the save is written as the app goes away
                return false;
            case SDL_KEYDOWN:
                if (e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.sym == SDLK_AC_BACK) dev.back_key = true;
                break;
            case SDL_KEYUP:
                if (e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.sym == SDLK_AC_BACK) dev.back_key = false;
                break;
            case SDL_MOUSEBUTTONDOWN:
                if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
                    fingers.down(finger_tracker::MOUSE, to_picture(float(e.button.x), float(e.button.y)));
                break;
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
                Vector2 p = to_picture(e.tfinger.x * float(ww), e.tfinger.y * float(wh));
                int64_t id = int64_t(e.tfinger.fingerId & 0x7fffffffffffffffLL);
                if (e.type == SDL_FINGERDOWN) fingers.down(id, p);
                else if (e.type == SDL_FINGERMOTION) fingers.move(id, p);
                else fingers.up(id, p);
                break;
            }
            case SDL_WINDOWEVENT:
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                    case SDL_WINDOWEVENT_MINIMIZED:
                    case SDL_WINDOWEVENT_HIDDEN: background(true); break;
                    case SDL_WINDOWEVENT_FOCUS_GAINED:
                    case SDL_WINDOWEVENT_RESTORED:
                    case SDL_WINDOWEVENT_SHOWN:
                        if (SDL_GetWindowFlags(win_.window()) & SDL_WINDOW_INPUT_FOCUS) background(false);
                        break;
                    default: break;
                }
                break;
            default: break;
        }
        got = SDL_PollEvent(&e) != 0;
    }
    return true;
}

bool open_display(std::string& err) {
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        err = std::string("no display: ") + SDL_GetError();
        return false;
    }
    // without a display SDL may still pick a driver that shows nothing
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::string(driver) == "offscreen" || std::string(driver) == "dummy") {
        err = "no display to open a window on";
        SDL_Quit();
        return false;
    }
    return true;
}

void close_display() { SDL_Quit(); }

std::string preferred_language() {
    SDL_Locale* loc = SDL_GetPreferredLocales();
    std::string code = "en";
    if (loc && loc[0].language) {
        code = loc[0].language;
        if (loc[0].country) code += std::string("-") + loc[0].country;
    }
    SDL_free(loc);
    return code;
}

void usable_display_area(int& w, int& h) {
    SDL_Rect usable{0, 0, 1280, 800};
    SDL_GetDisplayUsableBounds(0, &usable);
    w = usable.w;
    h = usable.h;
}

}  // namespace kw
