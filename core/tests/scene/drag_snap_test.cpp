/*
 * Checks how a dragged box snaps to floor, grid, steps, guides, surfaces, anchors and other boxes,
 * along with the helpers for snap points, anchor words and grid sizes. A table of cases pairs a
 * context and options with the expected kind and movement, and one loop runs them all through
 * snap_drag. Cases that depend on the pointer have their own tests, which place it by projecting a
 * known point with the same camera. Pixel distances follow from the front camera: 8 pixels are
 * about 0.29 units at the origin.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tarnwick/scene/drag_snap.h"

using namespace tarnwick;

namespace {

// Looking down -z from (0, 0, 10) at the origin, 40 degrees high, on a
// 200 x 200 viewport: about 27 pixels per unit at the origin.
Camera front_camera() {
    Camera c{};
    c.eye = {0, 0, 10};
    c.target = {0, 0, 0};
    c.up = {0, 1, 0};
    c.fov_y_radians = 0.6981317f;
    c.near_z = 0.1f;
    c.far_z = 100;
    return c;
}

Bounds box_at(float x, float y, float z, float half = 0.5f) {
    return Bounds{x - half, y - half, z - half, x + half, y + half, z + half};
}

SnapContext context_for(const Bounds& box) {
    SnapContext c;
    c.box = box;
    c.position = {(box.min_x + box.max_x) / 2, (box.min_y + box.max_y) / 2, (box.min_z + box.max_z) / 2};
    // Steps are measured from the start, so a case that tests them sets its own start.
    c.start = c.position;
    c.camera = front_camera();
    c.viewport_width = c.viewport_height = 200;
    c.snap_pixels = 8;
    return c;
}

// Kind and delta matter only when a snap is expected; the loop skips them otherwise. Kind 0 is
// also what a pure step snap reports.
struct SnapCase {
    const char* what;
    SnapContext context;
    SnapOptions options;
    bool snapped;
    uint8_t kind;
    Vec3 delta;
};

std::vector<SnapCase> snap_cases() {
    std::vector<SnapCase> cases;
    const uint8_t boxes = Snap_Box_Points;
    {
        SnapContext c = context_for(box_at(0, 0.55f, 0));  // bottom 0.05 (about 1.4 px) above the floor
        cases.push_back({"bottom just above the floor lands on it", c, {Snap_Floor, 0}, true, 7, {0, -0.05f, 0}});
    }
    {
        SnapContext c = context_for(box_at(0, 1.5f, 0));  // a whole unit above: about 27 px
        cases.push_back({"floor beyond the snap distance", c, {Snap_Floor, 0}, false, 0, {}});
    }
    {
        SnapContext c = context_for(box_at(0, 0.55f, 0));
        c.axis_locked = true;
        c.axis = {1, 0, 0};
        cases.push_back({"floor across a locked axis is rejected", c, {Snap_Floor, 0}, false, 0, {}});
    }
    {
        SnapContext c = context_for(box_at(0, 0, 0));
        c.others.push_back({box_at(1.1f, 0, 0), {1.1f, 0, 0}});    // its face 0.1 to the right
        c.others.push_back({box_at(-1.1f, 0, 0), {-1.1f, 0, 0}});  // the same distance to the left
        // The nearest on screen is a corner pair a unit apart in depth.
        cases.push_back({"two equally near boxes: the first listed wins", c, {boxes, 0}, true, 5, {0.1f, 0, -1}});
    }
    {
        SnapContext c = context_for(box_at(0, 0, 0));
        c.others.push_back({box_at(20, 0, 0), {20, 0, 0}});
        cases.push_back({"a box far away is not looked at", c, {boxes, 0}, false, 0, {}});
    }
    {
        // The moving box just in front of the eye, the other just behind it.
        SnapContext c = context_for(box_at(0, 0, 9));
        c.others.push_back({box_at(0, 0, 11), {0, 0, 11}});
        cases.push_back({"points behind the eye never snap", c, {boxes, 0}, false, 0, {}});
    }
    {
        SnapContext c = context_for(box_at(0, 0, 0));
        // The anchor, 0.1 away, is deliberately not the centre of its box at 1.5, so the delta
        // shows which of the two was used.
        c.others.push_back({box_at(1.5f, 0, 0), {0.1f, 0, 0}});
        cases.push_back({"another object's anchor", c, {Snap_Anchors, 0}, true, 6, {0.1f, 0, 0}});
    }
    {
        SnapContext c = context_for(box_at(0, 1, 0));
        c.use_surface_hit = true;  // but the normal has no length
        cases.push_back({"a surface hit without a normal is no surface", c, {Snap_Surface, 0}, false, 0, {}});
    }
    {
        SnapContext c = context_for(box_at(0, 1, 0));
        c.use_surface_hit = true;
        c.surface_point = {0, 0, 0};
        // Length 2 on purpose: a normal need not be of unit length. The drop of 0.5 is about 14
        // pixels, so the 8-pixel limit does not hold back a surface snap.
        c.surface_normal = {0, 2, 0};
        cases.push_back({"the box's bottom onto the surface", c, {Snap_Surface, 0}, true, 2, {0, -0.5f, 0}});
    }
    {
        // With step 0.5, x goes from 0.26 to 0.5 and z from 0.74 to 0.5, while y keeps its 0.33.
        SnapContext c = context_for(box_at(0.26f, 0.33f, 0.74f));
        c.grid_step = 0.5f;
        cases.push_back({"grid leaves the up coordinate", c, {Snap_Grid, 0}, true, 1, {0.24f, 0, -0.24f}});
    }
    {
        // Steps of 0.5 from the start take 0.7 to 0.5, a delta of -0.2. The 0.25 grid would have
        // pulled it up to 0.75, so the sign shows which rule won.
        SnapContext c = context_for(box_at(0, 0.7f, 0));
        c.start = {0, 0, 0};
        c.axis_locked = true;
        c.axis = {0, 1, 0};
        c.grid_step = 0.25f;
        cases.push_back({"locked to up: no grid, steps along the axis", c, {Snap_Grid | Snap_Step, 0.5f}, true, 0,
                         {0, -0.2f, 0}});
    }
    {
        // 0.3 goes to 0.5 and -0.8 to -1, the nearest multiples of 0.5.
        SnapContext c = context_for(box_at(0.3f, 0, -0.8f));
        c.start = {0, 0, 0};
        cases.push_back({"steps on every axis from the start", c, {Snap_Step, 0.5f}, true, 0, {0.2f, 0, -0.2f}});
    }
    {
        SnapContext c = context_for(Bounds{});
        // Grid, step and floor are all switched on, so the empty box is the one reason left not to
        // snap.
        c.grid_step = 1;
        cases.push_back({"an invalid box never snaps", c, {Snap_Grid | Snap_Step | Snap_Floor, 1}, false, 0, {}});
    }
    return cases;
}

}  // namespace

TEST(SnapDrag, Cases) {
    for (const SnapCase& k : snap_cases()) {
        SCOPED_TRACE(k.what);
        const SnapResult r = snap_drag(k.context, k.options);
        EXPECT_EQ(r.snapped, k.snapped);
        if (!k.snapped) continue;
        EXPECT_EQ(r.kind, k.kind);
        EXPECT_NEAR(r.delta.x, k.delta.x, 1e-5f);
        EXPECT_NEAR(r.delta.y, k.delta.y, 1e-5f);
        EXPECT_NEAR(r.delta.z, k.delta.z, 1e-5f);
    }
}

TEST(SnapDrag, GuideUnderThePointerPullsTheNearestPoint) {
    SnapContext c = context_for(box_at(0, 0, 0));
    c.guide_a = {0.55f, 0, 0};
    c.guide_a_enabled = true;
    // Puts the pointer exactly on the guide; without that the guide would not be considered, as
    // the last check shows.
    ASSERT_TRUE(project_to_pixel(c.camera, 200, 200, c.guide_a, c.mouse_x, c.mouse_y));
    SnapResult r = snap_drag(c, {Snap_Guide_A, 0});
    ASSERT_TRUE(r.snapped);
    EXPECT_EQ(r.kind, 3);
    EXPECT_NEAR(r.delta.x, 0.05f, 1e-5f);  // the right face's centre onto the guide
    EXPECT_NEAR(r.target.x, 0.55f, 1e-6f);

    c.guide_a_enabled = false;  // the flag alone is not enough
    EXPECT_FALSE(snap_drag(c, {Snap_Guide_A, 0}).snapped);
    c.guide_a_enabled = true;
    // 30 pixels is well past the snap distance of 8, though the box is still as near to the guide
    // as before.
    c.mouse_x += 30;  // the pointer away from the guide
    EXPECT_FALSE(snap_drag(c, {Snap_Guide_A, 0}).snapped);
}

TEST(SnapDrag, FloorUnderThePointerWhenNoHit) {
    SnapContext c = context_for(box_at(0, 0.8f, 0));
    // The front camera looks level along the floor, where pointer rays through its middle would
    // never meet it; from here they come down onto it.
    c.camera.eye = {0, 6, 8};  // looking down at the floor
    // Surface snapping is on but no hit is supplied, so the target has to come from where the
    // pointer's ray meets the floor at y 0.
    c.surface_enabled = true;
    float x, y;
    ASSERT_TRUE(project_to_pixel(c.camera, 200, 200, Vec3{0.2f, 0, 0}, x, y));
    c.mouse_x = x, c.mouse_y = y;
    const SnapResult r = snap_drag(c, {Snap_Surface, 0});
    ASSERT_TRUE(r.snapped);
    EXPECT_EQ(r.kind, 2);
    EXPECT_NEAR(r.target.x, 0.2f, 0.03f);  // half a pixel of the pointer's own
    EXPECT_NEAR(r.target.y, 0, 1e-4f);
    EXPECT_NEAR(r.delta.y, -0.3f, 1e-4f);  // the bottom (0.3) down to the floor
}

TEST(BoxSnapPoints, Order) {
    // All sides and positions differ, so a swapped axis or a mixed-up min and max shows. The order
    // is the centre, then the face centres as min and max of x, y and z, then the corners at 7 + x
    // + 2y + 4z: entry 11 is min x, min y, max z.
    const auto p = box_snap_points(Bounds{0, 10, 20, 2, 14, 26});
    EXPECT_EQ(p[0].x, 1);
    EXPECT_EQ(p[0].y, 12);
    EXPECT_EQ(p[0].z, 23);
    EXPECT_EQ(p[1].x, 0);
    EXPECT_EQ(p[2].x, 2);
    EXPECT_EQ(p[3].y, 10);
    EXPECT_EQ(p[4].y, 14);
    EXPECT_EQ(p[5].z, 20);
    EXPECT_EQ(p[6].z, 26);
    // Corners: x fastest, then y, then z.
    EXPECT_EQ(p[7].x, 0);
    EXPECT_EQ(p[7].y, 10);
    EXPECT_EQ(p[7].z, 20);
    EXPECT_EQ(p[8].x, 2);
    EXPECT_EQ(p[8].y, 10);
    EXPECT_EQ(p[9].x, 0);
    EXPECT_EQ(p[9].y, 14);
    EXPECT_EQ(p[11].z, 26);
    EXPECT_EQ(p[11].x, 0);
    EXPECT_EQ(p[14].x, 2);
    EXPECT_EQ(p[14].y, 14);
    EXPECT_EQ(p[14].z, 26);
}

TEST(AnchorPoint, WordsAndUpAxes) {
    // Front is +z with y up but -y with z up, so the same word gives z 26 in one case and y 10 in
    // the other.
    const Bounds b{0, 10, 20, 2, 14, 26};
    struct Case {
        const char* word;
        bool z_up;
        Vec3 point;
    } cases[] = {
        {"centre", false, {1, 12, 23}}, {"top", false, {1, 14, 23}},   {"top", true, {1, 12, 26}},
        {"bottom", false, {1, 10, 23}}, {"bottom", true, {1, 12, 20}}, {"front", false, {1, 12, 26}},
        {"front", true, {1, 10, 23}},   {"back", false, {1, 12, 20}},  {"back", true, {1, 14, 23}},
        {"left", true, {0, 12, 23}},    {"right", false, {2, 12, 23}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.word) + (k.z_up ? " z-up" : " y-up"));
        const auto anchor = parse_box_anchor(k.word);
        ASSERT_TRUE(anchor.has_value());
        const Vec3 p = anchor_point(b, *anchor, k.z_up);
        EXPECT_EQ(p.x, k.point.x);
        EXPECT_EQ(p.y, k.point.y);
        EXPECT_EQ(p.z, k.point.z);
    }
    // A number that names no anchor falls back to the centre.
    const Vec3 unknown = anchor_point(b, 9, false);
    EXPECT_EQ(unknown.y, 12);
    // Words must match exactly: other spellings, capitals and trailing spaces are refused.
    for (const char* refused : {"center", "Top", "", "top ", "middle"})
        EXPECT_FALSE(parse_box_anchor(refused).has_value()) << refused;
}

TEST(NiceGridStep, Sizes) {
    struct Case {
        // The nonzero steps are a fifth of the extent, brought to a nearby 1, 2 or 5 times a power
        // of ten: 3.2 / 5 = 0.64 gives 0.5, and 8 / 5 = 1.6 gives 2. Extent 0 has no scale to go
        // by and gives 1.
        float extent;
        float step;
    } cases[] = {{3.2f, 0.5f}, {0.07f, 0.01f}, {8, 2}, {40, 10}, {100, 20}, {0, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.extent);
        // The other sides are half as long and zero, so the longest side decides. The tolerance
        // grows with the step, to suit both 0.01 and 20.
        EXPECT_NEAR(nice_grid_step(Bounds{0, 0, 0, k.extent, k.extent / 2, 0}), k.step, k.step * 1e-5f);
    }
    EXPECT_EQ(nice_grid_step(Bounds{}), 1);
}
