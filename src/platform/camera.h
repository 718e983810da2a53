// Orthographic cameras: half-height in world units, centred on their position, converting
// screen pixels (top-left origin, y down) to world units (y up).
#pragma once

#include "platform/types.h"

namespace kw {

struct camera {
    float half_height = 568;  // world units from the centre to the top edge
    Vector3 position{};
    Color background{0, 0, 0, 1};
    bool enabled = true;

    Vector2 screen_to_world(Vector2 px, int screen_w, int screen_h) const {
        float k = half_height / (static_cast<float>(screen_h) * 0.5f);
        return {(px.x - screen_w * 0.5f) * k + position.x, (screen_h * 0.5f - px.y) * k + position.y};
    }
    Vector2 world_to_screen(Vector2 w, int screen_w, int screen_h) const {
        float k = (static_cast<float>(screen_h) * 0.5f) / half_height;
        return {(w.x - position.x) * k + screen_w * 0.5f, screen_h * 0.5f - (w.y - position.y) * k};
    }
};

}  // namespace kw
