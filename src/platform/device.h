// What the device reports to the game and what the game asks of it: screen, language, touches,
// the back key, frame-rate requests and quitting. Backends fill it in; the game only reads it.
#pragma once

#include <array>
#include <string>

#include "platform/keypad.h"
#include "platform/types.h"

namespace kw {

enum class touch_phase { began, moved, stationary, ended, canceled };

struct touch {
    int finger = 0;
    Vector2 position{};  // pixels, origin at the top-left corner, y downward
    touch_phase phase = touch_phase::began;
};

enum class language { japanese, chinese_traditional, chinese_simplified, chinese_other, korean, french, english, other };

// Maps a language code ("ja", "zh-Hant", "zh-TW", "fr-CA", ...) to the game's languages.
language language_from_code(const std::string& code);

struct device_state {
    int screen_width = 1080;   // pixels
    int screen_height = 1920;
    std::string language_code = "en";
    language lang = language::english;
    void set_language(const std::string& code) {
        language_code = code;
        lang = language_from_code(code);
    }

    // the system asks for less motion (the browser's prefers-reduced-motion); read once at start
    bool reduced_motion = false;

    static constexpr int MAX_TOUCHES = 10;
    std::array<touch, MAX_TOUCHES> touches{};
    int touch_count = 0;

    bool back_key = false;       // held down this frame
    // The keyboard's presses and the first gamepad (platform/keypad.h); the rumble the game asks.
    keyboard_state keys;
    pad_state pad;
    rumble_request rumble;
    // False where the game cannot end itself (a browser page): Escape on the title asks nothing.
    bool can_quit = true;
    bool quit_requested = false; // the game asked to quit
    int target_frame_rate = 60;
    int vsync_count = 1;

    std::string os_description = "Linux";
    std::string app_version = "1.0.0";
};

}  // namespace kw
