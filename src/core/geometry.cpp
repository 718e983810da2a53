// Geometry and easing helpers on 32-bit floats. No guards: a zero-length segment gives the
// floating-point result (infinity or not-a-number), as callers never pass one.
#include <cmath>

#include "core/general.h"

namespace kw {

// Interpolates between values and measures points against lines, working from the arguments alone
// with no shared state. The fraction per is not clamped, so values outside 0 to 1 run past the
// ends. Lines are infinite, not cut at their two points.
Vector3 general::midpos(Vector3 p1, Vector3 p2, float per) {
    return {p1.x + (p2.x - p1.x) * per, p1.y + (p2.y - p1.y) * per, p1.z + (p2.z - p1.z) * per};
}

float general::ease_in_cubic(float p1, float p2, float per) { return p1 + (p2 - p1) * (per * per); }

float general::ease_out_cubic(float p1, float p2, float per) {
    // t runs from -1 to 0, so its cube plus one climbs from 0 to 1: per 0.5 gives 0.875.
    float t = per - 1;
    return p1 + (p2 - p1) * (t * t * t + 1);
}

float general::ease_liner(float p1, float p2, float per) { return p1 + (p2 - p1) * per; }

float general::distance_vertex(Vector2 p1, Vector2 p2) {
    float dx = p2.x - p1.x, dy = p2.y - p1.y;
    return std::sqrt(dx * dx + dy * dy);
}

float general::dot_product(Vector2 v1, Vector2 v2) { return v1.x * v2.x + v1.y * v2.y; }

float general::cross_vector(Vector2 vl, Vector2 vr) { return vl.x * vr.y - vl.y * vr.x; }

float general::distance_dot_line(Vector2 P, Vector2 A, Vector2 B) {
    return std::fabs((P.y - A.y) * (B.x - A.x) - (P.x - A.x) * (B.y - A.y)) / distance_vertex(A, B);
}

float general::sign_dot_and_line(Vector2 p1, Vector2 pa, Vector2 pb) {
    Vector2 d = pb - pa;
    float v = p1.x * d.y - p1.y * d.x + pb.y * d.x - pb.x * d.y;
    // With y up, a point left of pa to pb gives 1: (0, 1) against (0, 0) to (1, 0) makes v -1. A
    // point on the line gives -1.
    return v < 0 ? 1.f : -1.f;
}

float general::posh_dot_and_line(Vector2 pp, Vector2 pa, Vector2 pb) {
    Vector2 ab = pb - pa;
    return dot_product(pp - pa, ab) / (ab.x * ab.x + ab.y * ab.y);
}

Vector2 general::point_between(Vector2 pa, Vector2 pb, float per) { return pa + (pb - pa) * per; }

Vector2 general::vec_component_vec(Vector2 p1, Vector2 p2) {
    float len = p2.magnitude();
    return (p2 / len) * (dot_product(p1, p2) / len);
}

}  // namespace kw
