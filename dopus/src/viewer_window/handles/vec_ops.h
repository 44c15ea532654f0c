// Small vector arithmetic for the viewer window's geometry (handles, drags,
// matrices): sums, products and lengths of Vec3, a matrix applied to a
// point or a direction, and a camera's basis.
#pragma once

#include <cmath>

#include "tarnwick/base/vec.h"
#include "tarnwick/scene/camera.h"

namespace tarnwick::dopus::vec {

inline Vec3 add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 mul(const Vec3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
inline float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(const Vec3& v) { return std::sqrt(dot(v, v)); }

inline Vec3 centre_of(const Bounds& b) {
    return {(b.min_x + b.max_x) / 2, (b.min_y + b.max_y) / 2, (b.min_z + b.max_z) / 2};
}

// Column vectors: the matrix applied to (p, 1) and to (d, 0).
inline Vec3 transform_point(const Mat4& m, const Vec3& p) {
    return {m.m[0] * p.x + m.m[4] * p.y + m.m[8] * p.z + m.m[12], m.m[1] * p.x + m.m[5] * p.y + m.m[9] * p.z + m.m[13],
            m.m[2] * p.x + m.m[6] * p.y + m.m[10] * p.z + m.m[14]};
}
inline Vec3 transform_direction(const Mat4& m, const Vec3& d) {
    return {m.m[0] * d.x + m.m[4] * d.y + m.m[8] * d.z, m.m[1] * d.x + m.m[5] * d.y + m.m[9] * d.z,
            m.m[2] * d.x + m.m[6] * d.y + m.m[10] * d.z};
}

// The point where the ray origin + t direction meets the plane through
// `point` with normal `normal`; false when |direction . normal| <= 0.001
// or the hit is not in front of the origin (t <= 0).
inline bool ray_plane_hit(const Vec3& origin, const Vec3& direction, const Vec3& point, const Vec3& normal,
                          Vec3& hit) {
    const float d = dot(direction, normal);
    if (!(std::fabs(d) > 0.001f)) return false;
    const float t = dot(sub(point, origin), normal) / d;
    if (!(t > 0)) return false;
    hit = add(origin, mul(direction, t));
    return true;
}

}  // namespace tarnwick::dopus::vec

namespace tarnwick::dopus {

// The unit right, true up and forward of a camera looking from `eye` to
// `target` with `up`: forward = normalise(target - eye), right =
// normalise(forward x up), up = right x forward; a direction without length
// (or not finite) falls back to +z.
struct CameraBasis {
    Vec3 right, up, forward;
};
inline CameraBasis camera_basis(const Vec3& eye, const Vec3& target, const Vec3& up) {
    CameraBasis b;
    b.forward = normalize_or_up(vec::sub(target, eye));
    b.right = normalize_or_up(vec::cross(b.forward, up));
    b.up = vec::cross(b.right, b.forward);
    return b;
}

}  // namespace tarnwick::dopus
