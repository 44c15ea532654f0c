// The handle points of a picked scene light: which points each kind of
// light gets, the pick within 9 pixels, the values a drag gives (the cone
// kept within its limits with the inner cone at 0.7 of it, an area light's
// sides scaled, the range), a whole press-drag-release through the window,
// and the light-editing switch with its two views and the settings' say.
#include <gtest/gtest.h>

#include <cmath>

#include "tarnwick/composition/lights/placed_light.h"
#include "tarnwick/composition/objects/compose.h"
#include "tarnwick/panels/ids/toolbar_ids.h"
#include "tarnwick/ui/controls.h"
#include "tarnwick/viewer/settings_changes.h"
#include "tarnwick/viewer/viewer_ini.h"
#include "viewer_window/handles/light_handle_points.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/live/settings_seed.h"
#include "viewer_window/scene_tree/scene_tree.h"
#include "viewer_window/state/window_hooks.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

// The box and light scene with the light made `kind`, picked.
void show_picked_light(ViewerState& s, uint8_t kind, float range) {
    // Object 1 must already hold a light here, because its spec is dereferenced on the next line.
    // The spec is kept twice, on the object and in the small scene made from it, and both are
    // replaced before the compose; changing one alone would leave the shown scene and the object
    // apart.
    show_box_and_light(s, {2.5f, 0.5f, 0});
    PlacedLightSpec spec = *s.objects[1].light;
    spec.kind = kind;
    spec.range = range;
    spec.radius = 0.05f;
    // The inner cone is 0.7 of the outer, 0.7 * 0.4 = 0.28, the same ratio a cone drag keeps.
    spec.cone_outer = 0.4f, spec.cone_inner = 0.28f;
    // From x 2.5 the light shines along -x, back towards the middle of the scene.
    spec.direction[0] = -1, spec.direction[1] = 0, spec.direction[2] = 0;
    s.objects[1].light = spec;
    s.objects[1].scene = make_light_scene(spec);
    show_model(s, compose_scene(s.objects).value());
    // The test composed the scene itself, so it also records which objects the shown scene was
    // made from.
    s.composition.composed_objects = s.objects;
    pose_scene_nodes(s.objects, s.scene);
    // The handle points belong to the picked object; with no pick the list stays empty.
    s.pointer.picked_object = 1;
}

}  // namespace

TEST(LightHandlePoints, EachKindGetsItsPointsAtLeastSixteenPixelsOut) {
    // The cone point goes with a spot, and a range of 0 drops the range point. A sun has no range
    // point even at range 5. Where several points exist they come in the order cone, size, range,
    // and the drag test below takes the range point by its index 2.
    struct Case {
        uint8_t kind;
        float range;
        std::vector<int32_t> kinds;
    } cases[] = {
        {placed_spot, 3, {Light_Handle_Cone, Light_Handle_Size, Light_Handle_Range}},
        {placed_spot, 0, {Light_Handle_Cone, Light_Handle_Size}},
        {placed_point, 2, {Light_Handle_Size, Light_Handle_Range}},
        {placed_point, 0, {Light_Handle_Size}},
        {placed_sun, 5, {Light_Handle_Size}},
        {placed_area, 0, {Light_Handle_Size}},
    };
    for (const Case& c : cases) {
        // A new window for each case keeps the pick and the scene of the last one out of it.
        HiddenViewer v;
        ViewerState& s = v.s;
        show_picked_light(s, c.kind, c.range);
        const std::vector<LightHandlePoint> points = light_handle_points(s, 400, 300);
        ASSERT_EQ(points.size(), c.kinds.size()) << int(c.kind);
        for (size_t i = 0; i < points.size(); ++i) {
            const LightHandlePoint& p = points[i];
            EXPECT_EQ(p.kind, c.kinds[i]);
            // The distance is taken on screen from the light's origin to the point. The 1e-3
            // forgives float rounding of a point placed at the least distance.
            EXPECT_GE(std::hypot(p.x - p.origin_x, p.y - p.origin_y), 16 - 1e-3f) << "kind " << p.kind;
            // Each point is picked at its place and up to 9 pixels off, not
            // farther.
            EXPECT_EQ(pick_light_handle_point(s, 400, 300, p.x, p.y), int32_t(i));
        }
        // The object picked is the box: no points.
        s.pointer.picked_object = 0;
        // The light is still in the scene here; the pick alone decides whether it has points.
        EXPECT_TRUE(light_handle_points(s, 400, 300).empty());
        s.pointer.picked_object = -1;
        EXPECT_TRUE(light_handle_points(s, 400, 300).empty());
    }
}

TEST(LightHandlePoints, APickIsWithinNinePixels) {
    HiddenViewer v;
    ViewerState& s = v.s;
    // A point light without a range has the size point alone, so no second point can answer for a
    // near miss.
    show_picked_light(s, placed_point, 0);
    const std::vector<LightHandlePoint> points = light_handle_points(s, 400, 300);
    ASSERT_EQ(points.size(), 1u);
    const float x = points[0].x, y = points[0].y;
    // The limit itself is outside: 8.9 pixels off still picks point 0, while 9 pixels off picks
    // nothing.
    EXPECT_EQ(pick_light_handle_point(s, 400, 300, x + 8.9f, y), 0);
    EXPECT_EQ(pick_light_handle_point(s, 400, 300, x, y - 9), -1);
    EXPECT_EQ(pick_light_handle_point(s, 0, 300, x, y), -1) << "a pane with a zero side";
}

// A drag is worked out without a window: the drag holds the light and the point as they were at
// the press, and r is the pointer's distance from the origin divided by the distance at the press.
// An r of 1 stands for no change, 2 for twice as far.
TEST(LightHandleDrag, ValuesFollowTheDistanceRatio) {
    PlacedLightSpec spot;
    spot.kind = placed_spot;
    spot.cone_outer = 0.4f, spot.cone_inner = 0.28f, spot.radius = 0.05f, spot.range = 3;
    // The area light starts as a copy of the spot and differs in its kind and its two sides.
    PlacedLightSpec area = spot;
    area.kind = placed_area;
    area.width = 2, area.height = 1;
    struct Case {
        const char* what;
        PlacedLightSpec light;
        LightHandlePoint point;
        float r;
        // A value left at -1 is not compared, so a row names just the values its drag is meant to
        // set. The last two numbers of a point are its measures at the press: across and along for
        // a cone, width and height for an area light, otherwise the radius or range and a 0. With
        // across 1, along 2 and r 2 the cone is atan(2 * 1 / 2), about 0.785. It is held between
        // 0.02 and 1.5, and an along of 0 gives 1.5.
        float cone = -1, radius = -1, range = -1, width = -1, height = -1;
    } cases[] = {
        // The cone measured as 1 across at 2 along: r 2 gives atan(1).
        {"cone wider", spot, {Light_Handle_Cone, 0, 0, 0, 0, 1, 2}, 2, std::atan(1.0f)},
        {"cone at its least", spot, {Light_Handle_Cone, 0, 0, 0, 0, 1, 2}, 0, 0.02f},
        {"cone at its most", spot, {Light_Handle_Cone, 0, 0, 0, 0, 1, 2}, 1e6f, 1.5f},
        {"cone along a zero distance", spot, {Light_Handle_Cone, 0, 0, 0, 0, 1, 0}, 1, 1.5f},
        {"source radius", spot, {Light_Handle_Size, 0, 0, 0, 0, 0.05f, 0}, 3, -1, 0.15f},
        {"source radius never 0", spot, {Light_Handle_Size, 0, 0, 0, 0, 0.05f, 0}, 0, -1, 1e-4f},
        {"area sides", area, {Light_Handle_Size, 0, 0, 0, 0, 2, 1}, 1.5f, -1, -1, -1, 3, 1.5f},
        {"area sides at their least", area, {Light_Handle_Size, 0, 0, 0, 0, 2, 1}, 0, -1, -1, -1, 0.002f, 0.001f},
        {"range", spot, {Light_Handle_Range, 0, 0, 0, 0, 3, 0}, 0.5f, -1, -1, 1.5f},
        {"not a number keeps the light", spot, {Light_Handle_Range, 0, 0, 0, 0, 3, 0}, NAN, -1, -1, 3},
    };
    for (const Case& c : cases) {
        LightHandleDrag d;
        d.index = 0;
        d.light = c.light;
        d.point = c.point;
        // The result is a new spec computed from the values at the press, so moves during one drag
        // do not add up. Area sides of 2 and 1 at r 1.5 become 3 and 1.5; at r 0 they stop at
        // 0.002 and 0.001, still two to one.
        const PlacedLightSpec out = light_after_handle_drag(d, c.r);
        if (c.cone >= 0) {
            EXPECT_NEAR(out.cone_outer, c.cone, 1e-5f) << c.what;
            // The inner cone follows the clamped outer one: an outer cone of 1.5 gives an inner
            // one of 1.05.
            EXPECT_NEAR(out.cone_inner, 0.7f * out.cone_outer, 1e-6f) << c.what;
        }
        if (c.radius >= 0) { EXPECT_NEAR(out.radius, c.radius, 1e-6f) << c.what; }
        if (c.range >= 0) { EXPECT_NEAR(out.range, c.range, 1e-6f) << c.what; }
        if (c.width >= 0) { EXPECT_NEAR(out.width, c.width, 1e-6f) << c.what; }
        if (c.height >= 0) { EXPECT_NEAR(out.height, c.height, 1e-6f) << c.what; }
    }
}

TEST(LightHandleDrag, APressOnAPointDragsItAndTheReleaseEndsIt) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_picked_light(s, placed_spot, 3);
    RECT client;
    GetClientRect(v.w, &client);
    // The points depend on the pane's size, so they are computed for the real client area, where
    // the press will look for them.
    const uint32_t w = uint32_t(client.right), h = uint32_t(client.bottom);
    const std::vector<LightHandlePoint> points = light_handle_points(s, w, h);
    ASSERT_EQ(points.size(), 3u);
    // Index 2 is the range point, after cone and size.
    const LightHandlePoint range = points[2];
    // Mouse messages carry whole pixels, so the press can land up to half a pixel off the point on
    // either axis. That is well within the 9 pixels of the pick, and it is why the range below is
    // compared with a tolerance of 0.3.
    const int x = int(std::lround(range.x)), y = int(std::lround(range.y));
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
    // A handle point shares its drag mode with the gizmo; the index in light_handle tells the two
    // apart, and -1 means no point is held.
    ASSERT_EQ(s.pane_drag, Drag_Gizmo);
    EXPECT_EQ(s.handles.light_handle.index, 2);
    // Twice as far from the origin on screen: twice the range.
    const float dx = range.x - range.origin_x, dy = range.y - range.origin_y;
    const int x2 = int(std::lround(range.origin_x + 2 * dx)), y2 = int(std::lround(range.origin_y + 2 * dy));
    send_move(v.w, MK_LBUTTON, x2, y2);
    ASSERT_TRUE(s.objects[1].light.has_value());
    // The range starts at 3 and the ratio is 2, so 3 * 2 = 6.
    EXPECT_NEAR(s.objects[1].light->range, 6, 0.3f);
    EXPECT_EQ(s.objects[1].t.x, 0) << "the object stays where it is";
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(x2, y2));
    EXPECT_EQ(s.pane_drag, Drag_None);
    EXPECT_EQ(s.handles.light_handle.index, -1);
    // Ctrl leaves the points to the gizmo and the camera.
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, at(x2, y2));
    EXPECT_EQ(s.handles.light_handle.index, -1);
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(x2, y2));
}

// Two switches are kept, one for a model view with geometry and one for the other views. Until a
// view's switch has been toggled its setting answers: light_grab for the model view,
// light_handles_edit for the others.
TEST(LightEditing, EachViewHasItsSwitchAndTheSettingsDecideUntilSet) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    EXPECT_FALSE(light_editing_shown(s)) << "unset everywhere";
    s.settings.light_grab = 1;
    EXPECT_TRUE(light_editing_shown(s));
    // Back to 0, so that the toggle below has something to turn on.
    s.settings.light_grab = 0;
    toggle_light_editing(s.handles, s.settings, s.display_panel, s.settings_write_pending, v.w,
                         model_view_with_geometry(s));
    EXPECT_TRUE(light_editing_shown(s));
    EXPECT_EQ(s.settings.light_grab, 1) << "the settings keep the change";
    // The other views have their own switch.
    s.scene = Scene{};
    EXPECT_FALSE(light_editing_shown(s));
    s.settings.light_handles_edit = 1;
    EXPECT_TRUE(light_editing_shown(s));
    // This view was shown through its setting, so the first toggle turns it off.
    toggle_light_editing(s.handles, s.settings, s.display_panel, s.settings_write_pending, v.w,
                         model_view_with_geometry(s));
    EXPECT_FALSE(light_editing_shown(s));
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    EXPECT_TRUE(light_editing_shown(s)) << "the model view's switch stayed on";
    // A rig light's row shows the handles and selects the light.
    toggle_light_editing(s.handles, s.settings, s.display_panel, s.settings_write_pending, v.w,
                         model_view_with_geometry(s));
    choose_rig_light_row(s.handles, s.settings, s.display_panel, s.settings_write_pending, v.w,
                         model_view_with_geometry(s), 2);
    EXPECT_TRUE(light_editing_shown(s));
    EXPECT_EQ(s.display_panel.lighting.selected_light, 2);
    // The rig has lights 0 to 2; row 3 is out of range and leaves the selection at 2.
    choose_rig_light_row(s.handles, s.settings, s.display_panel, s.settings_write_pending, v.w,
                         model_view_with_geometry(s), 3);
    EXPECT_EQ(s.display_panel.lighting.selected_light, 2);
}

TEST(LightEditing, TheRailActionFlipsTheSwitchAndTheButtonShowsIt) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    // Cleared here so that the flag seen after the action can come from the action alone.
    s.settings_write_pending = false;
    ASSERT_FALSE(light_editing_shown(s));
    EXPECT_TRUE(apply_panel_action(s, v.w, toolbar_ids::kMoveLights));
    EXPECT_TRUE(light_editing_shown(s));
    EXPECT_TRUE(s.settings_write_pending) << "the switch is a setting";
    // The cast gives null both for a missing control and for one of another type, and the
    // assertion stops the test before the pointer is used. The same pointer is read again after
    // the second action, so the button has to be updated in place.
    auto* button = dynamic_cast<ui::IconButton*>(s.display_panel.find_control(toolbar_ids::kMoveLights));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->on);
    EXPECT_TRUE(apply_panel_action(s, v.w, toolbar_ids::kMoveLights));
    EXPECT_FALSE(light_editing_shown(s));
    EXPECT_FALSE(button->on);
}

TEST(LightEditing, ARigLightsRowInTheSceneListSelectsItAndShowsTheHandles) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    ASSERT_FALSE(light_editing_shown(s));
    // A rig light's row code is the base plus the light's index, here light 2.
    EXPECT_TRUE(press_light_row(s, v.w, kRigLightRowCode + 2));
    EXPECT_EQ(s.display_panel.lighting.selected_light, 2);
    EXPECT_TRUE(light_editing_shown(s));
    EXPECT_EQ(s.display_panel.open_card, 14) << "the lighting card opens on it";
    // A scene light's row names no rig light.
    EXPECT_TRUE(press_light_row(s, v.w, kRigLightRowCode + 3));
    EXPECT_EQ(s.display_panel.lighting.selected_light, 2);
}

// The switch the stored settings hold shows on the rail once they arrive,
// before any press.
TEST(LightEditing, TheRailButtonShowsTheStoredSwitchWhenTheSettingsArrive) {
    ViewerSettings stored;
    stored.light_handles_edit = 1;  // the switch away from a model
    // The text comes from the program's own writer, so the loading reads the same format it would
    // find in a stored file.
    const std::string text = write_viewer_settings_text(stored);
    ViewerIniStore store;
    store.path = [] { return std::wstring(L"C:\\tw-light-rail-test\\viewer.ini"); };
    // Loading answers from memory and writing refuses, so the path above is no more than a name
    // and the test leaves no file behind.
    store.load = [text] { return ViewerIniText{text, 0}; };
    store.write = [](const std::function<std::string()>&) { return false; };
    store.now_ticks = [] { return unix_ticks_now(); };
    // The store has to be in place before the window is made, since the window takes its settings
    // from it.
    set_viewer_ini_store(store);
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    // The settings arrive while messages are pumped, so nothing about the switch can be checked
    // before the window reports ready.
    ASSERT_TRUE(pump_until([&] { return s.opening.ready; }, 20000));
    EXPECT_TRUE(light_editing_shown(s));
    auto* button = dynamic_cast<ui::IconButton*>(s.display_panel.find_control(toolbar_ids::kMoveLights));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->on);
    DestroyWindow(w);
    // The settings loading is waited for before the store is emptied, so that it cannot call into
    // a store being replaced.
    join_settings_seed();
    set_viewer_ini_store({});
}
