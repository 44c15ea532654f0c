/*
 * Checks a three-axis gizmo in screen pixels, from its layout through hit tests and drags to the
 * painted strokes. gizmo_layout turns an origin and three projected axes into the scaled form that
 * the hit, drag and paint functions take. Handles are 0 to 2 for X, Y and Z, 3 for the centre and
 * -1 for none; modes 0, 1 and 2 are move, turn and size. A default-constructed layout serves as
 * the invalid one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tarnwick/ui/transform_gizmo.h"

using namespace tarnwick::ui;

namespace {

constexpr float kPi = 3.14159265f;

// X to the right, Y up, Z toward the lower left; already 54 px long.
GizmoLayout standard_layout() {
    // The tips fall at (154, 100), (100, 46) and (70, 130), which the points in the tests below
    // are chosen around.
    const float dx[3] = {54, 0, -30}, dy[3] = {0, -54, 30};
    return gizmo_layout(100, 100, dx, dy);
}

struct HitCase {
    const char* what;
    GizmoLayout layout;
    int32_t mode;
    float x, y;
    int32_t handle;
};

}  // namespace

TEST(GizmoHit, Cases) {
    const GizmoLayout g = standard_layout();
    // The Y axis leaning toward X, so that a point can be near its tip and
    // nearer still to the X stem.
    const float lx[3] = {54, 45, 0}, ly[3] = {0, -15, 0};
    const GizmoLayout leaning = gizmo_layout(100, 100, lx, ly);
    // Z seen end-on: the rings that hold it are edge-on.
    const float ex[3] = {54, 0, 0}, ey[3] = {0, -54, 0};
    const GizmoLayout end_on = gizmo_layout(100, 100, ex, ey);
    // In the leaning case (140, 95) is 5 px from the X stem but about 11 from the Y tip at (145,
    // 85), so a tip has to outrank a stem. The two points on the diagonal are 46 and 40 px from
    // the origin: the ring is still hit 6 px inside its line. End-on, (100, 80) lies on the line
    // into which the ring about X collapses.
    const HitCase cases[] = {
        {"the origin is the centre", g, 0, 100, 100, 3},
        {"on the X stem but within 18 px of the origin", g, 0, 117, 100, 3},
        {"near the X tip", g, 0, 150, 100, 0},
        {"beside the X stem", g, 0, 130, 102, 0},
        {"beside the Y stem", g, 0, 104, 70, 1},
        {"between the stems, far from all", g, 0, 100, 130, -1},
        {"near the Y tip though the X stem is nearer", leaning, 0, 140, 95, 1},
        {"size mode has a centre too", g, 2, 105, 95, 3},
        {"size mode stem end", g, 2, 72, 128, 2},
        {"turn mode has no centre", g, 1, 100, 100, -1},
        {"on the ring about Z", g, 1, 67.47f, 67.47f, 2},
        {"just inside the ring about Z", g, 1, 71.72f, 71.72f, 2},
        {"edge-on rings cannot be hit", end_on, 1, 100, 80, -1},
        {"the ring that is not edge-on still can", end_on, 1, 100, 54, 2},
        {"an invalid layout hits nothing", GizmoLayout{}, 0, 0, 0, -1},
    };
    for (const HitCase& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(gizmo_hit(k.layout, k.mode, k.x, k.y), k.handle);
    }
}

TEST(GizmoLayout, ScalesTheLongestTo54) {
    // The lengths are 10, 5 and 5, and one factor of 5.4 serves all three, so the axes keep their
    // proportions.
    const float dx[3] = {10, 0, 3}, dy[3] = {0, 5, 4};
    const GizmoLayout g = gizmo_layout(7, 8, dx, dy);
    ASSERT_EQ(g.valid, 1);
    EXPECT_FLOAT_EQ(g.axis_dx[0], 54);
    EXPECT_FLOAT_EQ(g.axis_dy[1], 27);
    EXPECT_FLOAT_EQ(std::hypot(g.axis_dx[2], g.axis_dy[2]), 27);
    const float zero[3] = {0, 0, 0};
    EXPECT_EQ(gizmo_layout(7, 8, zero, zero).valid, 0);
    const float nan[3] = {std::numeric_limits<float>::quiet_NaN(), 1, 1};
    EXPECT_EQ(gizmo_layout(7, 8, nan, zero).valid, 0);
    const float inf[3] = {std::numeric_limits<float>::infinity(), 1, 1};
    EXPECT_EQ(gizmo_layout(7, 8, inf, zero).valid, 0);
}

TEST(GizmoDrag, AxisMeasureAndAngle) {
    const GizmoLayout g = standard_layout();
    // The pointer's movement is projected on the axis and divided by its length: 27 px along 54
    // gives 0.5.
    EXPECT_FLOAT_EQ(gizmo_axis_drag(g, 0, 100, 100, 127, 100), 0.5f);
    EXPECT_FLOAT_EQ(gizmo_axis_drag(g, 0, 100, 100, 100, 140), 0);  // across the axis
    EXPECT_FLOAT_EQ(gizmo_axis_drag(g, 1, 0, 0, 0, 54), -1);        // screen y runs down
    EXPECT_EQ(gizmo_axis_drag(g, 3, 0, 0, 50, 50), 0);
    EXPECT_EQ(gizmo_axis_drag(g, -1, 0, 0, 50, 50), 0);
    EXPECT_EQ(gizmo_axis_drag(GizmoLayout{}, 0, 0, 0, 50, 50), 0);
    // Angles are taken about the origin and grow clockwise on screen: straight below it is a
    // quarter turn.
    EXPECT_FLOAT_EQ(gizmo_drag_angle(g, 100, 150), kPi / 2);
    EXPECT_FLOAT_EQ(gizmo_drag_angle(g, 50, 100), kPi);
}

TEST(GizmoPaint, StrokesInTheAxisColours) {
    const int w = 200, h = 200;
    std::vector<uint8_t> pixels(size_t(w) * h * 4, 0);
    Canvas canvas = Canvas::over(pixels.data(), w, h);
    paint_gizmo(canvas, GizmoLayout{}, 0, -1);
    for (uint8_t b : pixels) ASSERT_EQ(b, 0) << "an invalid layout paints nothing";

    paint_gizmo(canvas, standard_layout(), 0, 0);
    const auto at = [&](int x, int y) { return &pixels[(size_t(y) * w + x) * 4]; };  // B, G, R
    const uint8_t* x_stem = at(130, 100);
    EXPECT_GT(x_stem[2], 150);
    EXPECT_LT(x_stem[1], 110);
    const uint8_t* y_stem = at(100, 70);
    EXPECT_GT(y_stem[1], 150);
    EXPECT_LT(y_stem[2], 150);
    EXPECT_EQ(at(5, 5)[0], 0);  // far from every handle

    // The move mode picture has to go first, or what it left at the origin could fail the turn
    // mode check.
    std::fill(pixels.begin(), pixels.end(), uint8_t(0));
    paint_gizmo(canvas, standard_layout(), 1, -1);
    EXPECT_EQ(at(100, 100)[2], 0) << "turn mode paints no centre";
    EXPECT_GT(at(146, 100)[0] + at(146, 100)[1] + at(146, 100)[2], 100) << "the ring about Z";
}

TEST(GizmoColours, ActiveAndLabels) {
    const Color c{10, 20, 30, 0.95f};
    EXPECT_FLOAT_EQ(gizmo_handle_color(c, true).a, 0.95f);
    EXPECT_FLOAT_EQ(gizmo_handle_color(c, false).a, 0.95f * 0.8f);
    EXPECT_EQ(gizmo_handle_color(c, false).r, 10);
    EXPECT_EQ(gizmo_mode_label(0), L"Move");
    EXPECT_EQ(gizmo_mode_label(1), L"Turn");
    EXPECT_EQ(gizmo_mode_label(2), L"Size");
    // A mode outside 0 to 2 falls back to the move label.
    EXPECT_EQ(gizmo_mode_label(7), L"Move");
    EXPECT_EQ(gizmo_mode_label(-1), L"Move");
}
