/*
 * Checks the geometry of sprite sheets on cases small enough to work out by hand: when a frame is
 * sampled, how the camera turns for a direction, how large the model may be in its cell, where its
 * ground point lands, and how cells are cut into strips. Up axis 1 means Z up and 0 means Y up.
 * Cells are numbered direction by direction, so a cell's index is direction * frames + frame. A
 * box whose minimum lies above its maximum serves as the invalid input, and the functions must
 * answer it with a neutral value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tarnwick/viewer_records/templates/sheet_framing.h"
#include "tarnwick/viewer_records/templates/sheet_strips.h"

namespace tarnwick::dopus {
namespace {

// The direction count includes the poles: grid(10, 1, 64, true) has 8 regular directions plus top
// and bottom.
SpriteGrid grid(uint32_t directions, uint32_t frames, uint32_t cell, bool poles = false) {
    SpriteGrid g;
    g.directions = directions;
    g.frames = frames;
    g.cell = cell;
    g.poles = poles ? 1 : 0;
    return g;
}

// The corners are stored as given, without sorting, so box(1, 1, 1, 0, 0, 0) yields the inverted
// bounds used as invalid input below.
Bounds box(float x0, float y0, float z0, float x1, float y1, float z1) {
    Bounds b;
    b.min_x = x0, b.min_y = y0, b.min_z = z0, b.max_x = x1, b.max_y = y1, b.max_z = z1;
    return b;
}

constexpr float kPi = 3.14159265f;

TEST(SheetFraming, FrameTimes) {
    // A loop divides its length by n, so frame 1 of 4 over 2 is at 0.5 and index 4 wraps to 0. A
    // clip that does not loop divides by n - 1 to reach both ends: frame 1 is at 2/3, and index 9
    // is held at 2. A single frame, no frames, or a length that is zero, negative or NaN gives 0.
    const struct {
        uint32_t i, n;
        float length;
        bool loops;
        float want;
    } cases[] = {
        {0, 4, 2, true, 0}, {1, 4, 2, true, 0.5f}, {3, 4, 2, true, 1.5f}, {4, 4, 2, true, 0},  // a loop never repeats its start
        {1, 4, 2, false, 0.6666667f}, {3, 4, 2, false, 2.0f}, {9, 4, 2, false, 2.0f},         // both ends, held to the last
        {0, 1, 2, false, 0}, {2, 0, 2, true, 0}, {2, 4, 0, true, 0}, {2, 4, -1, false, 0},
        {1, 4, std::nanf(""), true, 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(frame_sample_time(c.i, c.n, c.length, c.loops), c.want, 1e-6) << c.i << " of " << c.n;
}

TEST(SheetFraming, DirectionsTurnTheYawAndThePolesLookStraightDownAndUp) {
    OrbitPose base;
    base.yaw = 0.25f;
    base.pitch = 0.3f;
    base.follow_yaw = 0.1f;
    const SpriteGrid eight = grid(10, 1, 64, true);  // 8 regular and two poles
    // Only the 8 regular directions share the full turn, so direction 2 is 2 * 2pi / 8 = pi / 2.
    // The up axis sets the sign and reversing flips it, so Y up and reversed together turn the
    // same way as plain Z up. The poles keep the base yaw and replace the pitch.
    const struct {
        uint8_t up;
        bool reversed;
        uint32_t direction;
        float yaw, pitch;
    } cases[] = {
        {1, false, 0, 0.25f, 0.3f},
        {1, false, 2, 0.25f + kPi / 2, 0.3f},
        {0, false, 2, 0.25f - kPi / 2, 0.3f},  // a Y-up model turns the other way
        {1, true, 2, 0.25f - kPi / 2, 0.3f},
        {0, true, 2, 0.25f + kPi / 2, 0.3f},
        {1, false, 8, 0.25f, kMaxPitch},  // top
        {1, false, 9, 0.25f, -kMaxPitch}, // bottom
    };
    for (const auto& c : cases) {
        const OrbitPose o = direction_camera(base, c.up, eight, c.direction, c.reversed);
        EXPECT_NEAR(o.yaw, c.yaw, 1e-5) << int(c.up) << c.reversed << c.direction;
        EXPECT_NEAR(o.pitch, c.pitch, 1e-6) << c.direction;
        // The second yaw must turn by the same amount as the first and so keep its own starting
        // offset. The poles are left out of this check.
        if (c.direction < 8) {
            EXPECT_NEAR(o.follow_yaw - base.follow_yaw, o.yaw - base.yaw, 1e-5);
        }
    }
    // A grid without directions must not divide by zero; the base yaw comes back unchanged.
    const OrbitPose none = direction_camera(base, 1, grid(0, 1, 64), 0, false);
    EXPECT_EQ(none.yaw, base.yaw);
}

TEST(SheetFraming, TheFittedZoomIsTheLargestThatKeepsEveryCornerInsideTheMargin) {
    OrbitPose base;
    const Bounds man = box(-0.3f, -0.2f, 0, 0.3f, 0.2f, 1.8f);  // Z up, tall
    for (const uint32_t projection : {0u, 1u}) {
        for (const bool poles : {false, true}) {
            const SpriteGrid g = grid(poles ? 10 : 8, 1, 64, poles);
            const float z = fit_cell_scale(man, 1, g, base, false, 0.6f, projection, 4);
            EXPECT_GT(z, 1.0f / 64) << projection << poles;
            EXPECT_TRUE(cell_fits_at(man, 1, g, base, false, 0.6f, projection, 4, z));
            // A scale one percent larger must fail, which together with the check before it pins
            // the result as the largest that fits, to within one percent.
            EXPECT_FALSE(cell_fits_at(man, 1, g, base, false, 0.6f, projection, 4, z * 1.01f));
        }
    }
    // Every direction must fit, so the poles never allow a larger zoom.
    const float sides = fit_cell_scale(man, 1, grid(8, 1, 64), base, false, 0.6f, 0, 2);
    const float with_poles = fit_cell_scale(man, 1, grid(10, 1, 64, true), base, false, 0.6f, 0, 2);
    // Equality is allowed because the sides may already be what limits the scale.
    EXPECT_LE(with_poles, sides);
    // A margin past half the cell is held to 31.5 px of a 64 px cell: the
    // model then fits only as a speck in the middle.
    const float speck = fit_cell_scale(man, 1, grid(8, 1, 64), base, false, 0.6f, 1, 500);
    EXPECT_LT(speck, sides);
    // The limit is half the cell less half a pixel: 64 / 2 - 0.5 = 31.5. The scale fitted for a
    // margin of 500 must therefore pass the test for 31.5.
    EXPECT_TRUE(cell_fits_at(man, 1, grid(8, 1, 64), base, false, 0.6f, 1, 31.5f, speck));
    // Neutral answers.
    EXPECT_EQ(fit_cell_scale(man, 1, grid(8, 1, 0), base, false, 0.6f, 1, 2), 1.0f);
    EXPECT_EQ(fit_cell_scale(box(1, 1, 1, 0, 0, 0), 1, grid(8, 1, 64), base, false, 0.6f, 1, 2), 1.0f);
}

TEST(SheetFraming, ThePivotIsTheGroundPointProjectedIntoTheCell) {
    const Bounds b = box(-1, 0, -1, 1, 2, 1);  // Y up, standing on y = 0
    // The pivot is the middle of the box on the two ground axes and its lowest value on the up
    // axis. The Z-up box below, from (0, 0, 3) to (2, 4, 5), gives (1, 2, 3), and an inverted box
    // gives the origin.
    const Vec3 p = pivot_point(b, 0);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.z, 0);
    const Vec3 z_up = pivot_point(box(0, 0, 3, 2, 4, 5), 1);
    EXPECT_EQ(z_up.x, 1);
    EXPECT_EQ(z_up.y, 2);
    EXPECT_EQ(z_up.z, 3);
    const Vec3 none = pivot_point(box(1, 1, 1, 0, 0, 0), 1);
    EXPECT_EQ(none.x, 0);
    EXPECT_EQ(none.z, 0);

    OrbitPose front;
    front.yaw = 0;
    front.pitch = 0;
    const Camera view = fit_camera_to_bounds(b, false, 1.0f, front, 0.6f, 1);
    const auto [x, y] = project_pivot(view, 64, p);
    // Seen level from the front, a centred pivot falls on the middle column, 64 / 2 = 32. Pixel
    // rows grow downwards, so "below" means a larger y.
    EXPECT_NEAR(x, 32, 0.5);
    EXPECT_GT(y, 32);  // below the middle of the cell
    // A point behind the eye does not project.
    const auto behind = project_pivot(view, 64, Vec3{view.eye.x + (view.eye.x - view.target.x),
                                                    view.eye.y + (view.eye.y - view.target.y),
                                                    view.eye.z + (view.eye.z - view.target.z)});
    if (view.projection == 0) {
        EXPECT_EQ(behind.first, 0);
        EXPECT_EQ(behind.second, 0);
    }
}

TEST(SheetFraming, OrthographicSizingOfABox) {
    const Bounds b = box(-3, 0, -4, 3, 2, 4);  // Y up: radius 5 on the ground, half height 1
    const auto [r, hh] = box_view_extent(b, 0, 0);
    EXPECT_FLOAT_EQ(r, 5);
    EXPECT_FLOAT_EQ(hh, 1);
    // Looking straight down, the vertical extent is the ground radius of 5 instead of the half
    // height of 1.
    EXPECT_NEAR(box_view_extent(b, 0, kPi / 2).second, 5, 1e-5);
    // The larger of two needs wins, with 2 percent added. At aspect 2 the width needs 5 / 2 = 2.5,
    // more than the height's 1; at aspect 100 it needs only 0.05, so the height counts.
    EXPECT_NEAR(fit_half_height(b, 0, 0, 2).first, 2.5f * 1.02f, 1e-5);   // the width decides
    EXPECT_NEAR(fit_half_height(b, 0, 0, 100).first, 1.0f * 1.02f, 1e-5); // the height decides
    // At aspect 1 the fitted half height is 5 * 1.02 = 5.1, so a view of that size has ratio 1. A
    // size of 0 also answers 1.
    EXPECT_NEAR(view_scale_ratio(b, 0, 0, 5.1f, 1), 1.0f, 1e-5);
    EXPECT_EQ(view_scale_ratio(b, 0, 0, 0, 1), 1.0f);
    const Bounds bad = box(1, 1, 1, 0, 0, 0);
    EXPECT_EQ(box_view_extent(bad, 0, 0).first, 0);
    EXPECT_EQ(fit_half_height(bad, 0, 0, 1).first, 0);
}

TEST(SheetStrips, NamesFollowTheAnimationsAndPixelsComeFromTheirCells) {
    SpriteSheetInfo info;
    info.image = "hero.png";
    info.clip = "Walk";
    info.grid = grid(8, 3, 2);
    const std::vector<SheetStrip> strips = sheet_strips(info);
    ASSERT_EQ(strips.size(), 8u);
    EXPECT_EQ(strips[0].suffix, L"_Walk_S_strip3");
    EXPECT_EQ(strips[1].suffix, L"_Walk_SW_strip3");
    // The last of 8 directions with 3 frames starts at cell 7 * 3 = 21.
    EXPECT_EQ(strips[7].cells, (std::vector<uint32_t>{21, 22, 23}));
    info.clip.clear();
    info.grid = grid(5, 8, 2);  // 5 directions: no compass names
    EXPECT_EQ(sheet_strips(info)[3].suffix, L"_d3_strip8");
    // Six directions with poles leave four regular ones, and the poles come last, at positions 4
    // and 5.
    info.grid = grid(6, 1, 2, true);  // a still model with poles
    const std::vector<SheetStrip> poles = sheet_strips(info);
    EXPECT_EQ(poles[0].suffix, L"_S_strip1");
    EXPECT_EQ(poles[4].suffix, L"_top_strip1");
    EXPECT_EQ(poles[5].suffix, L"_bottom_strip1");

    // A 2 x 2 sheet of 2 px cells, every pixel's first byte its cell index.
    const SpriteGrid g = grid(2, 2, 2);
    // Four bytes per pixel. The marks start at 10 so that cell 0 differs from the zero fill.
    std::vector<uint8_t> sheet(sheet_bytes(g), 0);
    for (uint32_t c = 0; c < 4; ++c) {
        const SheetRect r = sheet_cell_rect(g, c);
        for (uint32_t y = 0; y < 2; ++y)
            for (uint32_t x = 0; x < 2; ++x) sheet[((r.y + y) * sheet_width_px(g) + r.x + x) * 4] = uint8_t(10 + c);
    }
    // The cells are listed out of sheet order, so the strip must follow the list: cell 3 (13)
    // fills the left two columns and cell 1 (11) the right two.
    const std::vector<uint32_t> cells = {3, 1};
    const std::vector<uint8_t> strip = strip_pixels(sheet, g, cells);
    ASSERT_EQ(strip.size(), 2u * 2 * 2 * 4);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(strip[(y * 4 + x) * 4], x < 2 ? 13 : 11) << x << "," << y;
    // A sheet one byte short gives an empty strip. The byte is put back afterwards so that the
    // next empty result comes from index 4 alone, one past the last cell.
    sheet.pop_back();
    EXPECT_TRUE(strip_pixels(sheet, g, cells).empty());
    sheet.push_back(0);
    const std::vector<uint32_t> outside = {4};
    EXPECT_TRUE(strip_pixels(sheet, g, outside).empty());
}

}  // namespace
}  // namespace tarnwick::dopus
