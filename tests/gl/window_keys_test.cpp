// The window's keyboard: SDL's key events reach the game as presses in the key queue. Escape was
// once the back key, read as a held state: a tap between two frames was never seen and a held
// one quit the game mid-run. Events are pushed into SDL's queue; no window or display is needed.
#include <SDL.h>

#include <gtest/gtest.h>

#include "platform/desktop/gl_window.h"
#include "platform/desktop/window_input.h"
#include "platform/device.h"
#include "platform/fingers.h"

namespace kw {
namespace {

struct window_keys : testing::Test {
    gl_window win;  // never opened: key events do not look at it
    window_input input{win};
    finger_tracker fingers;
    device_state dev;
    void SetUp() override { ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError(); }
    void TearDown() override { SDL_Quit(); }
    void push(Uint32 type, SDL_Scancode sc, SDL_Keycode sym, bool repeat = false) {
        SDL_Event e{};
        e.type = type;
        e.key.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.repeat = repeat ? 1 : 0;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = sym;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    int pump_and_take(std::array<key_event, keyboard_state::QUEUE_MAX>& ev) {
        EXPECT_TRUE(input.pump(0, fingers, dev, [](bool) {}));
        return dev.keys.take(ev);
    }
};

TEST_F(window_keys, an_escape_tap_within_one_frame_is_one_press_and_never_the_back_key) {
    push(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    push(SDL_KEYUP, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    std::array<key_event, keyboard_state::QUEUE_MAX> ev;
    ASSERT_EQ(pump_and_take(ev), 2);
    EXPECT_TRUE(ev[0].k == key::escape && ev[0].down);
    EXPECT_TRUE(ev[1].k == key::escape && !ev[1].down);
    EXPECT_FALSE(dev.back_key);
}

TEST_F(window_keys, a_held_escape_with_the_systems_repeat_is_one_press) {
    push(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    std::array<key_event, keyboard_state::QUEUE_MAX> ev;
    ASSERT_EQ(pump_and_take(ev), 1);
    for (int frame = 0; frame < 12; ++frame) {  // 200 ms of frames, the key repeating
        push(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, true);
        EXPECT_EQ(pump_and_take(ev), 0) << frame;
        EXPECT_FALSE(dev.back_key);
        EXPECT_FALSE(dev.quit_requested);
    }
    EXPECT_TRUE(dev.keys.held(key::escape));
}

TEST_F(window_keys, keys_by_their_place_and_androids_back_key_as_the_back_key) {
    const struct {
        SDL_Scancode sc;
        key k;
    } cases[] = {{SDL_SCANCODE_LEFT, key::arrow_left}, {SDL_SCANCODE_D, key::d},       {SDL_SCANCODE_SPACE, key::space},
                 {SDL_SCANCODE_RETURN, key::enter},    {SDL_SCANCODE_KP_ENTER, key::enter}, {SDL_SCANCODE_H, key::h},
                 {SDL_SCANCODE_F5, key::none}};
    for (const auto& c : cases) EXPECT_EQ(key_of_scancode(c.sc), c.k) << SDL_GetScancodeName(c.sc);
    push(SDL_KEYDOWN, SDL_SCANCODE_AC_BACK, SDLK_AC_BACK);
    std::array<key_event, keyboard_state::QUEUE_MAX> ev;
    EXPECT_EQ(pump_and_take(ev), 0);
    EXPECT_TRUE(dev.back_key);
}

}  // namespace
}  // namespace kw
