// The thin-walls view on two plates a known distance from each other: the
// thin one is coloured, the thick one is not, and a second identical frame
// measures nothing again.
#include <gtest/gtest.h>

#include <vector>

#include "box_scenes.h"
#include "engine/frame/place_request.h"
#include "gpu_test_support.h"
#include "passes/forward/scene_upload.h"
#include "target/target.h"
#include "tarnwick/scene/camera.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::render;
using tw_render_test::Built_Request;
using tw_render_test::GpuTest;

TEST(ThinWalls, AxisMatrixMapsThePaddedBoxOntoClipSpace) {
    Thin_Wall_Header h;
    h.min[0] = -1, h.min[1] = 0, h.min[2] = 2;
    h.max[0] = 3, h.max[1] = 2, h.max[2] = 4;
    for (uint32_t axis = 0; axis < 3; ++axis) {
        const std::array<float, 16> m = thin_walls_axis_matrix(h, axis);
        auto apply = [&](float x, float y, float z) {
            std::array<float, 3> out{};
            for (int r = 0; r < 3; ++r) out[size_t(r)] = m[size_t(r)] * x + m[size_t(4 + r)] * y + m[size_t(8 + r)] * z + m[size_t(12 + r)];
            return out;
        };
        const auto lo = apply(h.min[0], h.min[1], h.min[2]), hi = apply(h.max[0], h.max[1], h.max[2]);
        EXPECT_NEAR(lo[0], -1.0f, 1e-6f) << axis;
        EXPECT_NEAR(lo[1], -1.0f, 1e-6f) << axis;
        EXPECT_NEAR(lo[2], 0.0f, 1e-6f) << axis;
        EXPECT_NEAR(hi[0], 1.0f, 1e-6f) << axis;
        EXPECT_NEAR(hi[1], 1.0f, 1e-6f) << axis;
        EXPECT_NEAR(hi[2], 1.0f, 1e-6f) << axis;
    }
}

class ThinWallsPicture : public GpuTest {
protected:
    void TearDown() override {
        placed_destroy();
        GpuTest::TearDown();
    }
};

TEST_F(ThinWallsPicture, TheThinPlateIsColouredAndAStillFrameIsMeasuredOnce) {
    Scene scene;
    Material grey;
    grey.base_color_r = grey.base_color_g = grey.base_color_b = 0.7f;
    scene.materials.push_back(grey);
    tw_render_test::add_box(scene, {-1.6f, -0.6f, -0.02f}, {-0.4f, 0.6f, 0.02f}, 0);  // 0.04 thick
    tw_render_test::add_box(scene, {0.4f, -0.6f, -0.3f}, {1.6f, 0.6f, 0.3f}, 0);      // 0.6 thick
    tw_render_test::finish_scene(scene);
    Camera camera;
    camera.eye = {0.0f, 0.0f, 5.0f};
    camera.target = {0.0f, 0.0f, 0.0f};
    camera.up = {0.0f, 1.0f, 0.0f};
    camera.fov_y_radians = 0.7f;
    camera.near_z = 0.1f;
    camera.far_z = 50.0f;
    wire::RenderSettings s;
    s.output_width = 64;
    s.output_height = 32;
    s.flags = 0x00740000;
    s.supersample = 1;
    s.bloom_intensity = 0.0f;
    s.ao_intensity = 0.0f;
    s.display_mode = 22;
    s.thin_wall_min = 0.1f;
    const auto rig = wire::default_light_rig();
    auto draw = [&](uint64_t id) {
        Built_Request req;
        EXPECT_TRUE(tw_render_test::write_built(req, scene, camera, s, rig, id));
        std::vector<float> pixels(64 * 32 * 4);
        Place_Outputs out;
        out.picture_floats = pixels;
        EXPECT_EQ(place_request(device(), req.view, out), Vk_Error::None);
        return pixels;
    };
    const std::vector<float> p = draw(1);
    auto at = [&](int x, int y) { return &p[(size_t(y) * 64 + size_t(x)) * 4]; };
    const float* thin = at(19, 16);
    const float* thick = at(45, 16);
    EXPECT_GT(thin[0], thin[1] * 2.0f) << thin[0] << " " << thin[1];
    EXPECT_LT(thick[0], thick[1] * 1.5f) << thick[0] << " " << thick[1];

    Render_Target* target = nullptr;
    ASSERT_EQ(render_target_create(device(), target), Vk_Error::None);
    const uint64_t measured = target->forward.thin_walls.measurements;
    const uint64_t headers = target->forward.thin_walls.header_writes;
    EXPECT_EQ(measured, 1u);
    s.exposure_ev = 0.5f;  // a new frame of the same still model
    draw(2);
    EXPECT_EQ(target->forward.thin_walls.measurements, measured);
    EXPECT_GT(target->forward.thin_walls.header_writes, headers);
}

}  // namespace
