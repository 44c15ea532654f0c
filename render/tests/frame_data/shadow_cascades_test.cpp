// The key light's cascades on the CPU: split distances, the whole-scene and
// camera fits, texel snapping, the keep cache and the cascade matrices.
#include <gtest/gtest.h>

#include <cmath>

#include "frame_data/frame_math.h"
#include "frame_data/shadow_cascades.h"
#include "gpu/platform.h"

namespace tarnwick::render {
namespace {

Request_View camera_request() {
    Request_View r;
    r.width = 64;
    r.height = 64;
    wire::CameraRecord& c = r.header.camera;
    c.eye_x = 0, c.eye_y = 2, c.eye_z = 6;
    c.up_y = 1;
    c.fov_y_radians = 0.9f;
    c.near_z = 0.1f;
    c.far_z = 100.0f;
    r.header.scene_id = 7;
    return r;
}

Vec3 through(const Mat4& m, Vec3 p, float& w) {
    const Vec4 v = mat4_apply(m, {p.x, p.y, p.z, 1.0f});
    w = v.w;
    return {v.x, v.y, v.z};
}

bool finite(const Mat4& m) {
    for (float v : m.m)
        if (!std::isfinite(v)) return false;
    return true;
}

const std::array<float, 6> unit_box = {-1, 0, -1, 1, 2, 1};

Cascade_Frame frame_for(Vec3 light, uint32_t layers) {
    Cascade_Frame f;
    f.key_direction = light;
    f.draw_bounds = unit_box;
    f.layer_count = layers;
    return f;
}

TEST(CascadeSplits, KnownCamerasAndANearOfZero) {
    const std::array<float, 5> s = cascade_splits(0.1f, 100.0f, 4);
    EXPECT_FLOAT_EQ(s[0], 0.1f);
    EXPECT_NEAR(s[1], 0.25f * 25.075f + 0.75f * 0.1f * std::pow(1000.0f, 0.25f), 1e-3);
    EXPECT_NEAR(s[1], 6.69f, 0.01f);
    EXPECT_NEAR(s[2], 14.88f, 0.01f);
    EXPECT_NEAR(s[3], 32.09f, 0.01f);
    EXPECT_FLOAT_EQ(s[4], 100.0f);
    // A near plane of 0 keeps s0 at 0 and takes 0.0001 far for the
    // geometric part.
    const std::array<float, 5> z = cascade_splits(0.0f, 100.0f, 2);
    EXPECT_FLOAT_EQ(z[0], 0.0f);
    EXPECT_NEAR(z[1], 0.25f * 50.0f + 0.75f * 0.01f * std::sqrt(10000.0f), 1e-3);
    EXPECT_FLOAT_EQ(z[2], 100.0f);
    EXPECT_FLOAT_EQ(z[4], 100.0f);
}

TEST(CascadeFit, WholeSceneBoxHoldsTheSceneAndItsShadowOnTheFloor) {
    Request_View r = camera_request();
    Cascade_State s;
    s.key_shadow_active = true;
    s.softness = 0.0093f;
    const Vec3 light{0.6f, -0.8f, 0.0f};
    cascades_fit(s, frame_for(light, 4), r);
    ASSERT_EQ(s.count, 1);
    EXPECT_TRUE(s.whole_scene);
    EXPECT_EQ(s.split_far[0], largest_float);
    EXPECT_EQ(s.view_plane[0], 0.0f);
    // Every corner of the scene and the floor shadow of the top corner at
    // (1, 2, 1): 2 / 0.8 along the light, to x = 2.5, lies inside the
    // cascade's clip volume.
    const Vec3 points[] = {{-1, 0, -1}, {1, 2, 1}, {1, 0, 1}, {-1, 2, -1}, {1 + 1.5f, 0, 1}};
    for (const Vec3& p : points) {
        float w;
        const Vec3 c = through(s.matrices[0], p, w);
        EXPECT_FLOAT_EQ(w, 1.0f);
        EXPECT_LE(std::fabs(c.x), 1.0001f);
        EXPECT_LE(std::fabs(c.y), 1.0001f);
        EXPECT_GE(c.z, -1e-4f);
        EXPECT_LE(c.z, 1.0001f);
    }
    // The light shines downwards: the top of the box is nearer the light.
    float w;
    EXPECT_LT(through(s.matrices[0], {0, 2, 0}, w).z, through(s.matrices[0], {0, 0, 0}, w).z);
    EXPECT_FLOAT_EQ(s.applied[0].texel, 2 * std::max(s.applied[0].half_width, s.applied[0].half_height) / 2048);
}

TEST(CascadeFit, UpwardLightAddsNoFloorPointsAndVerticalLightUsesTheZHint) {
    Request_View r = camera_request();
    Cascade_State up, down;
    up.key_shadow_active = down.key_shadow_active = true;
    cascades_fit(up, frame_for({0, 1, 0}, 1), r);
    cascades_fit(down, frame_for({0, -1, 0}, 1), r);
    ASSERT_EQ(up.count, 1);
    // Straight down or up: the up hint is +z.
    EXPECT_EQ(up.boxes[0].up_hint.z, 1.0f);
    EXPECT_EQ(down.boxes[0].up_hint.z, 1.0f);
    // Straight up the scene is seen end on, the box is just the scene.
    EXPECT_NEAR(up.boxes[0].half_width, 1.0f, 0.01f);
}

TEST(CascadeFit, CameraFitCoversEachSliceAndGrowsRadiiByEighthOctaves) {
    Request_View r = camera_request();
    r.header.settings.flags = 1;  // wide shadows
    Cascade_State s;
    s.key_shadow_active = true;
    s.softness = 0.0093f;
    cascades_fit(s, frame_for({0.3f, -1.0f, 0.2f}, 4), r);
    ASSERT_EQ(s.count, 4);
    EXPECT_FALSE(s.whole_scene);
    EXPECT_FLOAT_EQ(s.cascade_near, 0.1f);
    // The far distance is capped at |eye - centre| + 4 x diagonal.
    const float cap = std::sqrt(1 + 36.0f) + 4 * std::sqrt(12.0f);
    EXPECT_NEAR(s.split_far[3], cap, 1e-3);
    for (int i = 0; i < 4; ++i) {
        const float r8 = 8 * std::log2(s.boxes[size_t(i)].half_width);
        EXPECT_NEAR(r8, std::round(r8), 1e-3) << i;
        EXPECT_FLOAT_EQ(s.boxes[size_t(i)].far, 3 * s.boxes[size_t(i)].near);
        if (i > 0) {
            EXPECT_GT(s.split_far[size_t(i)], s.split_far[size_t(i) - 1]);
        }
        EXPECT_TRUE(finite(s.matrices[size_t(i)]));
    }
    // The view plane measures distance along the camera's forward axis.
    const float d = s.view_plane[0] * 0 + s.view_plane[1] * 2 + s.view_plane[2] * 6 + s.view_plane[3];
    EXPECT_NEAR(d, 0.0f, 1e-5);
    // A point at view distance 3 on the axis lies within cascade 0 or 1's
    // clip volume, whichever holds that distance.
    const float fwd[3] = {s.view_plane[0], s.view_plane[1], s.view_plane[2]};
    const Vec3 p{3 * fwd[0], 2 + 3 * fwd[1], 6 + 3 * fwd[2]};
    const int k = 3 <= s.split_far[0] ? 0 : 1;
    float w;
    const Vec3 c = through(s.matrices[size_t(k)], p, w);
    EXPECT_LE(std::fabs(c.x), 1.0f);
    EXPECT_LE(std::fabs(c.y), 1.0f);
    EXPECT_GE(c.z, 0.0f);
    EXPECT_LE(c.z, 1.0f);
    // A tight measured range narrows the fit; a reversed one is ignored.
    Cascade_State t = s;
    t.range[0] = 2.0f, t.range[1] = 9.0f;
    cascades_fit(t, frame_for({0.3f, -1.0f, 0.2f}, 4), r);
    EXPECT_FLOAT_EQ(t.cascade_near, 2.0f);
    EXPECT_FLOAT_EQ(t.split_far[3], 9.0f);
    t.range[0] = 9.0f, t.range[1] = 2.0f;
    cascades_fit(t, frame_for({0.3f, -1.0f, 0.2f}, 4), r);
    EXPECT_FLOAT_EQ(t.cascade_near, 0.1f);
}

TEST(CascadeFit, WhichFitByLightKindWideShadowsAndLayers) {
    struct Case {
        bool point;
        uint32_t flags, layers;
        int64_t count;
        bool whole;
    };
    const Case cases[] = {
        {false, 0, 4, 1, true},         // plain directional
        {false, 1, 4, 4, false},        // wide shadows
        {false, 1u << 17, 3, 3, false}, // the other wide-shadow bit
        {false, 1, 1, 1, true},         // one layer only
        {true, 0, 4, 1, true},          // a point key: whole scene
        {true, 1, 4, 0, false},         // a point key with wide shadows: none
        {false, 1, 0, 0, false},        // no layers
    };
    for (const Case& c : cases) {
        Request_View r = camera_request();
        r.header.settings.flags = c.flags;
        Cascade_State s;
        s.key_shadow_active = true;
        Cascade_Frame f = frame_for({0, -1, 0.5f}, c.layers);
        f.key_not_directional = c.point;
        cascades_fit(s, f, r);
        EXPECT_EQ(s.count, c.count) << c.flags << " " << c.layers << " " << c.point;
        EXPECT_EQ(s.whole_scene, c.whole) << c.flags << " " << c.layers << " " << c.point;
    }
    // Without an active key shadow nothing is fitted.
    Request_View r = camera_request();
    Cascade_State s;
    cascades_fit(s, frame_for({0, -1, 0}, 4), r);
    EXPECT_EQ(s.count, 0);
}

TEST(ShadowSnap, CentresLandOnWholeTexelsAndStayWhenAlreadyThere) {
    Cascade_Box b;
    b.centre = {0.3337f, 1.71f, -2.2f};
    b.half_width = b.half_height = 10.24f;  // texel 0.01
    const Vec3 l{0, -1, 0.0001f};
    b.up_hint = {0, 0, 1};
    const Cascade_Box s = shadow_snap_to_texels(b, l, 2048);
    const Mat4 basis = look_at_view({0, 0, 0}, l, b.up_hint);
    const float x = s.centre.x * basis.m[0] + s.centre.y * basis.m[4] + s.centre.z * basis.m[8];
    const float y = s.centre.x * basis.m[1] + s.centre.y * basis.m[5] + s.centre.z * basis.m[9];
    EXPECT_NEAR(x / 0.01f, std::round(x / 0.01f), 1e-3);
    EXPECT_NEAR(y / 0.01f, std::round(y / 0.01f), 1e-3);
    const Cascade_Box again = shadow_snap_to_texels(s, l, 2048);
    EXPECT_NEAR(again.centre.x, s.centre.x, 1e-6);
    EXPECT_NEAR(again.centre.y, s.centre.y, 1e-6);
    EXPECT_NEAR(again.centre.z, s.centre.z, 1e-6);
    EXPECT_EQ(again.half_width, b.half_width);
}

TEST(CascadeKeep, FarCascadesKeptWhileTheKeyHoldsAndRefitOtherwise) {
    const Helper_Options defaults;
    EXPECT_FALSE(cascade_keep_on(0, defaults));
    EXPECT_TRUE(cascade_keep_on(1, defaults));
    Helper_Options switched_off;
    switched_off.cascade_keep = false;
    EXPECT_FALSE(cascade_keep_on(1, switched_off));

    Request_View r = camera_request();
    r.header.settings.flags = 1;
    Cascade_State s;
    s.key_shadow_active = true;
    Cascade_Frame f = frame_for({0.3f, -1.0f, 0.2f}, 4);
    f.keep_on = true;
    f.key = 42;
    cascades_fit(s, f, r);
    EXPECT_EQ(s.keep_key, 42u);
    EXPECT_FALSE(s.refit[0]);
    EXPECT_TRUE(s.refit[1] && s.refit[2] && s.refit[3]);
    // A refit cascade is drawn from the grown, snapped box the cache holds.
    EXPECT_FLOAT_EQ(s.applied[1].half_width, s.keep[1].box.half_width);
    EXPECT_FLOAT_EQ(s.applied[1].half_width, s.boxes[1].half_width * 1.25f);
    // The same frame again keeps the far cascades.
    cascades_fit(s, f, r);
    EXPECT_FALSE(s.kept[0]);
    EXPECT_TRUE(s.kept[1] && s.kept[2] && s.kept[3]);
    EXPECT_FALSE(s.refit[1]);
    // A small camera move stays inside the grown boxes of the far cascades.
    r.header.camera.eye_x += 0.01f;
    cascades_fit(s, f, r);
    EXPECT_TRUE(s.kept[3]);
    // A new key empties the cache and refits.
    f.key = 43;
    cascades_fit(s, f, r);
    EXPECT_TRUE(s.refit[1]);
    EXPECT_FALSE(s.kept[1]);
    // Keeping off: no cache, keep key 0.
    f.keep_on = false;
    cascades_fit(s, f, r);
    EXPECT_EQ(s.keep_key, 0u);
    EXPECT_FALSE(s.kept[1] || s.refit[1]);
    EXPECT_EQ(s.keep[1].valid, 0u);
}

TEST(CascadeKeep, ACoarserCachedTexelIsNotKept) {
    Request_View r = camera_request();
    r.header.settings.flags = 1;
    Cascade_State s;
    s.key_shadow_active = true;
    Cascade_Frame f = frame_for({0.3f, -1.0f, 0.2f}, 2);
    f.keep_on = true;
    f.key = 5;
    cascades_fit(s, f, r);
    ASSERT_TRUE(s.refit[1]);
    // Inflate the cached box so the new box lies well inside it but its
    // texel is more than 1.5 times the new fit's.
    s.keep[1].box.half_width *= 4;
    s.keep[1].box.half_height *= 4;
    s.keep[1].box.near -= 100;
    s.keep[1].box.far += 100;
    s.keep[1].box.texel = s.boxes[1].texel * 1.6f;
    cascades_fit(s, f, r);
    EXPECT_FALSE(s.kept[1]);
    EXPECT_TRUE(s.refit[1]);
}

TEST(CascadeMatrices, DegenerateInputsNeverGiveNaN) {
    Request_View r = camera_request();
    r.header.camera.eye_x = r.header.camera.target_x;
    r.header.camera.eye_y = r.header.camera.target_y;
    r.header.camera.eye_z = r.header.camera.target_z;
    r.header.settings.flags = 1;
    const std::array<float, 6> flat = {0, 0, 0, 0, 0, 0};
    for (const Vec3 light : {Vec3{0, 0, 0}, Vec3{0, -1, 0}, Vec3{1e-30f, 0, 0}}) {
        Cascade_State s;
        s.key_shadow_active = true;
        Cascade_Frame f = frame_for(light, 4);
        f.draw_bounds = flat;
        cascades_fit(s, f, r);
        for (int64_t k = 0; k < s.count; ++k) EXPECT_TRUE(finite(s.matrices[size_t(k)])) << k;
        EXPECT_TRUE(std::isfinite(s.fitted_direction.x + s.fitted_direction.y + s.fitted_direction.z));
    }
}

TEST(CascadeKeep, KeyFollowsSceneTimeAndKeyLight) {
    Request_View r = camera_request();
    uint8_t light[136] = {};
    const uint64_t a = cascade_keep_key(r, 1, light);
    light[0] = 1;
    const uint64_t b = cascade_keep_key(r, 1, light);
    r.header.settings.anim_time = 0.5f;
    const uint64_t c = cascade_keep_key(r, 1, light);
    const uint64_t d = cascade_keep_key(r, 2, light);
    EXPECT_NE(a, b);
    EXPECT_NE(b, c);
    EXPECT_NE(c, d);
    // A geometry id of 0 stands for the scene id.
    Request_View g = camera_request();
    g.header.geometry_id = 7;
    EXPECT_EQ(cascade_keep_key(g, 1, light), cascade_keep_key(camera_request(), 1, light));
}

}  // namespace
}  // namespace tarnwick::render
