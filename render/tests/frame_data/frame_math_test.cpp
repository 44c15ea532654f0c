// The shared matrix procedures and the per-frame switches.
#include <gtest/gtest.h>

#include <cmath>

#include "frame_data/frame_math.h"
#include "frame_data/frame_switches.h"

namespace tarnwick::render {
namespace {

// The target is left at its default and the aspect is not set, so the projection takes its aspect
// from w and h.
Request_View camera_request(uint32_t w, uint32_t h) {
    Request_View r;
    r.width = w;
    r.height = h;
    wire::CameraRecord& c = r.header.camera;
    c.eye_x = 1, c.eye_y = 2, c.eye_z = 5;
    c.up_y = 1;
    c.fov_y_radians = 0.8f;
    c.near_z = 0.1f;
    c.far_z = 100.0f;
    return r;
}

// Drops w without dividing by it, so it suits views and placements only. Projected points go
// through mat4_apply and are divided by the caller.
Vec3 transform(const Mat4& m, Vec3 p) {
    const Vec4 v = mat4_apply(m, {p.x, p.y, p.z, 1.0f});
    return {v.x, v.y, v.z};
}

// A tolerance of 0 demands equal values, which the tile and fallback cases rely on.
void expect_near_matrix(const Mat4& a, const Mat4& b, float tolerance) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tolerance) << "element " << i;
}

bool all_finite(const Mat4& m) {
    for (float v : m.m)
        if (!std::isfinite(v)) return false;
    return true;
}

TEST(LookAtView, OrthonormalForEveryUpAndEyeAtTheOrigin) {
    struct Case {
        Vec3 eye, target, up;
    };
    const Case cases[] = {
        {{1, 2, 5}, {0, 0, 0}, {0, 1, 0}},
        {{0, 5, 0}, {0, 0, 0}, {0, 1, 0}},   // up parallel to the view direction
        {{0, 0, 0}, {0, -3, 0}, {0, -1, 0}}, // looking down the up vector
        {{3, 0, 0}, {0, 0, 0}, {0, 0, 0}},   // no up at all
    };
    for (const Case& c : cases) {
        // For the last three cases the up vector gives no sideways axis, as its cross product with
        // the view direction is zero. look_at_view must then find another one instead of dividing
        // by 0.
        const Mat4 v = look_at_view(c.eye, c.target, c.up);
        ASSERT_TRUE(all_finite(v));
        // The eye goes to the origin, the target onto -z.
        const Vec3 eye = transform(v, c.eye), target = transform(v, c.target);
        EXPECT_NEAR(eye.x, 0, 1e-5f);
        EXPECT_NEAR(eye.y, 0, 1e-5f);
        EXPECT_NEAR(eye.z, 0, 1e-5f);
        EXPECT_NEAR(target.x, 0, 1e-5f);
        EXPECT_NEAR(target.y, 0, 1e-5f);
        // Only the sign is checked, because the distance to the target differs between cases.
        EXPECT_LT(target.z, 0);
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                float d = 0;
                // Matrices are stored by columns, so m[k * 4 + a] walks along row a. The rows must
                // be unit vectors at right angles to each other.
                for (int k = 0; k < 3; ++k) d += v.m[k * 4 + a] * v.m[k * 4 + b];
                EXPECT_NEAR(d, a == b ? 1.0f : 0.0f, 1e-5f);
            }
    }
}

TEST(LookAtView, EyeOnTheTargetLooksAlongPlusZ) {
    const Mat4 v = look_at_view({1, 1, 1}, {1, 1, 1}, {0, 1, 0});
    ASSERT_TRUE(all_finite(v));
    // There is no view direction to normalise, so +z stands in: a point one unit further along z
    // lies one unit ahead, at -1.
    const Vec3 ahead = transform(v, {1, 1, 2});
    EXPECT_NEAR(ahead.z, -1.0f, 1e-6f);
}

TEST(ProjectionOf, PerspectiveOrthographicAndAspectFromTheOutput) {
    Request_View r = camera_request(1920, 1080);
    Mat4 p = projection_of(r);
    const float t = std::tan(0.4f);
    EXPECT_NEAR(p.m[0], 1080.0f / 1920.0f / t, 1e-5f);
    EXPECT_NEAR(p.m[5], 1 / t, 1e-5f);
    // This element makes clip w the distance ahead of the eye, which gives the perspective divide.
    EXPECT_FLOAT_EQ(p.m[11], -1);
    // Near and far land on depth 0 and 1.
    for (float d : {0.1f, 100.0f}) {
        const Vec4 clip = mat4_apply(p, {0, 0, -d, 1});
        EXPECT_NEAR(clip.z / clip.w, d == 100.0f ? 1.0f : 0.0f, 1e-5f);
    }
    EXPECT_NEAR(view_depth_of(matrix_inverse(p), 0.0f), 0.1f, 1e-4f);
    // The tolerance is wide because depth is very flat near the far plane: around distance 100 a
    // whole unit changes it by only about 1e-5, so rounding errors grow on the way back.
    EXPECT_NEAR(view_depth_of(matrix_inverse(p), 1.0f), 100.0f, 0.05f);

    // A set aspect replaces the output's 1920 / 1080.
    r.header.camera.aspect = 2.0f;
    EXPECT_NEAR(projection_of(r).m[0], 1 / (2 * t), 1e-5f);

    r.header.camera.projection = 1;
    r.header.camera.view_half_height = 4;
    p = projection_of(r);
    // The aspect of 2 is still set, so the half width is 2 * 4 = 8.
    EXPECT_NEAR(p.m[0], 1 / 8.0f, 1e-6f);
    EXPECT_NEAR(p.m[5], 1 / 4.0f, 1e-6f);
    EXPECT_FLOAT_EQ(p.m[15], 1);
    EXPECT_FLOAT_EQ(p.m[11], 0);
    EXPECT_NEAR(view_depth_of(matrix_inverse(p), 0.0f), 0.1f, 1e-4f);
}

TEST(ProjectionOf, TilesMatchTheirPartOfTheWholeFrame) {
    for (uint32_t projection : {0u, 1u}) {
        Request_View whole = camera_request(400, 200);
        whole.header.camera.projection = projection;
        whole.header.camera.view_half_height = 3;
        const Mat4 frame = projection_of(whole);

        // The whole frame as a "tile" is the ordinary projection.
        Request_View same = whole;
        same.header.camera.frame_width = 400;
        same.header.camera.frame_height = 200;
        expect_near_matrix(projection_of(same), frame, 0);

        // A 100 x 50 tile at (300, 150): a point's tile coordinates are its
        // frame coordinates shifted and scaled.
        Request_View tile = same;
        tile.width = 100;
        tile.height = 50;
        tile.header.camera.aspect = 2;
        tile.header.camera.tile_x = 300;
        tile.header.camera.tile_y = 150;
        const Mat4 part = projection_of(tile);
        for (Vec3 p : {Vec3{1.0f, -0.5f, -4.0f}, Vec3{0.2f, -0.8f, -10.0f}}) {
            const Vec4 f = mat4_apply(frame, {p.x, p.y, p.z, 1});
            const Vec4 q = mat4_apply(part, {p.x, p.y, p.z, 1});
            const float fx = f.x / f.w, fy = f.y / f.w;
            // The tile covers pixels 300 to 400 of 400, which is 0.5 to 1 in frame coordinates,
            // and this maps those ends to -1 and 1. Rows count downwards, so rows 150 to 200 cover
            // -0.5 to -1, and -0.5 becomes the tile's top edge at 1.
            EXPECT_NEAR(q.x / q.w, (fx - 0.5f) * 4.0f - 1.0f, 1e-4f) << projection;
            EXPECT_NEAR(q.y / q.w, (fy + 0.5f) * 4.0f + 1.0f, 1e-4f) << projection;
            EXPECT_NEAR(q.z / q.w, f.z / f.w, 1e-5f);
        }
        // A tile outside the frame is ignored.
        tile.header.camera.tile_x = 350;
        // 350 + 100 passes the frame's width of 400. The result must equal a camera with no frame
        // size at all, for the 100 x 50 output.
        wire::CameraRecord untiled = tile.header.camera;
        untiled.frame_width = untiled.frame_height = 0;
        expect_near_matrix(projection_of(tile), projection_of_camera(untiled, 100, 50), 0);
    }
}

TEST(MatrixInverse, InvertsAndFallsBackToIdentityWhenSingular) {
    const Request_View r = camera_request(640, 480);
    const Mat4 vp = view_projection_of(r);
    const Mat4 product = mat4_multiply(vp, matrix_inverse(vp));
    expect_near_matrix(product, Mat4{}, 1e-4f);

    Mat4 singular;
    singular.m[0] = 0;  // a zero column
    expect_near_matrix(matrix_inverse(singular), Mat4{}, 0);
    Mat4 broken;
    // A NaN makes the determinant NaN, which a plain comparison with 0 would not catch.
    broken.m[5] = std::nanf("");
    expect_near_matrix(matrix_inverse(broken), Mat4{}, 0);
}

TEST(PlacementMatrix, ComposesThePlacementWithTheObjectsTransform) {
    Request_View r;
    wire::PlacementRecord placements[1];
    // A quarter turn about z, then a move of (10, 0, 0).
    const float turned[12] = {0, 1, 0, -1, 0, 0, 0, 0, 1, 10, 0, 0};
    std::copy(std::begin(turned), std::end(turned), placements[0].m);
    r.placements = placements;
    Mat4 object;
    object.m[12] = 1;  // moved by (1, 0, 0)
    // The object's own transform comes first: its origin moves to (1, 0, 0), turns to (0, 1, 0)
    // and then moves to (10, 1, 0). The other order would give (11, 0, 0).
    const Vec3 p = transform(placement_matrix(object, 0, r), {0, 0, 0});
    EXPECT_NEAR(p.x, 10, 1e-6f);
    EXPECT_NEAR(p.y, 1, 1e-6f);
    // Index 1 is past the only placement, so the object's transform applies alone.
    const Vec3 q = transform(placement_matrix(object, 1, r), {0, 0, 0});
    EXPECT_NEAR(q.x, 1, 1e-6f);
    EXPECT_NEAR(q.y, 0, 1e-6f);
}

TEST(FrameSwitches, SoftShadowsNeedSamplesAndASmallBudget) {
    struct Case {
        uint32_t samples;
        uint64_t budget;
        uint32_t shadow_flags;
        std::optional<int64_t> variable;
        bool expected;
    };
    const Case cases[] = {
        {8, 1, 0x2, std::nullopt, true},  {8, 1, 0x1, std::nullopt, false}, {0, 1, 0x2, std::nullopt, false},
        {8, 2, 0x2, std::nullopt, false}, {8, 2, 0x2, 1, false},            {8, 64, 0x0, 3, false},
        {8, 0, 0x0, 1, true},             {8, 0, 0x8, 0, false},            {8, 0, 0x8, -2, false},
    };
    // Samples must be above 0 and the budget at most 1. Only then does the level count, and a
    // given variable replaces the one in the flags: 1 switches soft shadows on with flags 0, while
    // 0 or -2 switches them off despite 0x8.
    for (const Case& c : cases) {
        Request_View r;
        r.header.settings.shadow_samples = c.samples;
        r.header.sample_budget = c.budget;
        r.header.settings.shadow_flags = c.shadow_flags;
        EXPECT_EQ(soft_shadow_wanted_with(r, c.variable), c.expected)
            << c.samples << " " << c.budget << " " << c.shadow_flags;
    }
}

TEST(FrameSwitches, PostProcessingAndReflectionDivisor) {
    Request_View r = camera_request(64, 64);
    r.header.settings.bloom_intensity = 0;
    uint32_t indices[3] = {0, 1, 2};
    r.indices = indices;
    r.header.settings.flags = 0;
    EXPECT_FALSE(post_wanted(r));
    r.header.settings.bloom_intensity = 0.1f;
    EXPECT_TRUE(post_wanted(r));
    r.header.settings.bloom_intensity = 0;
    r.header.settings.flags = 1u << 11;  // depth of field
    EXPECT_TRUE(post_wanted(r));
    // Depth of field is still on, but the eye now sits on the target, so there is no focus
    // distance and the effect does not count.
    r.header.camera.target_x = r.header.camera.eye_x, r.header.camera.target_y = r.header.camera.eye_y;
    r.header.camera.target_z = r.header.camera.eye_z;
    EXPECT_FALSE(post_wanted(r));
    r.header.settings.freestyle_flags = 1;
    EXPECT_FALSE(post_wanted(r));
    // Going from 1 to 3 adds bit 1; bit 0 alone is not enough.
    r.header.settings.freestyle_flags = 3;
    EXPECT_TRUE(post_wanted(r));
    // Splats alone never post-process.
    r.indices = {};
    // The freestyle flags are still 3, so it is the empty index list that rules post-processing
    // out.
    r.splats.count = 5;
    EXPECT_FALSE(post_wanted(r));

    Helper_Options options;
    EXPECT_EQ(reflect_resolution_divisor(r, options), 2u);
    r.header.settings.interaction = 1;
    EXPECT_EQ(reflect_resolution_divisor(r, options), 4u);
    // The option matters only while the camera is being moved: it keeps the divisor at 2 instead
    // of 4.
    options.reflect_moving_quarter = false;
    EXPECT_EQ(reflect_resolution_divisor(r, options), 2u);
}

}  // namespace
}  // namespace tarnwick::render
