// The ground mode a request asks for, the frame's ground plan and the
// ground draws' push constants.
#include <gtest/gtest.h>

#include <cmath>

#include "gpu/platform.h"
#include "passes/ground/ground_plan.h"

namespace tarnwick::render {
namespace {

Request_View request_with(uint32_t flags, float background_a = 1.0f, uint32_t display_mode = 0) {
    Request_View r;
    r.width = 200;
    r.height = 100;
    r.vertex_count = 3;
    r.header.settings.flags = flags;
    r.header.settings.background_a = background_a;
    r.header.settings.display_mode = display_mode;
    wire::CameraRecord& c = r.header.camera;
    c.eye_z = 10;
    c.up_y = 1;
    c.fov_y_radians = 1.0f;
    c.near_z = 0.1f;
    c.far_z = 100.0f;
    return r;
}

constexpr uint32_t ground = 1u << 5, floor_bit = 1u << 6, grid = 1u << 7;

TEST(GroundPlan, ModesFromTheFlags) {
    const wire::BoneRecord bone{};
    const struct {
        const char* what;
        uint32_t flags;
        float background_a;
        uint32_t display_mode;
        bool bones_only;
        Ground_Mode mode;
    } cases[] = {
        {"nothing asked", 0, 1, 0, false, Ground_Mode::None},
        {"ground", ground, 1, 0, false, Ground_Mode::Shadow_Catcher},
        {"floor, opaque", ground | floor_bit, 1, 0, false, Ground_Mode::Presentation_Floor},
        {"floor, transparent", ground | floor_bit, 0, 0, false, Ground_Mode::Shadow_Catcher},
        {"floor, NaN background", ground | floor_bit, std::nanf(""), 0, false, Ground_Mode::Presentation_Floor},
        {"floor in wireframe", ground | floor_bit, 1, 1, false, Ground_Mode::Presentation_Floor},
        {"floor showing back faces", ground | floor_bit, 1, 14, false, Ground_Mode::Presentation_Floor},
        {"normals view", ground, 1, 2, false, Ground_Mode::None},
        {"skeleton alone", ground, 1, 0, true, Ground_Mode::None},
        {"grid", grid, 1, 0, false, Ground_Mode::Grid_Only},
        {"grid with bit 0", grid | 1u, 1, 0, false, Ground_Mode::None},
        {"grid in the albedo view", grid, 1, 4, false, Ground_Mode::None},
        {"ground wins over grid", ground | grid, 1, 0, false, Ground_Mode::Shadow_Catcher},
    };
    for (const auto& c : cases) {
        Request_View r = request_with(c.flags, c.background_a, c.display_mode);
        if (c.bones_only) {
            r.vertex_count = 0;
            r.bones = std::span<const wire::BoneRecord>(&bone, 1);
        }
        EXPECT_EQ(ground_mode_of(r, Helper_Options{}), c.mode) << c.what;
    }
    // The debug view stands in for the display mode.
    Request_View normals = request_with(ground, 1, 2);
    Helper_Options shaded;
    shaded.debug_view = 0;
    EXPECT_EQ(ground_mode_of(normals, shaded), Ground_Mode::Shadow_Catcher);
}

TEST(GroundPlan, GridSpacings) {
    const struct {
        float extent, spacing;
    } cases[] = {{3.7f, 0.5f}, {40.0f, 10.0f}, {8.0f, 2.0f}, {4.0f, 1.0f}, {0.0f, 1.0f}, {-3.0f, 1.0f}, {0.02f, 0.005f}};
    for (const auto& c : cases) EXPECT_NEAR(ground_grid_spacing(c.extent), c.spacing, c.spacing * 1e-5f) << c.extent;
}

TEST(GroundPlan, WhereThePlaneLiesAndHowFarItReaches) {
    // A 2 x 4 x 1 box lifted to y = 1, floor height 0.25, y up.
    const std::array<float, 6> box{-1, 1, 0, 1, 5, 1};
    Request_View r = request_with(ground);
    r.header.settings.floor_height = 0.25f;
    Ground_Plan p = ground_plan_of(box, r, Tier::Standard, Helper_Options{});
    EXPECT_EQ(p.mode, Ground_Mode::Shadow_Catcher);
    EXPECT_EQ(p.normal, (std::array<float, 3>{0, 1, 0}));
    EXPECT_EQ(p.point, (std::array<float, 3>{0, 1.25f, 0.5f}));
    EXPECT_FLOAT_EQ(p.extent, 800.0f);
    EXPECT_FLOAT_EQ(p.fade_start, 6.4f);
    EXPECT_FLOAT_EQ(p.fade_end, 36.0f);
    EXPECT_FLOAT_EQ(p.line_width, 0.192f);
    EXPECT_FLOAT_EQ(p.quality, 0.9f);
    EXPECT_FALSE(p.grid);
    EXPECT_EQ(ground_plan_of(box, r, Tier::Enhanced, Helper_Options{}).quality, 0.45f);
    // Z up: the plane is z = min z + height.
    r.header.camera.up_axis = 1;
    p = ground_plan_of(box, r, Tier::Standard, Helper_Options{});
    EXPECT_EQ(p.normal, (std::array<float, 3>{0, 0, 1}));
    EXPECT_EQ(p.point, (std::array<float, 3>{0, 3, 0.25f}));
}

TEST(GroundPlan, TheHorizonRuleWidensTheFade) {
    // A unit box on y = 0; the camera 1 above the floor and 1 away: W = 116.
    const std::array<float, 6> box{-0.5f, 0, -0.5f, 0.5f, 1, 0.5f};
    Request_View r = request_with(ground | floor_bit);
    r.header.camera.eye_x = 1;
    r.header.camera.eye_y = 1;
    r.header.camera.eye_z = 0;
    Ground_Plan p = ground_plan_of(box, r, Tier::Standard, Helper_Options{});
    EXPECT_FLOAT_EQ(p.fade_end, 116.0f);
    EXPECT_FLOAT_EQ(p.fade_start, 58.0f);
    EXPECT_FLOAT_EQ(p.line_width, 0.048f);  // from the fade start before the rule
    // Capped at 0.9 of the extent.
    r.header.camera.eye_y = 10;
    EXPECT_FLOAT_EQ(ground_plan_of(box, r, Tier::Standard, Helper_Options{}).fade_end, 180.0f);
    // Not for the shadow catcher, and not when switched off.
    EXPECT_FLOAT_EQ(ground_plan_of(box, request_with(ground), Tier::Standard, Helper_Options{}).fade_end, 9.0f);
    Helper_Options no_horizon;
    no_horizon.floor_horizon = false;
    EXPECT_FLOAT_EQ(ground_plan_of(box, r, Tier::Standard, no_horizon).fade_end, 9.0f);
    // The grid of a floor wants bit 7 without bit 0.
    EXPECT_TRUE(ground_plan_of(box, request_with(ground | floor_bit | grid), Tier::Standard, Helper_Options{}).grid);
    EXPECT_FALSE(ground_plan_of(box, request_with(ground | floor_bit | grid | 1u), Tier::Standard, Helper_Options{}).grid);
    EXPECT_TRUE(ground_plan_of(box, request_with(grid), Tier::Standard, Helper_Options{}).grid);
}

// The plane the temporal resolve reads: only a plan that draws the grid
// (which writes no depth) has one, through the plan's point.
TEST(GroundPlan, ThePlaneOfAGridPlan) {
    // A 2 x 4 x 1 box lifted to y = 1, floor height 0.25.
    const std::array<float, 6> box{-1, 1, 0, 1, 5, 1};
    const struct {
        const char* what;
        uint32_t flags;
        uint32_t up_axis;
        std::array<float, 4> plane;
    } cases[] = {
        {"grid alone", grid, 0, {0, 1, 0, -1.25f}},
        {"floor and grid", ground | floor_bit | grid, 0, {0, 1, 0, -1.25f}},
        {"grid alone, z up", grid, 1, {0, 0, 1, -0.25f}},
        {"floor without grid", ground | floor_bit, 0, {}},
        {"shadow catcher", ground | grid, 0, {}},
        {"grid hidden by bit 0", ground | floor_bit | grid | 1u, 0, {}},
        {"nothing", 0, 0, {}},
    };
    for (const auto& c : cases) {
        Request_View r = request_with(c.flags);
        r.header.settings.floor_height = 0.25f;
        r.header.camera.up_axis = c.up_axis;
        EXPECT_EQ(ground_plane_of(ground_plan_of(box, r, Tier::Standard, Helper_Options{})), c.plane) << c.what;
    }
}

TEST(GroundPlan, ClipPlanesHoldTheGround) {
    Ground_Plan p;
    p.mode = Ground_Mode::Presentation_Floor;
    p.fade_end = 100.0f;
    p.point = {0, 0, 0};
    struct Case {
        float eye_y, target_y, near_z;
        float want_near, want_far;
    };
    // The camera 1 above the floor at z = 10, 1 radian of view, aspect 2
    // (the request's 200 x 100): looking level, the lower corner rays meet
    // the floor at a depth of 1 / tan(0.5) = 1.83; looking up, no corner
    // reaches it; from below, the plane is behind the view.
    const Case cases[] = {
        {1, 1, 5.0f, 0.98f / std::tan(0.5f), 10.05f + 110.0f},
        {1, 1, 0.5f, 0.5f, 10.05f + 110.0f},  // a nearer plane stays
        {1, 100, 5.0f, 5.0f, 10.05f + 110.0f},
        {-1, -1, 5.0f, 5.0f, 10.05f + 110.0f},
    };
    for (const Case& c : cases) {
        Request_View r = request_with(ground | floor_bit);
        wire::CameraRecord& cam = r.header.camera;
        cam.eye_y = c.eye_y;
        cam.target_y = c.target_y;
        cam.near_z = c.near_z;
        ground_clip_planes(p, cam, r.width, r.height);
        EXPECT_NEAR(cam.near_z, c.want_near, 1e-3f) << c.eye_y << " " << c.target_y << " " << c.near_z;
        EXPECT_NEAR(cam.far_z, c.want_far, 1e-2f) << c.eye_y;
    }
    // No ground: nothing moves.
    Request_View r = request_with(0);
    p.mode = Ground_Mode::None;
    ground_clip_planes(p, r.header.camera, r.width, r.height);
    EXPECT_EQ(r.header.camera.near_z, 0.1f);
    EXPECT_EQ(r.header.camera.far_z, 100.0f);
}

TEST(GroundPlan, ConstantsPushed) {
    Request_View r = request_with(ground);
    // Without an environment: off, one mip, no yaw, intensity 1.
    Ground_Constants k = ground_constants_of(r, 100, 50, {0.25f, -0.5f}, {0, 7, 1.5f, 3}, Helper_Options{});
    EXPECT_EQ(k.environment_on, 0.0f);
    EXPECT_EQ(k.environment_mips, 1.0f);
    EXPECT_EQ(k.environment_yaw, 0.0f);
    EXPECT_EQ(k.environment_intensity, 1.0f);
    EXPECT_FLOAT_EQ(k.inverse_size[0], 0.01f);
    EXPECT_FLOAT_EQ(k.inverse_size[1], 0.02f);
    EXPECT_EQ(k.jitter[1], -0.5f);
    EXPECT_FLOAT_EQ(k.focal_scale, 1.0f / (2.0f * std::tan(0.5f)));
    EXPECT_EQ(k.eye[2], 10.0f);
    // With one; a non-positive intensity pushes 1.
    k = ground_constants_of(r, 100, 50, {}, {1, 9, 0.75f, 0.5f}, Helper_Options{});
    EXPECT_EQ(k.environment_on, 1.0f);
    EXPECT_EQ(k.environment_mips, 9.0f);
    EXPECT_EQ(k.environment_yaw, 0.75f);
    EXPECT_EQ(k.environment_intensity, 0.5f);
    EXPECT_EQ(ground_constants_of(r, 100, 50, {}, {1, 9, 0, -2}, Helper_Options{}).environment_intensity, 1.0f);
    r.header.camera.projection = 1;
    EXPECT_EQ(ground_constants_of(r, 100, 50, {}, {}, Helper_Options{}).focal_scale, 0.5f);
}

TEST(GroundPlan, ReflectionLevels) {
    Request_View r = request_with(ground);
    const struct {
        uint32_t w, h;
        bool moving;
        uint32_t levels;
    } cases[] = {{100, 100, true, 4}, {4096, 100, false, 11}, {40, 40, true, 4}, {1920, 1080, false, 9}};
    for (const auto& c : cases) {
        r.header.settings.interaction = c.moving ? 1u : 0u;
        EXPECT_EQ(reflection_level_count(r, c.w, c.h, Helper_Options{}), c.levels) << c.w << "x" << c.h;
    }
    // Quarter size while moving can be switched off.
    r.header.settings.interaction = 1;
    Helper_Options half_while_moving;
    half_while_moving.reflect_moving_quarter = false;
    EXPECT_EQ(reflection_level_count(r, 100, 100, half_while_moving), 5u);
    // A tile of a larger frame has no reflection levels; the whole frame has.
    r.header.camera.frame_width = 400;
    r.header.camera.frame_height = 200;
    r.header.camera.tile_x = 200;
    EXPECT_EQ(reflection_level_count(r, 200, 100, Helper_Options{}), 0u);
    r.header.camera.tile_x = 0;
    r.width = 400;
    r.height = 200;
    EXPECT_GT(reflection_level_count(r, 400, 200, Helper_Options{}), 0u);
}

}  // namespace
}  // namespace tarnwick::render
