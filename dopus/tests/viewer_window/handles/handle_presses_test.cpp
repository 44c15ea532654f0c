// Presses on the pane's handles through the window's messages: a rig-light
// handle starts the aim drag and a landmark of the manual rig its own drag,
// each ending with the release or a lost capture; a press elsewhere still
// turns the orbit. The handles are painted where a press picks them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/light_handles.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/paint/handle_paint.h"
#include "viewer_window/state/pointer_state.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

constexpr float kRad = 3.14159265f / 180;

}  // namespace

TEST(HandlePresses, ARigHandleStartsTheAimAndTheReleaseEndsIt) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    s.handles.light_editing = true;
    s.pointer.inside = true;
    // The rig's own lights (the automatic rig's grab seeds the three-point
    // lights first, rig_light_drag_test.cpp).
    s.display_panel.lighting.rig.master = true;
    auto& lights = s.display_panel.lighting.rig.lights;
    for (RigLightOverride& l : lights) l.on = false;
    lights[1].on = true;
    lights[1].distance = 1.1f;
    lights[1].azimuth = 10 * kRad, lights[1].elevation = 5 * kRad;
    RECT client;
    GetClientRect(v.w, &client);
    float hx, hy;
    Vec2 d;
    ASSERT_TRUE(rig_light_handle(s, 1, pane_view_sized(s, uint32_t(client.right), uint32_t(client.bottom)), hx, hy, d));
    const int x = int(std::lround(hx)), y = int(std::lround(hy));
    const float azimuth = lights[1].azimuth;
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
    EXPECT_EQ(s.pane_drag, Drag_Light_Aim);
    EXPECT_EQ(s.handles.aimed_light, 1);
    EXPECT_EQ(s.display_panel.lighting.selected_light, 1);
    EXPECT_EQ(GetCapture(), v.w);
    send_move(v.w, MK_LBUTTON, x + 40, y);
    EXPECT_NE(lights[1].azimuth, azimuth) << "the aim turned the light";
    const OrbitPose orbit = s.view_cameras.orbit_target;
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(x + 40, y));
    EXPECT_EQ(s.pane_drag, Drag_None);
    EXPECT_EQ(s.handles.aimed_light, -1);
    EXPECT_EQ(s.view_cameras.orbit_target.yaw, orbit.yaw) << "the camera stayed";
    // A lost capture ends the aim too.
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(x + 40, y));
    ASSERT_EQ(s.pane_drag, Drag_Light_Aim);
    ReleaseCapture();
    EXPECT_EQ(s.pane_drag, Drag_None);
    EXPECT_EQ(s.handles.aimed_light, -1);
    // With the pivot pick waiting, the same press turns the orbit instead.
    s.handles.pick_pivot = true;
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(x + 40, y));
    EXPECT_EQ(s.pane_drag, Drag_Orbit);
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(x + 40, y));
}

TEST(HandlePresses, ALandmarkIsDraggedInTheManualRigWithoutModifiers) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    RigLandmark& mark = s.handles.landmarks[2];
    mark.point = {0, 0, 0};
    mark.placed = true;
    RECT client;
    GetClientRect(v.w, &client);
    const uint32_t w = uint32_t(client.right), h = uint32_t(client.bottom);
    float mx, my;
    ASSERT_TRUE(project_to_pixel(view_camera_for(s, w, h), w, h, mark.point, mx, my));
    const int x = int(std::lround(mx)), y = int(std::lround(my));
    struct Case {
        const char* what;
        bool manual_rig;
        WPARAM keys;
        int32_t mode;
    } cases[] = {
        {"the manual rig", true, MK_LBUTTON, Drag_Rig_Landmark},
        {"Shift goes to the camera", true, MK_LBUTTON | MK_SHIFT, Drag_None},
        {"outside the manual rig", false, MK_LBUTTON, Drag_Orbit},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.handles.manual_rig = c.manual_rig;
        SendMessageW(v.w, WM_LBUTTONDOWN, c.keys, at(x, y));
        EXPECT_EQ(s.pane_drag, c.mode);
        if (c.mode == Drag_Rig_Landmark) {
            EXPECT_EQ(s.handles.dragged_landmark, 2);
            send_move(v.w, MK_LBUTTON, x + 30, y - 10);
            EXPECT_TRUE(mark.moved);
            float nx, ny;
            ASSERT_TRUE(project_to_pixel(view_camera_for(s, w, h), w, h, mark.point, nx, ny));
            EXPECT_NEAR(nx, float(x + 30) + 0.5f, 0.5f);
            EXPECT_NEAR(ny, float(y - 10) + 0.5f, 0.5f);
        }
        SendMessageW(v.w, WM_LBUTTONUP, 0, at(x + 30, y - 10));
        EXPECT_EQ(s.pane_drag, Drag_None);
        EXPECT_EQ(s.handles.dragged_landmark, -1);
    }
}

// A press reaches a landmark up to 12 pixels away, 12 itself included; of
// two landmarks at one distance the lower numbered one is dragged.
TEST(HandlePresses, ALandmarkIsReachedTwelvePixelsAwayAndTiesGoToTheLowerOne) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    s.handles.manual_rig = true;
    // Looking straight along the depth axis, a point's x and y each move one
    // pixel coordinate alone.
    s.view_cameras.orbit_target.yaw = s.view_cameras.orbit_target.pitch = 0;
    s.view_cameras.orbit_shown = s.view_cameras.orbit_target;
    RECT client;
    GetClientRect(v.w, &client);
    const uint32_t w = uint32_t(client.right), h = uint32_t(client.bottom);
    const Camera camera = view_camera_for(s, w, h);
    const int x = int(w / 2) + 3, y = int(h / 2) - 5;
    // The landmarks stand on a point the view puts exactly on pixel (x, y),
    // so that the distances below are exact.
    Vec3 spot{0, 0, 0};
    const auto seek = [&](float Vec3::*axis, bool horizontal, float goal) {
        float lo = -1, hi = 1;
        for (int step = 0; step < 200; ++step) {
            spot.*axis = 0.5f * (lo + hi);
            float px = 0, py = 0;
            if (!project_to_pixel(camera, w, h, spot, px, py)) return;
            const float got = horizontal ? px : py;
            if (got == goal) return;
            Vec3 at_lo = spot;
            at_lo.*axis = lo;
            float lx = 0, ly = 0;
            project_to_pixel(camera, w, h, at_lo, lx, ly);
            const bool rising = (horizontal ? lx : ly) < goal;
            ((got < goal) == rising ? lo : hi) = spot.*axis;
        }
    };
    seek(&Vec3::x, true, float(x));
    seek(&Vec3::y, false, float(y));
    float mx = 0, my = 0;
    ASSERT_TRUE(project_to_pixel(camera, w, h, spot, mx, my));
    ASSERT_EQ(mx, float(x));
    ASSERT_EQ(my, float(y));
    struct Case {
        const char* what;
        std::vector<int32_t> placed;  // landmarks standing on the spot
        int dx, dy;
        int32_t dragged;
    } cases[] = {
        {"12 pixels to the right", {4}, 12, 0, 4},
        {"12 pixels up", {4}, 0, -12, 4},
        {"13 pixels to the left", {4}, -13, 0, -1},
        {"a tie goes to the lower index", {9, 3}, 12, 0, 3},
        {"on the mark, the tie still the lower", {7, 12, 1}, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A chosen object's gizmo comes before the landmarks, and a click
        // that reached no landmark chose the model: each case presses with
        // nothing chosen.
        s.pointer.picked_object = -1;
        for (RigLandmark& m : s.handles.landmarks) m.placed = false;
        for (int32_t i : c.placed) {
            s.handles.landmarks[size_t(i)].point = spot;
            s.handles.landmarks[size_t(i)].placed = true;
        }
        SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(x + c.dx, y + c.dy));
        EXPECT_EQ(s.handles.dragged_landmark, c.dragged);
        EXPECT_EQ(s.pane_drag, c.dragged >= 0 ? Drag_Rig_Landmark : Drag_Orbit);
        SendMessageW(v.w, WM_LBUTTONUP, 0, at(x + c.dx, y + c.dy));
    }
}

TEST(HandlePaint, RigHandlesAndLandmarksArePaintedWhereTheyArePicked) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    RECT client;
    GetClientRect(v.w, &client);
    const uint32_t w = uint32_t(client.right), h = uint32_t(client.bottom);
    auto& lights = s.display_panel.lighting.rig.lights;
    for (RigLightOverride& l : lights) l.on = false;
    lights[0].on = true;
    lights[0].distance = 1.1f;
    lights[0].azimuth = 10 * kRad, lights[0].elevation = 5 * kRad;
    lights[0].color[0] = 1, lights[0].color[1] = 0, lights[0].color[2] = 0;
    RigLandmark& mark = s.handles.landmarks[4];
    mark.point = {0.5f, 0, 0};
    mark.placed = true;
    const auto paint = [&] {
        std::vector<uint8_t> pixels(size_t(w) * h * 4, 0);
        ui::Canvas canvas = ui::Canvas::over(pixels.data(), int32_t(w), int32_t(h));
        ui::PaintOutput text;
        paint_pane_handles(s, v.w, canvas, text);
        return pixels;
    };
    const auto at_pixel = [&](const std::vector<uint8_t>& p, float x, float y) {
        return &p[(size_t(std::lround(y)) * w + size_t(std::lround(x))) * 4];
    };
    float hx, hy, mx, my;
    Vec2 d;
    ASSERT_TRUE(rig_light_handle(s, 0, pane_view_sized(s, w, h), hx, hy, d));
    ASSERT_TRUE(project_to_pixel(view_camera_for(s, w, h), w, h, mark.point, mx, my));
    // Hidden (no light editing, no manual rig): nothing is painted.
    std::vector<uint8_t> none = paint();
    EXPECT_EQ(std::count(none.begin(), none.end(), uint8_t(0)), std::ptrdiff_t(none.size()));
    s.handles.light_editing = true;
    s.pointer.inside = true;
    s.handles.manual_rig = true;
    const std::vector<uint8_t> shown = paint();
    const uint8_t* handle = at_pixel(shown, hx, hy);
    EXPECT_GT(handle[2], 200) << "red, in BGRA";
    EXPECT_LT(handle[0], 40);
    const uint8_t* dot = at_pixel(shown, mx, my);
    EXPECT_GT(dot[2] + dot[1], 200) << "the landmark's dot";
    // The light the lighting card edits is ringed white 2.5 pixels out of
    // its 7-pixel pin; one it does not edit is not.
    s.display_panel.lighting.selected_light = 1;
    const std::vector<uint8_t> plain = paint();
    s.display_panel.lighting.selected_light = 0;
    const std::vector<uint8_t> ringed = paint();
    // The pin stands on whole pixels.
    const float ring_x = float(int32_t(hx)) + 9, ring_y = float(int32_t(hy));
    const uint8_t* ring = at_pixel(ringed, ring_x, ring_y);
    EXPECT_GT(ring[0] + ring[1] + ring[2], 3 * 160) << "no white ring round the edited light";
    const uint8_t* bare = at_pixel(plain, ring_x, ring_y);
    EXPECT_LT(bare[0] + bare[1] + bare[2], 3 * 60) << "a light not edited is ringed";
}

// A rig light out of view is pinned to the free area's edge with a white
// chevron beside its dot pointing at the light; a light in view has none.
TEST(HandlePaint, APinnedRigLightsChevronPointsAtTheLight) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    s.handles.light_editing = true;
    s.pointer.inside = true;
    RECT client;
    GetClientRect(v.w, &client);
    const uint32_t w = uint32_t(client.right), h = uint32_t(client.bottom);
    auto& lights = s.display_panel.lighting.rig.lights;
    for (RigLightOverride& l : lights) l.on = false;
    RigLightOverride& key = lights[0];
    key.on = true;
    key.color[0] = 1, key.color[1] = 0, key.color[2] = 0;
    s.display_panel.lighting.selected_light = 1;  // no ring: a plain 5.5-pixel pin
    const auto white = [&](const std::vector<uint8_t>& p, float x, float y) {
        const int64_t px = std::lround(x), py = std::lround(y);
        if (px < 0 || py < 0 || px >= int64_t(w) || py >= int64_t(h)) return false;
        const uint8_t* c = &p[(size_t(py) * w + size_t(px)) * 4];
        return c[0] > 160 && c[1] > 160 && c[2] > 160;
    };
    struct Case {
        const char* what;
        float distance, azimuth, elevation;
        bool pinned;
    } cases[] = {
        {"a light in view", 1.1f, 10, 5, false},
        // The default orbit looks from yaw 35 and pitch 25: azimuth 145 and
        // elevation 25 lie behind the eye; turned from there either way.
        {"a light behind the eye, to one side", 20, 145 + 30, 25, true},
        {"a light behind the eye, to the other side", 20, 145 - 30, 25, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        key.distance = c.distance, key.azimuth = c.azimuth * kRad, key.elevation = c.elevation * kRad;
        float hx, hy;
        Vec2 d;
        ASSERT_TRUE(rig_light_handle(s, 0, pane_view_sized(s, w, h), hx, hy, d));
        ASSERT_EQ(d.x != 0 || d.y != 0, c.pinned);
        std::vector<uint8_t> pixels(size_t(w) * h * 4, 0);
        ui::Canvas canvas = ui::Canvas::over(pixels.data(), int32_t(w), int32_t(h));
        ui::PaintOutput text;
        paint_pane_handles(s, v.w, canvas, text);
        // White pixels in the ring 8 to 14 pixels out of the pin's centre.
        const float cx = float(int32_t(hx)), cy = float(int32_t(hy));
        int32_t ring_white = 0;
        for (int32_t a = 0; a < 360; a += 5)
            for (float r = 8; r <= 14; r += 1)
                ring_white += white(pixels, cx + r * std::cos(float(a) * kRad), cy + r * std::sin(float(a) * kRad));
        if (!c.pinned) {
            EXPECT_EQ(ring_white, 0) << "a chevron beside a light in view";
            continue;
        }
        EXPECT_GT(ring_white, 0) << "no chevron";
        // Its tip stands 13.5 pixels toward the light, its two arms reach
        // back from there at 45 degrees either side; nothing white lies on
        // the far side of the pin.
        const float tx = hx + 13.5f * d.x, ty = hy + 13.5f * d.y;
        EXPECT_TRUE(white(pixels, tx - 0.5f * d.x, ty - 0.5f * d.y)) << "the tip";
        EXPECT_TRUE(white(pixels, tx - 2.5f * d.x + 2.5f * d.y, ty - 2.5f * d.y - 2.5f * d.x)) << "one arm";
        EXPECT_TRUE(white(pixels, tx - 2.5f * d.x - 2.5f * d.y, ty - 2.5f * d.y + 2.5f * d.x)) << "the other arm";
        for (float r = 8; r <= 14; r += 1)
            EXPECT_FALSE(white(pixels, hx - r * d.x, hy - r * d.y)) << "white away from the light, " << r << " px out";
        const uint8_t* dot = &pixels[(size_t(cy) * w + size_t(cx)) * 4];
        EXPECT_GT(dot[2], 200) << "the pin's own red dot";
    }
}
