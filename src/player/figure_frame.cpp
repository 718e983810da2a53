// The drawn surfer kept inside the picture (see figure_frame.h).
#include "player/figure_frame.h"

#include <algorithm>
#include <cmath>

#include "platform/math.h"
#include "platform/skeleton.h"
#include "platform/sprite.h"

namespace kw {

// Measures how far a posed skeleton's visible pictures stretch sideways from its origin, and works
// out the x shift that brings a figure with such a reach inside the picture. A separate helper
// interpolates a wave's height between its points. Nothing here keeps state.
figure_reach skeleton_reach(const skeleton_player& sp, float scale_x, float scale_y, float angle_deg) {
    const float c = cos_deg(angle_deg), s = sin_deg(angle_deg);
    float lo = 0, hi = 0;
    bool any = false;
    for (size_t i = 0; i < sp.slot_count(); ++i) {
        const skeleton_slot_draw d = sp.slot_draw(i);
        if (!d.image || d.image->size.x <= 0 || d.image->size.y <= 0 || d.color.a <= 0) continue;
        const sprite& im = *d.image;
        // the drawn part of the picture, as the renderer draws it
        const float x0 = (im.trim_x0 - im.pivot.x) * im.size.x, x1 = (im.trim_x1 - im.pivot.x) * im.size.x;
        const float y0 = (im.trim_y0 - im.pivot.y) * im.size.y, y1 = (im.trim_y1 - im.pivot.y) * im.size.y;
        // All four corners count, since rotation or mirroring can make any of them the outermost.
        for (Vector2 p : {Vector2{x0, y0}, Vector2{x1, y0}, Vector2{x1, y1}, Vector2{x0, y1}}) {
            const Vector2 k = d.transform.apply(p);
            const float wx = k.x * scale_x, wy = k.y * scale_y;
            const float x = wx * c - wy * s;
            lo = any ? std::min(lo, x) : x;
            hi = any ? std::max(hi, x) : x;
            any = true;
        }
    }
    if (!any) return {};
    // A figure wholly to the right, from 10 to 50, has reach 0 and 50.
    return {std::max(0.f, -lo), std::max(0.f, hi)};
}

float inside_shift(float x, figure_reach r, float half_width, float margin) {
    const float room_lo = -half_width + margin, room_hi = half_width - margin;
    // Room -50 to 50, x 100, reach 60 and 100: the shift is -120 and the figure spans -80 to 80.
    if (r.left + r.right >= room_hi - room_lo) return (room_lo + room_hi) * 0.5f - (x + (r.right - r.left) * 0.5f);
    // Narrower than the room from here on, so it can overhang one side at most.
    if (x + r.right > room_hi) return room_hi - (x + r.right);
    if (x - r.left < room_lo) return room_lo - (x - r.left);
    return 0;
}

float surface_height_at(const Vector2* points, int count, float x) {
    if (count <= 0) return 0;
    if (x <= points[0].x) return points[0].y;
    for (int i = 0; i + 1 < count; ++i) {
        const Vector2 a = points[i], b = points[i + 1];
        // Points sharing an x would divide by zero, so the later one's height is taken.
        if (x <= b.x) return b.x > a.x ? a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x) : b.y;
    }
    return points[count - 1].y;
}

}  // namespace kw
