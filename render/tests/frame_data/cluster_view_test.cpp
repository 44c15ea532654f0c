// The camera's cluster view and the screen weight of a light.
#include <gtest/gtest.h>

#include <cmath>

#include "frame_data/cluster_view.h"
#include "frame_data/frame_math.h"

namespace tarnwick::render {
namespace {

Request_View view_request() {
    Request_View r;
    r.width = 1920;
    r.height = 1080;
    wire::CameraRecord& c = r.header.camera;
    c.eye_z = 10;
    c.up_y = 1;
    c.fov_y_radians = 1.0f;
    c.near_z = 0.1f;
    c.far_z = 1000.0f;
    return r;
}

Render_Context sized_context(uint32_t w, uint32_t h) {
    Render_Context c;
    c.render_width = w;
    c.render_height = h;
    return c;
}

TEST(ClusterView, MirrorSizesHalfOrQuarterNeverBelowSixteen) {
    const Mirror_Plane floor{{0, 0, 0}, {0, 2, 0}};
    struct Case {
        uint32_t w, h, interaction;
        const Mirror_Plane* mirror;
        float ew, eh;
    };
    const Case cases[] = {
        {1920, 1080, 0, nullptr, 1920, 1080}, {1920, 1080, 0, &floor, 960, 540}, {1920, 1080, 1, &floor, 480, 270},
        {20, 20, 0, &floor, 16, 16},          {20, 20, 1, &floor, 16, 16},
    };
    for (const Case& c : cases) {
        Request_View r = view_request();
        r.header.settings.interaction = c.interaction;
        const Cluster_View v = camera_cluster_view(r, sized_context(c.w, c.h), {}, c.mirror, nullptr, Helper_Options{});
        EXPECT_EQ(v.width, c.ew);
        EXPECT_EQ(v.height, c.eh);
    }
    Helper_Options half_while_moving;
    half_while_moving.reflect_moving_quarter = false;
    Request_View r = view_request();
    r.header.settings.interaction = 1;
    EXPECT_EQ(camera_cluster_view(r, sized_context(1920, 1080), {}, &floor, nullptr, half_while_moving).width, 960);
}

TEST(ClusterView, MirrorJitterAndNearFarFitting) {
    Request_View r = view_request();
    r.header.camera.eye_y = 3;
    const Render_Context context = sized_context(1920, 1080);
    // A point above the floor seen in the mirror lands where its reflection
    // lands in the plain view.
    const Mirror_Plane floor{{0, 1, 0}, {0, 5, 0}};
    const Cluster_View plain = camera_cluster_view(r, context, {}, nullptr, nullptr, Helper_Options{});
    const Cluster_View mirrored = camera_cluster_view(r, context, {}, &floor, nullptr, Helper_Options{});
    const Vec4 a = mat4_apply(mirrored.view, {0.5f, 4, -2, 1});
    const Vec4 b = mat4_apply(plain.view, {0.5f, -2, -2, 1});
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);

    // The jitter moves every projected point by the same NDC shift.
    const Cluster_View jittered = camera_cluster_view(r, context, {0.01f, -0.02f}, nullptr, nullptr, Helper_Options{});
    const Mat4 p0 = matrix_inverse(plain.inv_proj), p1 = matrix_inverse(jittered.inv_proj);
    for (Vec4 q : {Vec4{0.5f, 0.2f, -3, 1}, Vec4{-4, 1, -40, 1}}) {
        const Vec4 c0 = mat4_apply(p0, q), c1 = mat4_apply(p1, q);
        EXPECT_NEAR(c1.x / c1.w - c0.x / c0.w, 0.01f, 1e-4f);
        EXPECT_NEAR(c1.y / c1.w - c0.y / c0.w, -0.02f, 1e-4f);
    }

    // Without a scene: the camera's planes, a non-positive near corrected.
    EXPECT_FLOAT_EQ(plain.near, 0.1f);
    EXPECT_FLOAT_EQ(plain.far, 1000.0f);
    Request_View zero_near = view_request();
    zero_near.header.camera.near_z = 0;
    EXPECT_FLOAT_EQ(camera_cluster_view(zero_near, context, {}, nullptr, nullptr, Helper_Options{}).near, 0.1f);

    // A scene from depth 8 to 12 (eye at z 10, box z -2..2): 1 % margins.
    Request_View fit = view_request();
    const Bounds box{-1, -1, -2, 1, 1, 2};
    Cluster_View v = camera_cluster_view(fit, context, {}, nullptr, &box, Helper_Options{});
    EXPECT_NEAR(v.near, 7.96f, 1e-4f);
    EXPECT_NEAR(v.far, 12.04f, 1e-4f);
    // The projection keeps the camera's own planes.
    EXPECT_NEAR(view_depth_of(v.inv_proj, 0.0f), 0.1f, 1e-4f);
    // A scene behind the camera leaves the planes alone.
    const Bounds behind{-1, -1, 20, 1, 1, 30};
    v = camera_cluster_view(fit, context, {}, nullptr, &behind, Helper_Options{});
    EXPECT_FLOAT_EQ(v.near, 0.1f);
    EXPECT_FLOAT_EQ(v.far, 1000.0f);
}

TEST(LightScreenWeight, LuminanceTimesCoverage) {
    const Request_View r = view_request();
    const Cluster_View view = camera_cluster_view(r, sized_context(1920, 1080), {}, nullptr, nullptr, Helper_Options{});
    const Mat4 projection = matrix_inverse(view.inv_proj);
    Light_Shape light;
    light.color = {1, 1, 1};
    light.intensity = 2;
    light.position = {0, 0, 0};

    light.falloff = 3;  // no falloff: the whole screen
    EXPECT_FLOAT_EQ(light_screen_weight(light, view, projection), 2.0f);
    Light_Shape black = light;
    black.color = {0, 0, 0};
    EXPECT_EQ(light_screen_weight(black, view, projection), 0.0f);
    black = light;
    black.intensity = 0;
    EXPECT_EQ(light_screen_weight(black, view, projection), 0.0f);

    // The camera inside the sphere of influence.
    light.falloff = 0;
    light.range = 50;
    EXPECT_FLOAT_EQ(light_screen_weight(light, view, projection), 2.0f);
    // A small sphere far ahead covers a little of the screen.
    light.range = 1;
    light.position = {0, 0, -90};
    const float small = light_screen_weight(light, view, projection);
    EXPECT_GT(small, 0.0f);
    EXPECT_LT(small, 0.01f);
    // Larger is more; off to the side and behind the camera is nothing.
    light.range = 10;
    EXPECT_GT(light_screen_weight(light, view, projection), small);
    light.range = 1;
    light.position = {500, 0, -90};
    EXPECT_EQ(light_screen_weight(light, view, projection), 0.0f);
    light.position = {0, 0, 30};
    EXPECT_EQ(light_screen_weight(light, view, projection), 0.0f);

    // Near the sphere's surface the coverage blends towards 1.
    light.position = {0, 0, -0.5f};  // centre 10.5 away, radius 10
    light.range = 10;
    const float close = light_screen_weight(light, view, projection);
    EXPECT_GT(close, 1.0f);
    EXPECT_LE(close, 2.0f);
}

TEST(SphereScreenExtent, MatchesProjectedTangentsAndTheNearClip) {
    Request_View r = view_request();
    r.width = r.height = 100;
    const Mat4 p = projection_of(r);
    const float t = std::tan(0.5f);
    // A sphere of radius 1 centred 10 ahead on the axis: tangent lines at
    // angle asin(1/10) either side.
    Screen_Extent e = sphere_screen_extent(p, 0, 0.0f, -10.0f, 1.0f, 0.1f, true);
    const float half = std::tan(std::asin(0.1f)) / t;
    EXPECT_NEAR(e.max, half, 1e-4f);
    EXPECT_NEAR(e.min, -half, 1e-4f);
    // A sphere crossing the near plane is clipped to its section there.
    e = sphere_screen_extent(p, 1, 0.5f, -1.0f, 1.5f, 0.1f, true);
    EXPECT_TRUE(std::isfinite(e.min) && std::isfinite(e.max));
    EXPECT_LT(e.min, e.max);
    // Orthographic: the centre plus and minus the radius.
    r.header.camera.projection = 1;
    r.header.camera.view_half_height = 5;
    e = sphere_screen_extent(projection_of(r), 0, 1.0f, -10.0f, 2.0f, 0.1f, false);
    EXPECT_NEAR(e.min, -0.2f, 1e-6f);
    EXPECT_NEAR(e.max, 0.6f, 1e-6f);
}

}  // namespace
}  // namespace tarnwick::render
