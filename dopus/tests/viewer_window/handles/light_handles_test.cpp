// The light handles over a model pane: the free area the overlays leave,
// where a rig light's handle stands (pinned to the free area's edge when
// the light is off screen), which handle a press picks, the pose of a
// scene light, and the rig controls' parameter ids.
#include <gtest/gtest.h>

#include <cmath>

#include "tarnwick/composition/objects/compose.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/light_handles.h"
#include "viewer_window/input/input_test_support.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

// Degrees to radians: the rig's azimuth and elevation are held in radians, while the tests write
// degrees.
constexpr float kRad = 3.14159265f / 180;

// A model pane in light editing with the pointer over it.
void light_editing(ViewerState& s) {
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    // The handles are shown when light editing is on, a rig light is on, and the pointer is inside
    // or a light is being aimed. No mouse message is sent here, so the pointer's flag is set by
    // hand.
    s.handles.light_editing = true;
    s.pointer.inside = true;
}

}  // namespace

TEST(LightParameters, IdsNameOneValueOfOneRigLight) {
    // An id is 0x100000 plus 16 times the light plus the parameter, with lights 0 to 2 and
    // parameters 0 to 8. So 0x100028 is light 2, parameter 8, while 0x100000 + 41 would be light
    // 2, parameter 9, and is refused. The gap from 9 to 15 after each light names nothing.
    struct Case {
        int32_t id;
        bool valid;
        int32_t light, parameter;
    } cases[] = {
        {0x100000, true, 0, 0}, {0x100008, true, 0, 8},  {0x100010, true, 1, 0},  {0x100028, true, 2, 8},
        {0x100009, false},      {0x10000F, false},       {0x100030, false},       {0x100000 + 41, false},
        {0xFFFFF, false},       {-1, false},             {0x7FFFFFFF, false},
    };
    for (const Case& c : cases) {
        // Neither output can rightly be -7, so a decode that reports success without writing them
        // is noticed.
        int32_t light = -7, parameter = -7;
        EXPECT_EQ(decode_light_parameter_id(c.id, light, parameter), c.valid) << std::hex << c.id;
        if (!c.valid) continue;
        EXPECT_EQ(light, c.light);
        EXPECT_EQ(parameter, c.parameter);
        EXPECT_EQ(light_parameter_id(c.light, c.parameter), c.id);
    }
    // A light or parameter out of range encodes to -1, which the table shows the decoder refuses
    // in turn.
    EXPECT_EQ(light_parameter_id(3, 0), -1);
    EXPECT_EQ(light_parameter_id(0, 9), -1);
    RigLightOverride l;
    // The fields are numbered so that parameter p reads back as p. Parameter 0 is the switch,
    // which reads 1 when on and 0 when off.
    l.on = true, l.azimuth = 1, l.elevation = 2, l.distance = 3, l.intensity = 4, l.size = 5;
    l.color[0] = 6, l.color[1] = 7, l.color[2] = 8;
    for (int32_t p = 0; p <= 8; ++p) EXPECT_EQ(light_parameter(l, p), p == 0 ? 1.0f : float(p));
    l.on = false;
    EXPECT_EQ(light_parameter(l, 0), 0.0f);
}

TEST(PaneFreeRect, OverlaysCutTheFreeAreaInTheirOrder) {
    HiddenViewer v;
    ViewerState& s = v.s;
    // The names count the overlays from 1 and the array from 0, so overlay 5 is overlays[4]. An
    // empty rectangle cuts nothing. The free area stays one rectangle: the bottom overlay that is
    // just 100 wide still lowers the whole bottom edge to its top, 200.
    struct Case {
        const char* what;
        std::array<RECT, 7> overlays;
        RECT free;
    } cases[] = {
        {"no overlays", {}, {0, 0, 400, 300}},
        {"a side panel on the right", {RECT{300, 0, 400, 300}}, {0, 0, 300, 300}},
        {"an overlay at the left edge cuts nothing", {RECT{0, 0, 50, 300}}, {0, 0, 400, 300}},
        {"two bottom overlays: the higher wins", {RECT{}, RECT{0, 250, 400, 300}, RECT{0, 200, 100, 300}}, {0, 0, 400, 200}},
        {"a top bar", {RECT{}, RECT{}, RECT{}, RECT{0, 0, 400, 30}}, {0, 30, 400, 300}},
        {"overlay 5 counts only while overlay 7 is empty",
         {RECT{}, RECT{}, RECT{}, RECT{}, RECT{0, 0, 400, 40}, RECT{}, RECT{0, 0, 60, 300}}, {60, 0, 400, 300}},
        {"overlay 5 alone", {RECT{}, RECT{}, RECT{}, RECT{}, RECT{0, 0, 400, 40}}, {0, 40, 400, 300}},
        {"overlay 6 as overlay 1", {RECT{}, RECT{}, RECT{}, RECT{}, RECT{}, RECT{350, 0, 400, 300}}, {0, 0, 350, 300}},
    };
    for (const Case& c : cases) {
        // The whole array is replaced, so no overlay of the case before remains.
        s.handles.overlays = c.overlays;
        const RECT r = pane_free_rect(s, 400, 300);
        EXPECT_TRUE(EqualRect(&r, &c.free)) << c.what << ": " << r.left << " " << r.top << " " << r.right << " "
                                            << r.bottom;
    }
}

TEST(RigHandles, ALightBehindTheCameraIsPinnedToTheFreeAreasEdge) {
    HiddenViewer v;
    ViewerState& s = v.s;
    light_editing(s);
    RigLightOverride& key = s.display_panel.lighting.rig.lights[0];
    key.on = true;
    key.distance = 20;  // far behind the eye
    // The orbit does not move in this test, so one camera serves all the checks.
    const Camera camera = view_camera_for(s, 400, 300);
    // The default orbit looks from yaw 35 and pitch 25, and the rig measures
    // its azimuth from -z: azimuth 145 and elevation 25 lie straight behind
    // the eye. Lights turned either way from there are mirror images across
    // the view's vertical plane, and so are their pinned handles.
    const auto handle_at = [&](float azimuth, float& x, float& y, Vec2& d) {
        key.azimuth = azimuth * kRad, key.elevation = 25 * kRad;
        float px, py;
        // This checks the setup: a light that projects to a pixel would not be pinned, and the
        // edge checks would then mean nothing. It is an EXPECT because a fatal assertion cannot be
        // used in a function that returns a value.
        EXPECT_FALSE(project_to_pixel(camera, 400, 300, rig_light_position(s, 0), px, py)) << "not behind the eye";
        return rig_light_handle(s, 0, pane_view_sized(s, 400, 300), x, y, d);
    };
    // The edge lies 22 pixels inside the free area. With the whole 400 by 300 pane free that is x
    // 22 or 378 and y 22 or 278; with the panel from x 300 the right one moves to 278.
    const auto on_inset_edge = [](const RECT& free, float x, float y) {
        return std::fabs(x - float(free.left + 22)) < 0.01f || std::fabs(x - float(free.right - 22)) < 0.01f ||
               std::fabs(y - float(free.top + 22)) < 0.01f || std::fabs(y - float(free.bottom - 22)) < 0.01f;
    };
    for (RECT overlay : {RECT{}, RECT{300, 0, 400, 300}}) {
        s.handles.overlays[0] = overlay;
        const RECT free = pane_free_rect(s, 400, 300);
        float x1, y1, x2, y2;
        Vec2 d1, d2;
        ASSERT_TRUE(handle_at(145 + 30, x1, y1, d1));
        ASSERT_TRUE(handle_at(145 - 30, x2, y2, d2));
        EXPECT_TRUE(on_inset_edge(free, x1, y1)) << x1 << ", " << y1;
        EXPECT_TRUE(on_inset_edge(free, x2, y2)) << x2 << ", " << y2;
        // A pinned handle's d is a unit vector on screen; an unpinned one has (0, 0).
        EXPECT_NEAR(std::hypot(d1.x, d1.y), 1, 1e-5);
        EXPECT_NEAR(d1.x, -d2.x, 1e-4) << "mirrored across the view's vertical plane";
        EXPECT_NEAR(d1.y, d2.y, 1e-4);
        // Without this, two directions straight up or down would pass the mirror check with x 0.
        EXPECT_GT(std::fabs(d1.x), 0.5f);
        EXPECT_LE(x1, float(free.right - 22) + 0.01f);
        EXPECT_LE(x2, float(free.right - 22) + 0.01f);
        // The mirror line runs through x 200, so the two handles add up to 400 just while the free
        // area is the whole pane. With the panel the free area is no longer symmetrical about that
        // line, and the positions are not compared.
        if (IsRectEmpty(&overlay)) {
            EXPECT_NEAR(x1 + x2, 400, 0.01f);
            EXPECT_NEAR(y1, y2, 0.01f);
        }
    }
    // A light in view stands on itself, unpinned.
    s.handles.overlays[0] = RECT{};
    // Close to the model the light is in front of the eye. Its handle takes the projected position
    // unchanged, hence the exact comparisons.
    key.distance = 1.1f, key.azimuth = 0, key.elevation = 0;
    float px, py, x, y;
    Vec2 d;
    ASSERT_TRUE(project_to_pixel(camera, 400, 300, rig_light_position(s, 0), px, py));
    ASSERT_TRUE(rig_light_handle(s, 0, pane_view_sized(s, 400, 300), x, y, d));
    EXPECT_EQ(x, px);
    EXPECT_EQ(y, py);
    EXPECT_EQ(d.x, 0);
    EXPECT_EQ(d.y, 0);
    // A pane with a zero side has no handle.
    EXPECT_FALSE(rig_light_handle(s, 0, pane_view_sized(s, 0, 300), x, y, d));
}

TEST(RigHandles, APressPicksWithinTwelvePixelsAndTheSelectedLightWinsATie) {
    HiddenViewer v;
    ViewerState& s = v.s;
    light_editing(s);
    auto& lights = s.display_panel.lighting.rig.lights;
    // Light 2 is off and takes no part; lights 0 and 1 share one pose, so their handles coincide
    // and each press is a tie between them.
    lights[2].on = false;
    for (int i : {0, 1}) {
        lights[size_t(i)].on = true;
        lights[size_t(i)].distance = 1.1f;
        lights[size_t(i)].azimuth = 10 * kRad;
        lights[size_t(i)].elevation = 5 * kRad;
    }
    float x, y;
    Vec2 d;
    ASSERT_TRUE(rig_light_handle(s, 0, pane_view_sized(s, 400, 300), x, y, d));
    // A pointer exactly 12 pixels from the handle in float arithmetic (one
    // of the four whole steps is exact).
    float px = x, py = y;
    // Adding 12 to a coordinate and subtracting it again can round to a little more or less than
    // 12. The case on the limit needs the square to be exactly 144, so the directions are tried
    // until one gives that.
    bool exact = false;
    for (Vec2 step : {Vec2{12, 0}, Vec2{-12, 0}, Vec2{0, 12}, Vec2{0, -12}}) {
        px = x + step.x, py = y + step.y;
        if ((x - px) * (x - px) + (y - py) * (y - py) == 144.0f) {
            exact = true;
            break;
        }
    }
    ASSERT_TRUE(exact);
    // The unit step towards the pointer found above; 11 and 13 of these steps lie on the same
    // line, inside and outside the limit.
    const float ux = (px - x) / 12, uy = (py - y) / 12;
    // At exactly 12 pixels just the selected light is reached, so with light 2 selected neither
    // handle is picked. Nearer than that a tie goes to the selected light, or to the lower index
    // when neither is selected.
    struct Case {
        const char* what;
        float x, y;
        int32_t selected;
        int32_t picked;
    } cases[] = {
        {"both exactly 12 away, the second selected", px, py, 1, 1},
        {"both exactly 12 away, the first selected", px, py, 0, 0},
        {"both exactly 12 away, neither selected", px, py, 2, -1},
        {"within, the second selected", x + 11 * ux, y + 11 * uy, 1, 1},
        {"within, neither selected: the first", x + 11 * ux, y + 11 * uy, 2, 0},
        {"too far", x + 13 * ux, y + 13 * uy, 0, -1},
    };
    for (const Case& c : cases) {
        s.display_panel.lighting.selected_light = c.selected;
        EXPECT_EQ(pick_rig_handle(s, 400, 300, c.x, c.y), c.picked) << c.what;
    }
    s.display_panel.lighting.selected_light = 0;
    // Hidden handles pick nothing: the pointer left, light editing off, all
    // rig lights off; an aim in progress keeps them shown.
    s.pointer.inside = false;
    EXPECT_EQ(pick_rig_handle(s, 400, 300, x, y), -1);
    // The pointer is still marked as outside here, so the aim alone brings the handles back. It
    // does not outweigh light editing being off, as the next check shows.
    s.handles.aimed_light = 0;
    EXPECT_EQ(pick_rig_handle(s, 400, 300, x, y), 0);
    s.handles.light_editing = false;
    EXPECT_EQ(pick_rig_handle(s, 400, 300, x, y), -1);
    // Light editing is on again and the aim still set, so the lights being off is the one reason
    // left for hiding the handles.
    s.handles.light_editing = true;
    lights[0].on = lights[1].on = lights[2].on = false;
    EXPECT_FALSE(rig_handles_shown(s));
}

TEST(SceneLightHandles, PoseFrameAndPickOfALightObject) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_box_and_light(s, {0.5f, 0.25f, 0});
    // Lays the objects' poses onto the scene's nodes, so that the light is read where its object
    // stands.
    pose_scene_nodes(s.objects, s.scene);
    Vec3 p, d;
    ASSERT_TRUE(scene_light_pose(s, 1, p, d));
    EXPECT_NEAR(p.x, 0.5f, 1e-5);
    EXPECT_NEAR(p.y, 0.25f, 1e-5);
    EXPECT_NEAR(std::hypot(d.x, d.y, d.z), 1, 1e-5);
    EXPECT_FALSE(scene_light_pose(s, 0, p, d)) << "the box carries no light";
    // Index 2 names no light object, and the call fails like the one for the box.
    EXPECT_FALSE(scene_light_pose(s, 2, p, d));
    LightFrame f;
    ASSERT_TRUE(object_light_frame(s, 1, f));
    // The frame's side is perpendicular to the light's direction, and up to side: both dot
    // products are 0.
    EXPECT_NEAR(f.side.x * f.direction.x + f.side.y * f.direction.y + f.side.z * f.direction.z, 0, 1e-5);
    EXPECT_NEAR(f.up.x * f.side.x + f.up.y * f.side.y + f.up.z * f.side.z, 0, 1e-5);
    // A direction of length 0 reads (0, 0, -1).
    for (SceneLight& l : s.scene.lights) l.direction = {0, 0, 0};
    ASSERT_TRUE(scene_light_pose(s, 1, p, d));
    EXPECT_EQ(d.x, 0);
    EXPECT_EQ(d.y, 0);
    EXPECT_EQ(d.z, -1);
    // The marker is picked in light editing or once the light is the picked
    // object, never while hidden.
    float mx, my;
    ASSERT_TRUE(project_to_pixel(view_camera_for(s, 400, 300), 400, 300, p, mx, my));
    // Light editing is off and nothing is picked, so the marker is hidden and even a press 5
    // pixels off finds nothing.
    EXPECT_EQ(pick_scene_light(s, 400, 300, mx + 5, my), -1);
    s.pointer.picked_object = 1;
    EXPECT_EQ(pick_scene_light(s, 400, 300, mx + 5, my), 1);
    s.pointer.picked_object = -1;
    s.handles.light_editing = true;
    // Here the limit of 12 is outside: 11 pixels off picks the marker, 12 does not.
    EXPECT_EQ(pick_scene_light(s, 400, 300, mx, my + 11), 1);
    EXPECT_EQ(pick_scene_light(s, 400, 300, mx, my + 12), -1);
    s.objects[1].hidden = true;
    EXPECT_EQ(pick_scene_light(s, 400, 300, mx, my), -1);
    s.objects[1].hidden = false;
    // Distances from the model centre, at least the model's radius.
    float distance = 0, radius = 0;
    scene_light_distance(s, 1, distance, radius);
    // The radius is half the diagonal of a box from -1 to 1, sqrt(1 + 1 + 1), about 1.73.
    EXPECT_NEAR(radius, std::sqrt(3.0f), 1e-4);
    // This distance is not raised to the radius: hypot(0.5, 0.25) is about 0.56 and stays so.
    EXPECT_NEAR(distance, std::hypot(0.5f, 0.25f), 1e-4);
    scene_light_distance(s, 0, distance, radius);
    // An object without a light gets the radius as its distance.
    EXPECT_EQ(distance, radius);
    // light_distance_to does raise it: a point 0.1 from the centre gives the radius, while one at
    // 5 keeps 5.
    EXPECT_NEAR(light_distance_to(s, {0.1f, 0, 0}), radius, 1e-5);
    EXPECT_NEAR(light_distance_to(s, {5, 0, 0}), 5, 1e-5);
}
