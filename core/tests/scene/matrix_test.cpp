/*
 * Checks the matrix helpers: products, inverse, transpose, splitting into translation, rotation
 * and scale, and the view and projection matrices. Matrices are column-major, with the translation
 * in elements 12 to 14, and a default Mat4 is the identity. Many checks are round trips, since a
 * matrix rebuilt from its parts or multiplied by its inverse gives a known answer. Singular, NaN
 * and degenerate input is expected to give a defined fallback rather than spread.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tarnwick/scene/matrix.h"

using namespace tarnwick;

namespace {

// A tolerance of 0 asks for exact equality, used where the values are copied or fall back to
// constants.
void expect_mat_near(const Mat4& a, const Mat4& b, float tol = 1e-5f) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

// Takes the point with w = 1 so that translation applies, and does not divide by the resulting w;
// it is therefore meant for affine matrices.
Vec3 apply_point(const Mat4& m, Vec3 p) {
    Vec4 r = mat4_mul_vec4(m, {p.x, p.y, p.z, 1});
    return {r.x, r.y, r.z};
}

float dot3(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Quaternion in x, y, z, w order from half the angle. The axis must have length 1, as (0.6, 0,
// 0.8) does, or the result is not a unit quaternion.
Vec4 axis_angle(Vec3 axis, float angle) {
    float s = std::sin(angle / 2);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle / 2)};
}

}  // namespace

TEST(Matrix, MulAndVectorFollowColumnMajorOrder) {
    Mat4 t;  // translation by (1, 2, 3)
    t.m[12] = 1, t.m[13] = 2, t.m[14] = 3;
    Mat4 s;
    s.m[0] = 2, s.m[5] = 2, s.m[10] = 2;
    // T x S scales first, then translates.
    Vec3 p = apply_point(mat4_mul(t, s), {1, 1, 1});
    // (1, 1, 1) is doubled to (2, 2, 2) and then moved to (3, 4, 5). The other order would give
    // (4, 6, 8).
    EXPECT_FLOAT_EQ(p.x, 3);
    EXPECT_FLOAT_EQ(p.y, 4);
    EXPECT_FLOAT_EQ(p.z, 5);
    Vec4 d = mat4_mul_vec4(t, {1, 0, 0, 0});  // directions ignore translation
    EXPECT_FLOAT_EQ(d.x, 1);
    EXPECT_FLOAT_EQ(d.y, 0);
}

TEST(Matrix, InverseOfAffineMatrices) {
    Mat4 t;
    t.m[12] = 4, t.m[13] = -2, t.m[14] = 7;
    Mat4 inv = mat4_inverse(t);
    EXPECT_FLOAT_EQ(inv.m[12], -4);
    EXPECT_FLOAT_EQ(inv.m[13], 2);
    EXPECT_FLOAT_EQ(inv.m[14], -7);

    // Rotation, uneven scale and a mirrored z together, so an inverse that merely transposed the
    // upper 3 x 3 part would fail. Both orders of the product are checked.
    Mat4 m = mat4_from_trs({1, 2, 3}, axis_angle({0.6f, 0, 0.8f}, 0.7f), {2, 3, -0.5f});
    expect_mat_near(mat4_mul(m, mat4_inverse(m)), Mat4{});
    expect_mat_near(mat4_mul(mat4_inverse(m), m), Mat4{});

    Mat4 flat = m;  // zero scale on y: singular
    // Elements 4 to 6 are the second column, the image of the y axis. Without it the matrix has no
    // inverse, and mat4_inverse returns the exact identity.
    flat.m[4] = flat.m[5] = flat.m[6] = 0;
    expect_mat_near(mat4_inverse(flat), Mat4{}, 0);
}

TEST(Matrix, TransposeSwapsRowsAndColumns) {
    Mat4 m;
    // Every element holds its own index, so t.m[1] must be 4, the value from column 1, row 0.
    for (int i = 0; i < 16; ++i) m.m[i] = float(i);
    Mat4 t = mat4_transpose(m);
    EXPECT_EQ(t.m[1], 4);
    EXPECT_EQ(t.m[4], 1);
    EXPECT_EQ(t.m[12], 3);
    expect_mat_near(mat4_transpose(t), m, 0);
}

TEST(Matrix, DecomposeRoundTripsTrs) {
    struct Case {
        Vec3 t;
        Vec4 r;
        Vec3 s;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}},
        {{1, -2, 3}, axis_angle({0, 1, 0}, 2.5f), {2, 2, 2}},
        {{0, 5, 0}, axis_angle({1, 0, 0}, 3.1f), {1, 4, 0.25f}},
        {{0, 0, 0}, axis_angle({0, 0, 1}, -3.0f), {3, 1, 1}},
        {{9, 9, 9}, axis_angle({0.48f, 0.6f, 0.64f}, 1.0f), {0.5f, 0.5f, 2}},
    };
    for (const Case& c : cases) {
        Mat4 m = mat4_from_trs(c.t, c.r, c.s);
        Vec3 t, s;
        Vec4 r;
        mat4_decompose(m, t, r, s);
        // Compares the rebuilt matrix and not the quaternion, because r and -r describe the same
        // rotation and either may come back.
        expect_mat_near(mat4_from_trs(t, r, s), m, 1e-4f);
        EXPECT_NEAR(s.x, c.s.x, 1e-5f);
        EXPECT_NEAR(s.y, c.s.y, 1e-5f);
        EXPECT_NEAR(s.z, c.s.z, 1e-5f);
    }
}

TEST(Matrix, DecomposeOfMirrorGivesNegativeXAndProperRotation) {
    Mat4 m;
    m.m[0] = -1;
    Vec3 t, s;
    Vec4 r;
    mat4_decompose(m, t, r, s);
    // A mirror cannot be part of a rotation, so its sign has to go into the scale, and x is the
    // axis that takes it. The rotation stays the identity, with w either 1 or -1.
    EXPECT_FLOAT_EQ(s.x, -1);
    EXPECT_FLOAT_EQ(s.y, 1);
    EXPECT_NEAR(std::fabs(r.w), 1, 1e-6f);  // identity rotation
    expect_mat_near(mat4_from_trs(t, r, s), m);
}

TEST(Matrix, DecomposeOfZeroScaleHasIdentityRotation) {
    Mat4 m = mat4_from_trs({1, 2, 3}, axis_angle({0, 1, 0}, 1), {1, 0, 1});
    Vec3 t, s;
    Vec4 r;
    mat4_decompose(m, t, r, s);
    // With y scaled to 0 one axis is lost and the turn of 1 radian cannot be recovered. The
    // rotation falls back to (0, 0, 0, 1) while the translation is still read.
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.w, 1);
    EXPECT_EQ(t.z, 3);
}

TEST(Matrix, UniformScale) {
    // The cube root of the volume factor: 2 x 4 x 1 = 8 gives 2. A mirrored -8 gives 2 as well,
    // and a zero or NaN matrix gives 1.
    EXPECT_NEAR(mat4_uniform_scale(mat4_from_trs({}, {0, 0, 0, 1}, {2, 4, 1})), 2, 1e-5f);
    EXPECT_NEAR(mat4_uniform_scale(mat4_from_trs({}, {0, 0, 0, 1}, {-8, 1, 1})), 2, 1e-5f);
    EXPECT_EQ(mat4_uniform_scale(mat4_from_trs({}, {0, 0, 0, 1}, {0, 1, 1})), 1);
    Mat4 nan;
    nan.m[0] = NAN;
    EXPECT_EQ(mat4_uniform_scale(nan), 1);
}

TEST(Matrix, LookAtBasisIsOrthonormalEvenWhenUpIsParallel) {
    struct Case {
        Vec3 eye, target, up;
    } cases[] = {
        {{0, 0, 5}, {0, 0, 0}, {0, 1, 0}},
        {{0, 5, 0}, {0, 0, 0}, {0, 1, 0}},   // looking down the up axis: fallback z
        {{0, 0, 5}, {0, 0, 0}, {0, 0, 1}},   // fallback x
        {{1, 1, 1}, {1, 1, 1}, {0, 1, 0}},   // eye == target
        {{NAN, 0, 0}, {0, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        LookAtBasis b = look_at_basis(c.eye, c.target, c.up);
        // Unit lengths and right angles are checked for every case, including those where eye and
        // target coincide or a coordinate is NaN, so callers get a usable basis without testing
        // their input.
        EXPECT_NEAR(dot3(b.right, b.right), 1, 1e-5f);
        EXPECT_NEAR(dot3(b.up, b.up), 1, 1e-5f);
        EXPECT_NEAR(dot3(b.forward, b.forward), 1, 1e-5f);
        EXPECT_NEAR(dot3(b.right, b.up), 0, 1e-5f);
        EXPECT_NEAR(dot3(b.right, b.forward), 0, 1e-5f);
        EXPECT_NEAR(dot3(b.up, b.forward), 0, 1e-5f);
    }
    // The view matrix puts the target on the -z axis.
    Mat4 v = mat4_look_at({3, 4, 5}, {1, 1, 1}, {0, 1, 0});
    Vec3 p = apply_point(v, {1, 1, 1});
    EXPECT_NEAR(p.x, 0, 1e-5f);
    EXPECT_NEAR(p.y, 0, 1e-5f);
    // From the eye to the target is (-2, -3, -4), so the depth is the square root of 29, about
    // 5.39.
    EXPECT_NEAR(p.z, -std::sqrt(4.f + 9 + 16), 1e-5f);
}

TEST(Matrix, ProjectionsMapNearToZeroAndFarToOne) {
    // The camera looks down -z, so points in front have negative z. Dividing by w gives the depth
    // after projection; for the orthographic matrix w stays 1.
    auto depth = [](const Mat4& m, float z) {
        Vec4 c = mat4_mul_vec4(m, {0, 0, z, 1});
        return c.z / c.w;
    };
    Mat4 p = mat4_perspective(1.0f, 1.5f, 0.1f, 100);
    EXPECT_NEAR(depth(p, -0.1f), 0, 1e-5f);
    EXPECT_NEAR(depth(p, -100), 1, 1e-5f);
    Mat4 o = mat4_ortho(-2, 2, -1, 1, 1, 11);
    EXPECT_NEAR(depth(o, -1), 0, 1e-6f);
    EXPECT_NEAR(depth(o, -11), 1, 1e-6f);
    // The right and top limits of the view volume land on 1, whatever the depth between near and
    // far.
    Vec4 corner = mat4_mul_vec4(o, {2, 1, -5, 1});
    EXPECT_NEAR(corner.x, 1, 1e-6f);
    EXPECT_NEAR(corner.y, 1, 1e-6f);
    Mat4 f = mat4_frustum(-0.2f, 0.2f, -0.1f, 0.1f, 0.1f, 50);
    EXPECT_NEAR(depth(f, -0.1f), 0, 1e-5f);
    EXPECT_NEAR(depth(f, -50), 1, 1e-5f);
    // A symmetric frustum equals the perspective of the same lens.
    float fov = 2 * std::atan(0.1f / 0.1f);
    // Half the height, 0.1, at a near distance of 0.1 gives a tangent of 1, a 90 degree field of
    // view; the width of 0.4 over the height of 0.2 gives the aspect of 2.
    expect_mat_near(mat4_frustum(-0.2f, 0.2f, -0.1f, 0.1f, 0.1f, 50), mat4_perspective(fov, 2, 0.1f, 50));
}

TEST(Matrix, TransformBox) {
    Bounds b{-1, -1, -1, 1, 2, 3};
    // A quarter turn about z takes x to -y and y to x. The box's y range of -1 to 2 becomes -2 to
    // 1 in x, and moving by 10 gives 8 to 11.
    Mat4 m = mat4_from_trs({10, 0, 0}, axis_angle({0, 0, 1}, 1.5707964f), {1, 1, 1});
    Bounds r = transform_box(b, m);
    EXPECT_NEAR(r.min_x, 8, 1e-5f);
    EXPECT_NEAR(r.max_x, 11, 1e-5f);
    EXPECT_NEAR(r.min_y, -1, 1e-5f);
    EXPECT_NEAR(r.max_y, 1, 1e-5f);
    EXPECT_NEAR(r.max_z, 3, 1e-5f);
    // An empty box must stay empty: moving its infinite corners through the matrix could produce
    // NaN or a box that looks valid.
    EXPECT_FALSE(transform_box(Bounds{}, m).valid());
    EXPECT_FALSE(transform_box(Bounds{0, NAN, 0, 1, 1, 1}, m).valid());
    EXPECT_TRUE(std::isinf(transform_box(Bounds{}, m).min_x));
}
