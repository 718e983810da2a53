// Degrees and radians for the game and the runtime: every angle is kept in degrees and turned
// into radians with the one 32-bit constant, in float arithmetic.
#pragma once

#include <cmath>

namespace kw {

// Degrees to radians, multiplied in float: x * RADIAN rounds differently from a double product.
inline constexpr float RADIAN = 0.017453292f;

inline float cos_deg(float degrees) { return std::cos(degrees * RADIAN); }
inline float sin_deg(float degrees) { return std::sin(degrees * RADIAN); }
// Radians to degrees: a division by RADIAN (a product with its inverse rounds differently).
inline float degrees_of(float radians) { return radians / RADIAN; }

}  // namespace kw
