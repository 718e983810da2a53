// Keeping the drawn surfer inside the picture. The rules let the surfer's centre go to the side
// limits (PLAYER_LIMITX), which on a 9:16 screen is the picture's edge itself: half the figure
// would be cut off. The figure is drawn pushed back inside instead; where the surfer is, for the
// waves and the creatures, does not change.
#pragma once

#include "platform/types.h"

namespace kw {

class skeleton_player;

// The figure's reach to the left and to the right of its origin, world units (both >= 0).
struct figure_reach {
    float left = 0, right = 0;
};

// How far the drawn figure reaches at a skeleton scale of (scale_x, scale_y) and rotated by
// angle_deg, from the pose the player last evaluated. Zero while nothing is drawn.
figure_reach skeleton_reach(const skeleton_player& sp, float scale_x, float scale_y, float angle_deg);

// The x shift that keeps a figure at x with that reach inside [-half_width + margin,
// half_width - margin]; 0 when it fits as it stands. A figure wider than the room is centred.
float inside_shift(float x, figure_reach r, float half_width, float margin);

// The height of a wave surface (its points from left to right) at x; the nearer end's height
// outside it, 0 for an empty surface.
float surface_height_at(const Vector2* points, int count, float x);

}  // namespace kw
