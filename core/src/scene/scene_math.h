// Small vector helpers shared by the scene units of this library (private:
// not part of the public headers, so they never clash with other helpers).
#pragma once

#include <cmath>

#include "tarnwick/base/vec.h"
#include "tarnwick/scene/matrix.h"

namespace tarnwick::sm {

inline Vec3 v3(float x, float y, float z) { return Vec3{x, y, z}; }
inline Vec3 add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 mul(const Vec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float length(const Vec3& a) { return std::sqrt(dot(a, a)); }
inline bool finite3(const Vec3& a) {
    return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z);
}
inline Vec3 lerp(const Vec3& a, const Vec3& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

// The vector divided by its length; (0, 0, 1) when the length is not finite
// or at most 1e-12.
inline Vec3 normalize_or_z(const Vec3& a) {
    float len = length(a);
    if (!std::isfinite(len) || len <= 1e-12f) return {0, 0, 1};
    return {a.x / len, a.y / len, a.z / len};
}

inline Vec3 transform_point(const Mat4& m, const Vec3& p) {
    const float* e = m.m;
    return {e[0] * p.x + e[4] * p.y + e[8] * p.z + e[12],
            e[1] * p.x + e[5] * p.y + e[9] * p.z + e[13],
            e[2] * p.x + e[6] * p.y + e[10] * p.z + e[14]};
}

inline Vec3 transform_dir(const Mat4& m, const Vec3& p) {
    const float* e = m.m;
    return {e[0] * p.x + e[4] * p.y + e[8] * p.z, e[1] * p.x + e[5] * p.y + e[9] * p.z,
            e[2] * p.x + e[6] * p.y + e[10] * p.z};
}

inline void grow(Bounds& b, const Vec3& p) {
    b.min_x = std::fmin(b.min_x, p.x);
    b.min_y = std::fmin(b.min_y, p.y);
    b.min_z = std::fmin(b.min_z, p.z);
    b.max_x = std::fmax(b.max_x, p.x);
    b.max_y = std::fmax(b.max_y, p.y);
    b.max_z = std::fmax(b.max_z, p.z);
}

inline void grow(Bounds& b, const Bounds& o) {
    if (!o.valid()) return;
    grow(b, Vec3{o.min_x, o.min_y, o.min_z});
    grow(b, Vec3{o.max_x, o.max_y, o.max_z});
}

inline bool is_identity(const Mat4& m) {
    const Mat4 id;
    for (int i = 0; i < 16; ++i)
        if (!(m.m[i] == id.m[i])) return false;  // NaN counts as different
    return true;
}

}  // namespace tarnwick::sm
