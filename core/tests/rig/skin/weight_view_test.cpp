#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "tarnwick/rig/skin/weight_view.h"
#include "tarnwick/scene/matrix.h"

using namespace tarnwick;

namespace {

// Looking down -z at the origin from z = 5.
Camera front_camera() {
    Camera c;
    c.eye = {0, 0, 5};
    c.target = {0, 0, 0};
    c.up = {0, 1, 0};
    c.fov_y_radians = 0.8f;
    c.near_z = 0.1f;
    c.far_z = 100;
    return c;
}

Scene triangles(std::vector<Vec3> p, std::vector<uint32_t> idx) {
    Scene s;
    s.positions = std::move(p);
    s.indices = std::move(idx);
    return s;
}

size_t count(const WeightView& v, uint32_t id) {
    size_t n = 0;
    for (uint32_t t : v.triangle) n += t == id;
    return n;
}

uint32_t at(const WeightView& v, uint32_t x, uint32_t y) { return v.triangle[size_t(y) * v.width + x]; }

}  // namespace

TEST(WeightView, NothingToDrawIsRefused) {
    const Scene tri = triangles({{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}, {0, 1, 2});
    struct Case {
        const char* what;
        Scene scene;
        uint32_t w, h;
    };
    const Case cases[] = {
        {"no width", tri, 0, 64},
        {"no height", tri, 64, 0},
        {"no vertices", Scene{}, 64, 64},
        {"two indices", triangles({{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}, {0, 1}), 64, 64},
        {"wider than any pane", tri, kWeightViewMaxSide + 1, 1},
        {"more pixels than any pane", tri, kWeightViewMaxSide, kWeightViewMaxSide},
    };
    for (const Case& c : cases) {
        WeightView v;
        EXPECT_FALSE(render_weight_view(c.scene, {}, front_camera(), c.w, c.h, v)) << c.what;
    }
    WeightView v;
    std::atomic<bool> cancel{true};
    EXPECT_FALSE(render_weight_view(tri, {}, front_camera(), 64, 64, v, &cancel)) << "cancelled";
    cancel = false;
    EXPECT_TRUE(render_weight_view(tri, {}, front_camera(), 64, 64, v, &cancel));
    EXPECT_GT(count(v, 1), 100u);
    EXPECT_EQ(v.depth.size(), 64u * 64u);
}

TEST(WeightView, TheNearerTriangleWinsAndTiesKeepTheLowerIndex) {
    // Triangle 0 and 1 coincide at z = 0; triangle 2 is the same shape
    // nearer the eye, over the left half only.
    const Scene s = triangles({{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}, {-1, -1, 0}, {1, -1, 0}, {0, 1, 0},
                               {-1.5f, -1, 1}, {0, -1, 1}, {-1.5f, 1, 1}},
                              {3, 4, 5, 2, 1, 0, 6, 7, 8});
    WeightView v;
    ASSERT_TRUE(render_weight_view(s, {}, front_camera(), 128, 96, v));
    EXPECT_EQ(at(v, 64, 60), 1u);  // both windings drawn, the lower index kept
    EXPECT_EQ(count(v, 2), 0u);
    EXPECT_GT(count(v, 3), 0u);
    EXPECT_EQ(at(v, 2, 2), 0u);
    EXPECT_EQ(v.depth[size_t(2) * 128 + 2], 1.0f);
    // Every drawn pixel's depth is below 1 and the background's is 1.
    for (size_t i = 0; i < v.depth.size(); ++i) EXPECT_EQ(v.depth[i] < 1.0f, v.triangle[i] != 0) << i;
}

TEST(WeightView, ACornerBehindTheEyeDropsItsTriangle) {
    // Triangle 0 reaches behind the eye; triangle 1 sits between the eye and
    // the near plane (only w decides); triangle 2 is plain.
    const Scene s = triangles({{-1, -1, 0}, {1, -1, 0}, {0, 1, 8},
                               {-0.02f, -0.02f, 4.95f}, {0.02f, -0.02f, 4.95f}, {0, 0.02f, 4.95f},
                               {-3, -3, -1}, {-2, -3, -1}, {-2.5f, -2, -1}},
                              {0, 1, 2, 3, 4, 5, 6, 7, 8});
    WeightView v;
    ASSERT_TRUE(render_weight_view(s, {}, front_camera(), 96, 96, v));
    EXPECT_EQ(count(v, 1), 0u);
    EXPECT_GT(count(v, 2), 0u);
    EXPECT_GT(count(v, 3), 0u);
}

TEST(WeightView, AHugeTriangleIsClippedToThePane) {
    // Corners a million units out: the box is clipped before its loops run,
    // so the pane fills at the cost of the pane.
    const Scene s = triangles({{-1e6f, -1e6f, 0}, {1e6f, -1e6f, 0}, {0, 1e6f, 0}}, {0, 1, 2});
    WeightView v;
    ASSERT_TRUE(render_weight_view(s, {}, front_camera(), 200, 100, v));
    EXPECT_EQ(count(v, 1), 200u * 100u);
}

TEST(WeightView, SkinningMovesTheVerticesWithoutRenormalising) {
    Scene s = triangles({{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}, {0, 1, 2});
    Mat4 shift;
    shift.m[12] = 2;  // +2 in x
    const Mat4 skin[] = {shift, Mat4{}};
    WeightView v;
    // No influences: the stored pose.
    ASSERT_TRUE(render_weight_view(s, skin, front_camera(), 32, 32, v));
    EXPECT_EQ(v.posed[1].x, 1.0f);
    std::vector<SkinInfluence> inf(3);
    for (SkinInfluence& i : inf) i.weights[0] = 1;
    inf[2].weights[0] = 0.5f;  // sums to one half: drawn toward the origin
    inf[1].bones[0] = 7;       // no such matrix: the stored position
    s.skin = inf;
    ASSERT_TRUE(render_weight_view(s, skin, front_camera(), 32, 32, v));
    EXPECT_FLOAT_EQ(v.posed[0].x, 1.0f);
    EXPECT_FLOAT_EQ(v.posed[1].x, 1.0f);
    EXPECT_FLOAT_EQ(v.posed[2].x, 1.0f);
    EXPECT_FLOAT_EQ(v.posed[2].y, 0.5f);
    s.skin = std::vector<SkinInfluence>(2);  // not one per vertex: the stored pose
    ASSERT_TRUE(render_weight_view(s, skin, front_camera(), 32, 32, v));
    EXPECT_EQ(v.posed[0].x, -1.0f);
}

TEST(WeightView, PickFindsTheNearestCornerAndTheModelPoint) {
    Scene s = triangles({{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}, {0, 1, 2});
    Mat4 lift;
    lift.m[13] = 0.5f;  // posed half a unit up
    const Mat4 skin[] = {lift};
    std::vector<SkinInfluence> inf(3);
    for (SkinInfluence& i : inf) i.weights[0] = 1;
    s.skin = inf;
    WeightView v;
    ASSERT_TRUE(render_weight_view(s, skin, front_camera(), 200, 200, v));
    float x = 0, y = 0;
    ASSERT_TRUE(project_to_pixel(v.camera, 200, 200, {0.9f, -0.45f, 0}, x, y));
    uint32_t vertex = 99;
    Vec3 point;
    ASSERT_TRUE(v.pick(s, x, y, vertex, point));
    EXPECT_EQ(vertex, 1u);
    EXPECT_NEAR(point.x, 0.9f, 0.03f);
    EXPECT_NEAR(point.y, -0.95f, 0.03f);  // in the stored pose
    EXPECT_FALSE(v.pick(s, 1, 1, vertex, point)) << "background";
    EXPECT_FALSE(v.pick(s, -1, y, vertex, point)) << "negative";
    EXPECT_FALSE(v.pick(s, 200, y, vertex, point)) << "past the width";
    EXPECT_FALSE(v.pick(s, x, NAN, vertex, point)) << "not a number";
    Scene grown = s;
    grown.positions.write().push_back({0, 0, 0});
    EXPECT_FALSE(v.pick(grown, x, y, vertex, point)) << "the vertex count changed";
}
