/*
 * Builds and takes apart 4x4 float matrices for the scene code, stored by columns: row r of column
 * c sits at 4 * c + r, so a translation occupies elements 12 to 14. Vectors are columns and
 * multiply from the right. The view matrix looks down -z, and the three projections expect that,
 * mapping the near plane to depth 0 and the far plane to depth 1. Composition from translation,
 * rotation and scale mirrors the decomposition, which the uniform-scale measure also builds on.
 */
#include "tarnwick/scene/matrix.h"

#include <cmath>

#include "scene/scene_math.h"

namespace tarnwick {

namespace {

// Element of row r, column c.
inline float at(const Mat4& m, int r, int c) { return m.m[4 * c + r]; }

// The elements are cleared one by one so that the projection builders need to set just their
// nonzero entries.
Mat4 zero_matrix() {
    Mat4 z;
    for (float& e : z.m) e = 0;
    return z;
}

Vec3 normalize_or_z(const Vec3& v) { return sm::normalize_or_z(v); }

}  // namespace

// The product applies b first and then a, so a parent's matrix belongs on the left of its child's
// local one.
Mat4 mat4_mul(const Mat4& a, const Mat4& b) {
    Mat4 out;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += at(a, r, k) * at(b, k, c);
            out.m[4 * c + r] = s;
        }
    return out;
}

Vec4 mat4_mul_vec4(const Mat4& m, const Vec4& v) {
    const float* e = m.m;
    return {e[0] * v.x + e[4] * v.y + e[8] * v.z + e[12] * v.w,
            e[1] * v.x + e[5] * v.y + e[9] * v.z + e[13] * v.w,
            e[2] * v.x + e[6] * v.y + e[10] * v.z + e[14] * v.w,
            e[3] * v.x + e[7] * v.y + e[11] * v.z + e[15] * v.w};
}

// Treats m as affine: the bottom row is taken to be 0, 0, 0, 1 and is never read, so a perspective
// matrix cannot be inverted here.
Mat4 mat4_inverse(const Mat4& m) {
    const float a = at(m, 0, 0), b = at(m, 0, 1), c = at(m, 0, 2);
    const float d = at(m, 1, 0), e = at(m, 1, 1), f = at(m, 1, 2);
    const float g = at(m, 2, 0), h = at(m, 2, 1), i = at(m, 2, 2);
    const float c00 = e * i - f * h, c01 = -(d * i - f * g), c02 = d * h - e * g;
    const float det = a * c00 + b * c01 + c * c02;
    // A flattened matrix, such as one with a zero scale, has no inverse; returning a default Mat4
    // avoids dividing by zero.
    if (det == 0.0f) return Mat4{};
    const float inv = 1.0f / det;
    // Inverse = adjugate / det; the adjugate is the transposed cofactor matrix.
    float r[3][3];
    r[0][0] = c00 * inv;
    r[0][1] = -(b * i - c * h) * inv;
    r[0][2] = (b * f - c * e) * inv;
    r[1][0] = c01 * inv;
    r[1][1] = (a * i - c * g) * inv;
    r[1][2] = -(a * f - c * d) * inv;
    r[2][0] = c02 * inv;
    r[2][1] = -(a * h - b * g) * inv;
    r[2][2] = (a * e - b * d) * inv;
    Mat4 out;
    const float t[3] = {m.m[12], m.m[13], m.m[14]};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) out.m[4 * col + row] = r[row][col];
        // The inverse has to undo the translation after the linear part, hence -(R * t): a scale
        // of 2 with a translation of 6 inverts to a scale of 0.5 with a translation of -3.
        out.m[12 + row] = -(r[row][0] * t[0] + r[row][1] * t[1] + r[row][2] * t[2]);
    }
    out.m[3] = out.m[7] = out.m[11] = 0;
    out.m[15] = 1;
    return out;
}

Mat4 mat4_transpose(const Mat4& m) {
    Mat4 out;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) out.m[4 * r + c] = m.m[4 * c + r];
    return out;
}

// Scales are the lengths of the first three columns, and the rotation is read from those columns
// once they are divided by their lengths. Shear has no place in the three outputs and is lost.
void mat4_decompose(const Mat4& m, Vec3& translation, Vec4& rotation, Vec3& scale) {
    translation = {m.m[12], m.m[13], m.m[14]};
    Vec3 col[3] = {{m.m[0], m.m[1], m.m[2]}, {m.m[4], m.m[5], m.m[6]}, {m.m[8], m.m[9], m.m[10]}};
    float sx = sm::length(col[0]), sy = sm::length(col[1]), sz = sm::length(col[2]);
    const float det = sm::dot(col[0], sm::cross(col[1], col[2]));
    // A negative determinant means the matrix mirrors, which no quaternion can express, so the
    // mirror is put on x. For example, diag(1, -1, 1) comes out as scale (-1, 1, 1) with a half
    // turn about z, q = (0, 0, 1, 0).
    if (det < 0) {
        sx = -sx;
        col[0] = sm::mul(col[0], -1.0f);
    }
    scale = {sx, sy, sz};
    rotation = {0, 0, 0, 1};
    // Written as negated comparisons so that a NaN scale also ends here. The scale is already
    // stored by then, and the rotation stays the identity.
    if (!(std::fabs(sx) >= 1e-8f) || !(sy >= 1e-8f) || !(sz >= 1e-8f)) return;
    // Column c of R is column c of m over its scale; Rrc = row r, column c.
    const Vec3 c0 = sm::mul(col[0], 1.0f / std::fabs(sx)), c1 = sm::mul(col[1], 1.0f / sy),
               c2 = sm::mul(col[2], 1.0f / sz);
    const float r00 = c0.x, r10 = c0.y, r20 = c0.z;
    const float r01 = c1.x, r11 = c1.y, r21 = c1.z;
    const float r02 = c2.x, r12 = c2.y, r22 = c2.z;
    const float trace = r00 + r11 + r22;
    Vec4 q;
    // Each branch divides by a term built from the largest of the trace and the diagonal, which
    // keeps s away from zero. A half turn about x has trace -1 and w = 0; the second branch gets s
    // = 4 and q = (1, 0, 0, 0).
    if (trace > 0) {
        const float s = 2.0f * std::sqrt(trace + 1.0f);
        q = {(r21 - r12) / s, (r02 - r20) / s, (r10 - r01) / s, s / 4};
    } else if (r00 > r11 && r00 > r22) {
        const float s = 2.0f * std::sqrt(1.0f + r00 - r11 - r22);
        q = {s / 4, (r01 + r10) / s, (r02 + r20) / s, (r21 - r12) / s};
    } else if (r11 > r22) {
        const float s = 2.0f * std::sqrt(1.0f + r11 - r00 - r22);
        q = {(r01 + r10) / s, s / 4, (r12 + r21) / s, (r02 - r20) / s};
    } else {
        const float s = 2.0f * std::sqrt(1.0f + r22 - r00 - r11);
        q = {(r02 + r20) / s, (r12 + r21) / s, s / 4, (r10 - r01) / s};
    }
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (!std::isfinite(len)) return;  // non-finite input: keep the identity rotation
    if (len > 1e-8f) q = {q.x / len, q.y / len, q.z / len, q.w / len};
    rotation = q;
}

// Gives translation * rotation * scale, so a point is scaled first and moved last. q must have
// unit length, because the 1 - 2 * (...) terms hold for unit quaternions alone.
Mat4 mat4_from_trs(const Vec3& t, const Vec4& q, const Vec3& s) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    Mat4 out;
    // Columns of the rotation matrix, each multiplied by its scale.
    out.m[0] = (1 - 2 * (y * y + z * z)) * s.x;
    out.m[1] = (2 * (x * y + z * w)) * s.x;
    out.m[2] = (2 * (x * z - y * w)) * s.x;
    out.m[3] = 0;
    out.m[4] = (2 * (x * y - z * w)) * s.y;
    out.m[5] = (1 - 2 * (x * x + z * z)) * s.y;
    out.m[6] = (2 * (y * z + x * w)) * s.y;
    out.m[7] = 0;
    out.m[8] = (2 * (x * z + y * w)) * s.z;
    out.m[9] = (2 * (y * z - x * w)) * s.z;
    out.m[10] = (1 - 2 * (x * x + y * y)) * s.z;
    out.m[11] = 0;
    out.m[12] = t.x;
    out.m[13] = t.y;
    out.m[14] = t.z;
    out.m[15] = 1;
    return out;
}

// The geometric mean of the three scales: 1, 2 and 4 give 2. Mirroring is ignored, and a zero or
// non-finite result becomes 1 so that callers can divide by it.
float mat4_uniform_scale(const Mat4& m) {
    Vec3 t, s;
    Vec4 r;
    mat4_decompose(m, t, r, s);
    const float v = std::cbrt(std::fabs(s.x * s.y * s.z));
    if (!std::isfinite(v) || !(v > 0)) return 1.0f;
    return v;
}

LookAtBasis look_at_basis(const Vec3& eye, const Vec3& target, const Vec3& up) {
    const Vec3 f = normalize_or_z(sm::sub(target, eye));
    Vec3 r = sm::cross(f, up);
    // When up is parallel to the view direction the cross product vanishes, so another axis stands
    // in: z normally, or x when the view itself runs close to z. The negated test also catches
    // NaN.
    if (!(sm::length(r) >= 1e-6f)) {
        const Vec3 a = std::fabs(f.z) < 0.9f ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
        r = sm::cross(f, a);
    }
    r = normalize_or_z(r);
    return {r, sm::cross(r, f), f};
}

Mat4 mat4_look_at(const Vec3& eye, const Vec3& target, const Vec3& up) {
    const LookAtBasis b = look_at_basis(eye, target, up);
    const Vec3& r = b.right;
    const Vec3& u = b.up;
    const Vec3& f = b.forward;
    Mat4 m;
    // The rows are the camera axes and the last column moves the eye to the origin. Forward is
    // negated, which puts points ahead of the eye at negative z.
    const float rows[3][4] = {{r.x, r.y, r.z, -sm::dot(r, eye)},
                              {u.x, u.y, u.z, -sm::dot(u, eye)},
                              {-f.x, -f.y, -f.z, sm::dot(f, eye)}};
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 4; ++c) m.m[4 * c + row] = rows[row][c];
    m.m[3] = m.m[7] = m.m[11] = 0;
    m.m[15] = 1;
    return m;
}

Mat4 mat4_ortho(float left, float right, float bottom, float top, float near_z, float far_z) {
    Mat4 m = zero_matrix();
    m.m[0] = 2.0f / (right - left);
    m.m[5] = 2.0f / (top - bottom);
    // With near 1 and far 11, elements 10 and 14 are both -0.1, so z = -1 gives depth 0 and z =
    // -11 gives depth 1.
    m.m[10] = 1.0f / (near_z - far_z);
    m.m[12] = -(left + right) / (right - left);
    m.m[13] = -(bottom + top) / (top - bottom);
    m.m[14] = near_z / (near_z - far_z);
    m.m[15] = 1;
    return m;
}

Mat4 mat4_perspective(float fov_y_radians, float aspect, float near_z, float far_z) {
    const float e = std::tan(fov_y_radians / 2);
    Mat4 m = zero_matrix();
    m.m[0] = 1.0f / (e * aspect);
    m.m[5] = 1.0f / e;
    m.m[10] = far_z / (near_z - far_z);
    // Makes w equal to -z, the distance ahead of the eye. With near 1 and far 3, z = -3 gives 4.5
    // - 1.5 = 3 over w = 3, which is depth 1.
    m.m[11] = -1;
    m.m[14] = -(near_z * far_z) / (far_z - near_z);
    return m;
}

Mat4 mat4_frustum(float left, float right, float bottom, float top, float near_z, float far_z) {
    Mat4 m = zero_matrix();
    m.m[0] = 2 * near_z / (right - left);
    m.m[5] = 2 * near_z / (top - bottom);
    // These two entries shift an off-centre window; they vanish for a symmetric one, leaving the
    // same form as mat4_perspective.
    m.m[8] = (left + right) / (right - left);
    m.m[9] = (bottom + top) / (top - bottom);
    m.m[10] = far_z / (near_z - far_z);
    m.m[11] = -1;
    m.m[14] = -(near_z * far_z) / (far_z - near_z);
    return m;
}

Bounds transform_box(const Bounds& box, const Mat4& m) {
    Bounds out;
    if (!box.valid()) return out;
    // The bits of i pick the corner: i = 5 takes max x, min y and max z. All eight are needed
    // because a rotation can make any of them extreme.
    for (int i = 0; i < 8; ++i) {
        const Vec3 p{(i & 1) ? box.max_x : box.min_x, (i & 2) ? box.max_y : box.min_y,
                     (i & 4) ? box.max_z : box.min_z};
        sm::grow(out, sm::transform_point(m, p));
    }
    return out;
}

}  // namespace tarnwick
