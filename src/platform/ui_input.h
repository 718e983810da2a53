// Taps on the interface: the first finger pressed and released on the same button calls the
// button's handler through rt.ui.press, as a tap on a phone's button does.
#pragma once

#include "platform/object.h"
#include "platform/types.h"

namespace kw {

struct runtime;

class ui_input {
public:
    // Once per frame, before the behaviours: reads rt.device's first touch. A press starts on the
    // topmost button under the finger; releasing the finger over that same button is a tap, if
    // by then the button, its canvases and rt.ui.input_enabled all allow it and the button is
    // still active. Pressing elsewhere and sliding onto a button, or sliding off the pressed
    // button before letting go, is no tap; a cancelled touch is none either.
    void update(runtime& rt);

    // The topmost button whose image covers the point (canvas space: the root camera's world
    // units, centred on the screen), tappable or not: a button that cannot be tapped still
    // covers the ones below it. Topmost: the higher canvas sorting order, then the later in the
    // draw order (tree order, children over their parent). Only active objects with an enabled
    // image under a canvas count.
    obj_ref button_at(const runtime& rt, Vector2 canvas_pos) const;

    // Whether a tap on this button would call its handler now.
    static bool tappable(const runtime& rt, obj_ref button);

    // The finger's position in canvas space.
    static Vector2 to_canvas(const runtime& rt, Vector2 pixels);

    obj_ref pressed() const { return pressed_; }

private:
    obj_ref pressed_;  // the button the current press started on
    bool down_ = false;
};

}  // namespace kw
