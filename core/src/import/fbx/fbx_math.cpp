// Affine matrices, Euler angles and quaternions of the FBX reader, in double
// precision.
#include <cmath>

#include "tarnwick/import/fbx/fbx_document.h"

namespace tarnwick::fbx {

// Applies b first, then a. The twelve values are stored column by column: m[0..8] is the 3x3 part,
// m[9..11] the translation, and the bottom row is taken as 0 0 0 1.
Affine affine_mul(const Affine& a, const Affine& b) {
    Affine r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 3; ++row) {
            double v = a.m[row] * b.m[3 * c] + a.m[3 + row] * b.m[3 * c + 1] + a.m[6 + row] * b.m[3 * c + 2];
            // That implied bottom row is 1 only in the last column, so a's translation is added
            // there alone.
            if (c == 3) v += a.m[9 + row];
            r.m[3 * c + row] = v;
        }
    return r;
}

// Inverts the 3x3 part through its cofactors, then derives the translation from the result.
Affine affine_invert(const Affine& a) {
    const double* m = a.m;
    const double c00 = m[4] * m[8] - m[7] * m[5], c01 = m[7] * m[2] - m[1] * m[8], c02 = m[1] * m[5] - m[4] * m[2];
    const double det = m[0] * c00 + m[3] * c01 + m[6] * c02;
    // The negated test also catches a NaN determinant. A flattened matrix, such as one with a zero
    // scale, yields a default Affine instead of infinities.
    if (!(std::fabs(det) > 0) || !std::isfinite(det)) return Affine{};
    const double inv = 1.0 / det;
    Affine r;
    r.m[0] = c00 * inv;
    r.m[1] = c01 * inv;
    r.m[2] = c02 * inv;
    r.m[3] = (m[6] * m[5] - m[3] * m[8]) * inv;
    r.m[4] = (m[0] * m[8] - m[6] * m[2]) * inv;
    r.m[5] = (m[3] * m[2] - m[0] * m[5]) * inv;
    r.m[6] = (m[3] * m[7] - m[6] * m[4]) * inv;
    r.m[7] = (m[6] * m[1] - m[0] * m[7]) * inv;
    r.m[8] = (m[0] * m[4] - m[3] * m[1]) * inv;
    // Needs r.m[0..8] already filled: the new translation is minus the inverted 3x3 part times the
    // old one. With scale 2 and translation 6, it is -(0.5 * 6) = -3.
    for (int row = 0; row < 3; ++row)
        r.m[9 + row] = -(r.m[row] * m[9] + r.m[3 + row] * m[10] + r.m[6 + row] * m[11]);
    return r;
}

Vec3d transform_position(const Affine& a, const Vec3d& p) {
    const double* m = a.m;
    return {m[0] * p.x + m[3] * p.y + m[6] * p.z + m[9], m[1] * p.x + m[4] * p.y + m[7] * p.z + m[10],
            m[2] * p.x + m[5] * p.y + m[8] * p.z + m[11]};
}

// Leaves out m[9..11], so moving the origin has no effect. The result keeps any scaling and is not
// normalized.
Vec3d transform_direction(const Affine& a, const Vec3d& d) {
    const double* m = a.m;
    return {m[0] * d.x + m[3] * d.y + m[6] * d.z, m[1] * d.x + m[4] * d.y + m[7] * d.z,
            m[2] * d.x + m[5] * d.y + m[8] * d.z};
}

Affine translation_affine(const Vec3d& t) {
    // The 3x3 part keeps Affine's defaults, which must be identity for this to be a pure
    // translation.
    Affine r;
    r.m[9] = t.x, r.m[10] = t.y, r.m[11] = t.z;
    return r;
}

Affine scale_affine(const Vec3d& s) {
    Affine r;
    r.m[0] = s.x, r.m[4] = s.y, r.m[8] = s.z;
    return r;
}

namespace {

// Expects a unit quaternion. For 90 degrees about z, z = w = 0.7071, so m[0] = 0 and m[1] = 1: the
// x axis turns onto y.
Affine quat_affine(const Quat& q) {
    Affine r;
    const double x = q.x, y = q.y, z = q.z, w = q.w;
    r.m[0] = 1 - 2 * (y * y + z * z);
    r.m[1] = 2 * (x * y + z * w);
    r.m[2] = 2 * (x * z - y * w);
    r.m[3] = 2 * (x * y - z * w);
    r.m[4] = 1 - 2 * (x * x + z * z);
    r.m[5] = 2 * (y * z + x * w);
    r.m[6] = 2 * (x * z + y * w);
    r.m[7] = 2 * (y * z - x * w);
    r.m[8] = 1 - 2 * (x * x + y * y);
    return r;
}

// As rotations, b acts first and a second, the same order as affine_mul.
Quat quat_mul(const Quat& a, const Quat& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Quat axis_quat(int axis, double degrees) {
    // A quaternion holds half the angle, hence 360 rather than 180: 90 degrees gives h = pi/4.
    const double h = degrees * (3.14159265358979323846 / 360.0);
    Quat q{0, 0, 0, std::cos(h)};
    (axis == 0 ? q.x : axis == 1 ? q.y : q.z) = std::sin(h);
    return q;
}

}  // namespace

Quat euler_quat(const Vec3d& degrees, int order) {
    static const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};
    // An unknown order falls back to x, then y, then z, which also keeps the table index in range.
    if (order < 0 || order > 5) order = 0;
    const double angle[3] = {degrees.x, degrees.y, degrees.z};
    Quat q;
    // The first axis acts first: q = q_last * ... * q_first.
    for (int k = 0; k < 3; ++k) {
        // Angles are looked up by axis, not by step: order 4 starts with axis 2 and so uses
        // degrees.z first.
        const int axis = orders[order][k];
        q = quat_mul(axis_quat(axis, angle[axis]), q);
    }
    return q;
}

Affine euler_affine(const Vec3d& degrees, int order) { return quat_affine(euler_quat(degrees, order)); }

Affine transform_to_affine(const Transform& t) {
    Affine r = quat_affine(t.rotation);
    const double s[3] = {t.scale.x, t.scale.y, t.scale.z};
    // Scaling whole columns puts the scale before the rotation, along the object's own axes.
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row) r.m[3 * c + row] *= s[c];
    r.m[9] = t.translation.x, r.m[10] = t.translation.y, r.m[11] = t.translation.z;
    return r;
}

// Splits a matrix into translation, rotation and scale. Shear has no place in Transform, so a
// sheared matrix does not survive the round trip.
Transform affine_to_transform(const Affine& a) {
    Transform t;
    const double* m = a.m;
    t.translation = {m[9], m[10], m[11]};
    double s[3];
    for (int c = 0; c < 3; ++c) s[c] = std::sqrt(m[3 * c] * m[3 * c] + m[3 * c + 1] * m[3 * c + 1] + m[3 * c + 2] * m[3 * c + 2]);
    const double det = m[0] * (m[4] * m[8] - m[7] * m[5]) - m[3] * (m[1] * m[8] - m[7] * m[2]) +
                       m[6] * (m[1] * m[5] - m[4] * m[2]);
    // A quaternion cannot mirror, so the flip always goes into x. Scale (1, -1, 1) comes back as
    // (-1, 1, 1) with a half turn about z, which is the same matrix.
    if (det < 0) s[0] = -s[0];
    t.scale = {s[0], s[1], s[2]};
    // Leaves before the division below when an axis has almost no length or is NaN; translation
    // and scale are set, rotation stays at its default.
    if (!(std::fabs(s[0]) > 1e-12 && std::fabs(s[1]) > 1e-12 && std::fabs(s[2]) > 1e-12)) return t;
    double r[9];
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row) r[3 * c + row] = m[3 * c + row] / s[c];
    // Rotation matrix to quaternion (r is column-major: r[3c + row]).
    const double trace = r[0] + r[4] + r[8];
    Quat q;
    // The branches pick a large component to divide by, keeping the square root away from zero.
    // Here k is 1 / (4w); in the others it is four times x, y or z.
    if (trace > 0) {
        const double k = 0.5 / std::sqrt(trace + 1.0);
        q = {(r[5] - r[7]) * k, (r[6] - r[2]) * k, (r[1] - r[3]) * k, 0.25 / k};
    } else if (r[0] > r[4] && r[0] > r[8]) {
        const double k = 2.0 * std::sqrt(1.0 + r[0] - r[4] - r[8]);
        q = {0.25 * k, (r[3] + r[1]) / k, (r[6] + r[2]) / k, (r[5] - r[7]) / k};
    } else if (r[4] > r[8]) {
        const double k = 2.0 * std::sqrt(1.0 + r[4] - r[0] - r[8]);
        q = {(r[3] + r[1]) / k, 0.25 * k, (r[7] + r[5]) / k, (r[6] - r[2]) / k};
    } else {
        const double k = 2.0 * std::sqrt(1.0 + r[8] - r[0] - r[4]);
        q = {(r[6] + r[2]) / k, (r[7] + r[5]) / k, 0.25 * k, (r[1] - r[3]) / k};
    }
    // Removes rounding error and the effect of shear; a zero or non-finite length gives the
    // default Quat.
    const double n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (n > 0 && std::isfinite(n)) q = {q.x / n, q.y / n, q.z / n, q.w / n};
    else q = Quat{};
    t.rotation = q;
    return t;
}

// Reads a column-major 4x4 and drops the fourth value of each column, so the translation comes
// from v[12..14]. Fewer than 16 values give a default Affine; extra ones are ignored.
Affine affine_from16(std::span<const double> v) {
    Affine r;
    if (v.size() < 16) return r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 3; ++row) r.m[3 * c + row] = v[4 * c + row];
    return r;
}

}  // namespace tarnwick::fbx
