// 4x4 matrix and quaternion arithmetic of the scene model and the cameras.
//
// Matrices are column-major (element 4c + r is row r of column c) and act on
// column vectors; quaternions are Vec4 (x, y, z, w) with w last. Boxes are
// Bounds (min x, y, z, max x, y, z). None of these functions fails: degenerate
// inputs fall back to the identity or the stated default.
#pragma once

#include "tarnwick/base/vec.h"

namespace tarnwick {

// a x b.
Mat4 mat4_mul(const Mat4& a, const Mat4& b);

// m x v.
Vec4 mat4_mul_vec4(const Mat4& m, const Vec4& v);

// Inverse of an affine matrix: the upper 3x3 by cofactors, the translation
// becomes -(R^-1 t), the bottom row (0, 0, 0, 1). The identity when the 3x3
// determinant is exactly 0.
Mat4 mat4_inverse(const Mat4& m);

Mat4 mat4_transpose(const Mat4& m);

// Translation (elements 12, 13, 14), rotation quaternion and per-axis scale
// (column lengths; a mirror shows as a negative x scale). The rotation is the
// identity when any scale magnitude is below 1e-8.
void mat4_decompose(const Mat4& m, Vec3& translation, Vec4& rotation, Vec3& scale);

// T x R x S.
Mat4 mat4_from_trs(const Vec3& translation, const Vec4& rotation, const Vec3& scale);

// Cube root of |sx * sy * sz|, or 1 when that is not finite or not above 0.
float mat4_uniform_scale(const Mat4& m);

// Right, true up and forward of a view from eye toward target; degenerate
// directions fall back to fixed axes so the basis is always orthonormal.
struct LookAtBasis {
    Vec3 right;
    Vec3 up;
    Vec3 forward;
};
LookAtBasis look_at_basis(const Vec3& eye, const Vec3& target, const Vec3& up);

// The right-handed view matrix of look_at_basis: rows (r, -r.eye),
// (u, -u.eye), (-f, f.eye), (0, 0, 0, 1).
Mat4 mat4_look_at(const Vec3& eye, const Vec3& target, const Vec3& up);

// Right-handed projections (the camera looks down -z) that map the near plane
// to depth 0 and the far plane to depth 1.
Mat4 mat4_ortho(float left, float right, float bottom, float top, float near_z, float far_z);
Mat4 mat4_perspective(float fov_y_radians, float aspect, float near_z, float far_z);
Mat4 mat4_frustum(float left, float right, float bottom, float top, float near_z, float far_z);

// Box of the eight corners of a valid box carried through m as points (w = 1,
// no division); an invalid box (max below min, or NaN) gives the empty box.
Bounds transform_box(const Bounds& box, const Mat4& m);

}  // namespace tarnwick
