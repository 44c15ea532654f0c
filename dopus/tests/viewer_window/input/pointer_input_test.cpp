// The pointer of a viewer window, driven by the messages the system sends:
// which press starts which drag, how every drag ends, the camera arithmetic
// of the orbit and the wheel, the double-click detector, and a gizmo move
// that lands snapped on the other object's face.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tarnwick/panels/ids/snap_ids.h"
#include "tarnwick/scene/ray_pick.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/input/drag_mode_kinds.h"
#include "viewer_window/input/gizmo_drag.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/input/pointer_input.h"
#include "viewer_window/state/pointer_state.h"
#include "viewer_window/state/window_hooks.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

enum class Shows { Nothing, Picture, Model, FreeCamera };

struct PressCase {
    const char* what;
    Shows shows;
    UINT press;
    WPARAM keys;       // MK_SHIFT, MK_CONTROL
    int32_t mode;      // after the press
    bool captured;     // the press took the mouse
    UINT release;      // the release that belongs to the press
};

void prepare(ViewerState& s, Shows shows) {
    if (shows == Shows::Picture) show_picture(s);
    if (shows == Shows::Model || shows == Shows::FreeCamera) show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    if (shows == Shows::FreeCamera) s.view_cameras.free_camera = true;
}

}  // namespace

TEST(PointerPress, RoutesToDragModesAndEveryDragEnds) {
    const PressCase cases[] = {
        {"left on a model orbits", Shows::Model, WM_LBUTTONDOWN, 0, Drag_Orbit, true, WM_LBUTTONUP},
        {"Ctrl+left on a model starts nothing", Shows::Model, WM_LBUTTONDOWN, MK_CONTROL, Drag_None, true,
         WM_LBUTTONUP},
        {"Shift+left on the orbit starts nothing", Shows::Model, WM_LBUTTONDOWN, MK_SHIFT, Drag_None, true,
         WM_LBUTTONUP},
        {"left with the free camera walks", Shows::FreeCamera, WM_LBUTTONDOWN, 0, Drag_Free_Walk, true, WM_LBUTTONUP},
        {"Shift+left with the free camera pans", Shows::FreeCamera, WM_LBUTTONDOWN, MK_SHIFT, Drag_Free_Pan, true,
         WM_LBUTTONUP},
        {"Ctrl+left with the free camera starts nothing", Shows::FreeCamera, WM_LBUTTONDOWN, MK_CONTROL, Drag_None,
         true, WM_LBUTTONUP},
        {"left on a picture pans it", Shows::Picture, WM_LBUTTONDOWN, 0, Drag_Image_Pan, true, WM_LBUTTONUP},
        {"Ctrl+left on a picture sets the exposure", Shows::Picture, WM_LBUTTONDOWN, MK_CONTROL, Drag_Image_Exposure,
         true, WM_LBUTTONUP},
        {"Shift+left on a picture draws a zoom rectangle", Shows::Picture, WM_LBUTTONDOWN, MK_SHIFT,
         Drag_Image_Zoom_Rect, true, WM_LBUTTONUP},
        {"Shift+middle on a model pans the view", Shows::Model, WM_MBUTTONDOWN, MK_SHIFT, Drag_View_Pan, true,
         WM_MBUTTONUP},
        {"Shift+middle with the free camera pans it", Shows::FreeCamera, WM_MBUTTONDOWN, MK_SHIFT, Drag_Free_Pan,
         true, WM_MBUTTONUP},
        {"middle on the orbit is not the pane's", Shows::Model, WM_MBUTTONDOWN, 0, Drag_None, false, WM_MBUTTONUP},
        {"middle with the free camera looks", Shows::FreeCamera, WM_MBUTTONDOWN, 0, Drag_Free_Look, true,
         WM_MBUTTONUP},
        {"right outside weight painting is not the pane's", Shows::Model, WM_RBUTTONDOWN, 0, Drag_None, false,
         WM_RBUTTONUP},
        {"nothing shown takes no press", Shows::Nothing, WM_LBUTTONDOWN, 0, Drag_None, false, WM_LBUTTONUP},
    };
    for (const PressCase& k : cases) {
        SCOPED_TRACE(k.what);
        HiddenViewer v;
        HWND w = v.w;
        ViewerState& s = v.s;
        prepare(s, k.shows);
        SendMessageW(w, k.press, k.keys, at(200, 150));
        EXPECT_EQ(s.pane_drag, k.mode);
        EXPECT_EQ(GetCapture() == w, k.captured);
        send_move(w, k.keys, 230, 170);
        SendMessageW(w, k.release, 0, at(230, 170));
        EXPECT_EQ(s.pane_drag, Drag_None) << "the release ends the drag";
        EXPECT_NE(GetCapture(), w) << "the release lets the mouse go";
        EXPECT_EQ(s.pointer.pending_release, 0);
        }
}

TEST(PointerPress, CameraGizmoAndAimDragsAreTheWaitingModes) {
    for (int32_t mode = Drag_None; mode <= Drag_Track_Orbit + 1; ++mode) {
        const bool waiting = (mode >= 4 && mode <= 8) || mode == 11 || (mode >= 18 && mode <= 20);
        EXPECT_EQ(is_waiting_mode(mode), waiting) << "mode " << mode;
    }
}

TEST(PointerPress, LostCaptureEndsEveryCameraDrag) {
    for (const auto& [press, keys, shows] : {std::tuple{WM_LBUTTONDOWN, WPARAM(0), Shows::Model},
                                            std::tuple{WM_MBUTTONDOWN, WPARAM(MK_SHIFT), Shows::Model},
                                            std::tuple{WM_MBUTTONDOWN, WPARAM(0), Shows::FreeCamera}}) {
        HiddenViewer v;
        HWND w = v.w;
        ViewerState& s = v.s;
        prepare(s, shows);
        SendMessageW(w, press, keys, at(100, 100));
        ASSERT_NE(s.pane_drag, Drag_None);
        ReleaseCapture();  // another window takes the mouse
        EXPECT_EQ(s.pane_drag, Drag_None);
        EXPECT_EQ(s.pointer.pending_release, 0) << "a later middle release finds nothing to end";
        EXPECT_EQ(SendMessageW(w, WM_MBUTTONUP, 0, at(100, 100)), 0);
        EXPECT_EQ(s.pane_drag, Drag_None);
        }
}

TEST(OrbitDrag, TurnsBySavedViewPlusTravelAndClampsPitch) {
    HiddenViewer v;
    HWND w = v.w;
    ViewerState& s = v.s;
    prepare(s, Shows::Model);
    const OrbitPose start = s.view_cameras.orbit_target;
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(100, 100));
    s.pointer.fresh = false;  // no burst to absorb (the rule has its own test)
    send_move(w, MK_LBUTTON, 150, 100);
    send_move(w, MK_LBUTTON, 300, 120);
    // Absolute: the press's view plus the whole travel (y-up turns the other
    // way round).
    EXPECT_NEAR(s.view_cameras.orbit_target.yaw, wrap_angle(start.yaw - 200 * 0.0075f), 1e-5f);
    EXPECT_NEAR(s.view_cameras.orbit_target.pitch, start.pitch + 20 * 0.0075f, 1e-5f);
    EXPECT_EQ(s.view_cameras.orbit_shown.yaw, s.view_cameras.orbit_target.yaw) << "the drag shows the view at once";
    send_move(w, MK_LBUTTON, 100, 30000);
    EXPECT_FLOAT_EQ(s.view_cameras.orbit_target.pitch, kMaxPitch);
    SendMessageW(w, WM_LBUTTONUP, 0, at(100, 30000));
    EXPECT_EQ(s.view_cameras.orbit_target.zoom, start.zoom);
}

TEST(OrbitDrag, AQueuedBurstIsAbsorbedButItsTravelIsKept) {
    HiddenViewer v;
    ViewerState& s = v.s;
    prepare(s, Shows::Model);
    const OrbitPose start = s.view_cameras.orbit_target;
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(100, 100));
    ASSERT_TRUE(s.pointer.fresh);
    MSG m;
    while (PeekMessageW(&m, v.w, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE)) {
    }
    PostMessageW(v.w, WM_MOUSEMOVE, MK_LBUTTON, at(130, 100));  // another move waits in the queue
    SendMessageW(v.w, WM_MOUSEMOVE, MK_LBUTTON, at(120, 110));
    EXPECT_EQ(s.view_cameras.orbit_target.yaw, start.yaw) << "the move was absorbed unseen";
    EXPECT_EQ(s.pointer.travel, 30);
    EXPECT_EQ(s.pointer.anchor_x, 100) << "the drag stays measured from the press";
    // The queued move is absorbed as well while yet another waits.
    PostMessageW(v.w, WM_MOUSEMOVE, MK_LBUTTON, at(140, 100));
    ASSERT_TRUE(PeekMessageW(&m, v.w, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE));
    DispatchMessageW(&m);
    EXPECT_TRUE(s.pointer.fresh);
    EXPECT_EQ(s.pointer.travel, 30 + 10 + 10);
    // The last move of the burst, with none queued behind it, turns the view
    // by the whole drag since the press: nothing the burst carried is lost.
    // (A move the system queued meanwhile would be absorbed too.)
    while (PeekMessageW(&m, v.w, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE)) {
    }
    send_move(v.w, MK_LBUTTON, 160, 110);
    EXPECT_FALSE(s.pointer.fresh);
    EXPECT_NEAR(s.view_cameras.orbit_target.yaw, wrap_angle(start.yaw - 60 * 0.0075f), 1e-5f);
    EXPECT_NEAR(s.view_cameras.orbit_target.pitch, start.pitch + 10 * 0.0075f, 1e-5f);
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(160, 110));
}

TEST(ViewPan, MovesTheOrbitTargetAcrossTheView) {
    HiddenViewer v;
    HWND w = v.w;
    ViewerState& s = v.s;
    prepare(s, Shows::Model);
    const Camera before = view_camera_for(s, 400, 300);
    float x0, y0;
    ASSERT_TRUE(project_to_pixel(before, 400, 300, before.target, x0, y0));
    SendMessageW(w, WM_MBUTTONDOWN, MK_MBUTTON | MK_SHIFT, at(200, 150));
    s.pointer.fresh = false;
    send_move(w, MK_MBUTTON | MK_SHIFT, 240, 130);
    SendMessageW(w, WM_MBUTTONUP, 0, at(240, 130));
    // The point that was under the pointer follows it: the old target is now
    // 40 px right and 20 px up.
    const Camera after = view_camera_for(s, 400, 300);
    float x1, y1;
    ASSERT_TRUE(project_to_pixel(after, 400, 300, before.target, x1, y1));
    EXPECT_NEAR(x1 - x0, 40, 2);
    EXPECT_NEAR(y1 - y0, -20, 2);
}

TEST(Wheel, NotchesZoomWithinLimitsAndRepeatsAreDropped) {
    HiddenViewer v;
    HWND w = v.w;
    ViewerState& s = v.s;
    prepare(s, Shows::Model);
    const float start = s.view_cameras.orbit_target.zoom;
    on_mouse_wheel(s, w, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), at(10, 10));
    EXPECT_NEAR(s.view_cameras.orbit_target.zoom, start * 1.1f, 1e-6f);
    // The same notch through the host's forwarded message within 50 ms.
    on_mouse_wheel(s, w, 0x8F16, MAKEWPARAM(0, 120), at(10, 10));
    EXPECT_NEAR(s.view_cameras.orbit_target.zoom, start * 1.1f, 1e-6f);
    on_mouse_wheel(s, w, WM_MOUSEWHEEL, MAKEWPARAM(0, uint16_t(-120)), at(10, 12));
    EXPECT_NEAR(s.view_cameras.orbit_target.zoom, start, 1e-6f);
    for (int i = 0; i < 60; ++i) on_mouse_wheel(s, w, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), at(10, 20 + i));
    EXPECT_EQ(s.view_cameras.orbit_target.zoom, 32);
    for (int i = 0; i < 120; ++i) on_mouse_wheel(s, w, WM_MOUSEWHEEL, MAKEWPARAM(0, uint16_t(-120)), at(10, 100 + i));
    EXPECT_FLOAT_EQ(s.view_cameras.orbit_target.zoom, 0.05f);
    EXPECT_TRUE(s.frame_loop.on) << "the shown view eases toward the zoom";
}

TEST(DoubleClick, NeedsTheTimeAndHalfTheRectangle) {
    HiddenViewer v;
    ViewerState& s = v.s;
    const uint32_t t = GetDoubleClickTime();
    const int32_t half_x = GetSystemMetrics(SM_CXDOUBLECLK) / 2;
    struct Press {
        int32_t x;
        uint32_t ms;
        bool second;
    };
    const struct {
        const char* what;
        std::vector<Press> presses;
    } cases[] = {
        {"two quick presses in place", {{50, 1000, false}, {50, 1000 + t / 2, true}}},
        {"a third press starts anew", {{50, 1000, false}, {50, 1001, true}, {50, 1002, false}, {50, 1003, true}}},
        {"too slow", {{50, 1000, false}, {50, 1000 + t + 1, false}}},
        {"at the time limit", {{50, 1000, false}, {50, 1000 + t, true}}},
        {"half the rectangle away", {{50, 1000, false}, {50 + half_x, 1001, true}}},
        {"beyond half the rectangle", {{50, 1000, false}, {50 + half_x + 1, 1001, false}}},
        {"a press at tick 0 still counts", {{50, 0, false}, {50, 1, true}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        s.pointer.click_time = 0;
        for (const Press& p : k.presses) EXPECT_EQ(is_double_click(s.pointer, p.x, 20, p.ms), p.second);
    }
}

TEST(ViewGlide, ToTheSamePoseEndsAtOnceAndTicksApproachOne) {
    HiddenViewer v;
    HWND w = v.w;
    ViewerState& s = v.s;
    prepare(s, Shows::Model);
    const WalkPose here = current_view_pose(s, 400.0f / 300.0f);
    start_view_glide(s, w, {here, true});
    EXPECT_FALSE(s.glide.active);
    EXPECT_TRUE(s.view_cameras.free_camera) << "the end flag is applied";
    EXPECT_FALSE(s.frame_loop.on);

    float progress = 0;
    EXPECT_TRUE(approach_one(progress, 0.25f));
    EXPECT_NEAR(progress, 1 - std::exp(-0.25f / 0.06f), 1e-6f);
    progress = 0.9995f;
    EXPECT_FALSE(approach_one(progress, 0.01f));
    EXPECT_EQ(progress, 1);

    // Framing glides from the free camera back into the orbit, which shows
    // its target at once when the glide ends.
    s.view_cameras.orbit_target.zoom = 3;
    s.view_cameras.free_shown.position.x += 1;  // the free camera moved on
    start_view_glide(s, w, scene_framing_glide(s, w));
    ASSERT_TRUE(s.glide.active);
    EXPECT_TRUE(s.frame_loop.on);
    for (int i = 0; i < 200 && s.glide.active; ++i)
        step_view_motion(s.scene, s.glide, s.view_cameras, s.frame_loop, w, 0.05f);
    EXPECT_FALSE(s.glide.active);
    EXPECT_FALSE(s.view_cameras.free_camera);
    EXPECT_EQ(s.view_cameras.orbit_shown.zoom, 1);
    EXPECT_EQ(s.view_cameras.orbit_target.zoom, 1);
}

TEST(DoubleClick, OnEmptySpaceFramesTheSceneWithAGlide) {
    HiddenViewer v;
    HWND w = v.w;
    ViewerState& s = v.s;
    prepare(s, Shows::Model);
    // Zoomed out and panned, so that the corner pressed misses the model (a
    // double press on the model refocuses on the point instead).
    s.view_cameras.orbit_target.zoom = s.view_cameras.orbit_shown.zoom = 0.5f;
    s.view_cameras.orbit_target.offset = s.view_cameras.orbit_shown.offset = {1, 0, 0};
    for (int i = 0; i < 2; ++i) {
        SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(5, 5));
        SendMessageW(w, WM_LBUTTONUP, 0, at(5, 5));
    }
    EXPECT_TRUE(s.glide.active);
    EXPECT_EQ(s.view_cameras.orbit_target.zoom, 1);
    EXPECT_EQ(s.view_cameras.orbit_target.offset.x, 0);
    EXPECT_EQ(s.pane_drag, Drag_None);
    finish_view_glide(s.glide, s.view_cameras, s.frame_loop, w);
}

// Over the model the double press refocuses the orbit on the surface point
// under the pointer (at once, without a glide); a parallel view keeps its
// aim and frames the scene instead. The first press of the double click
// chooses the model, whose gizmo then takes the presses on its handles: the
// point pressed is on the model and off the gizmo.
TEST(DoubleClick, OnTheModelRefocusesTheOrbitOnThePointUnderIt) {
    HiddenViewer v;
    HWND w = v.w;
    ViewerState& s = v.s;
    prepare(s, Shows::Model);
    uint32_t pw = 0, ph = 0;
    pane_size(w, pw, ph);
    ASSERT_GT(pw, 0u);
    const Camera view = view_camera_for(s, pw, ph);
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(int(pw / 2), int(ph / 2)));
    SendMessageW(w, WM_LBUTTONUP, 0, at(int(pw / 2), int(ph / 2)));
    const GizmoFrame gizmo = gizmo_frame(s, w);
    int x = -1, y = int(ph / 2) - 7;
    Vec3 hit;
    for (int dx = 12; dx < int(pw / 2) && x < 0; dx += 2) {
        const int cx = int(pw / 2) + dx;
        const bool on_gizmo =
            gizmo.valid && ui::gizmo_hit(gizmo.layout, s.pointer.gizmo_mode, float(cx), float(y)) >= 0;
        if (!on_gizmo && ray_hit_point(s.scene, camera_ray_through_pixel(view, pw, ph, float(cx), float(y)), hit)) x = cx;
    }
    ASSERT_GE(x, 0) << "no point of the model lies off its gizmo on this row";
    s.pointer.click_time = 0;
    for (int i = 0; i < 2; ++i) {
        SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
        SendMessageW(w, WM_LBUTTONUP, 0, at(x, y));
    }
    EXPECT_FALSE(s.glide.active);
    const Bounds& b = s.scene.bounds;
    const OrbitPose& o = s.view_cameras.orbit_target;
    EXPECT_NEAR(o.offset.x, hit.x - (b.min_x + b.max_x) / 2, 1e-4f);
    EXPECT_NEAR(o.offset.y, hit.y - (b.min_y + b.max_y) / 2, 1e-4f);
    EXPECT_NEAR(o.offset.z, hit.z - (b.min_z + b.max_z) / 2, 1e-4f);
    EXPECT_GT(std::fabs(o.offset.x) + std::fabs(o.offset.y), 0.01f);

    s.pointer.click_time = 0;
    s.camera_view.projection = 1;
    for (int i = 0; i < 2; ++i) {
        SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
        SendMessageW(w, WM_LBUTTONUP, 0, at(x, y));
    }
    EXPECT_TRUE(s.glide.active) << "a parallel view frames the scene";
    finish_view_glide(s.glide, s.view_cameras, s.frame_loop, w);
}

// In landmark mode a click on the model places a landmark point, a click
// beside it places none, and the fifth ends the mode.
TEST(LandmarkClicks, PlacePointsOnTheModelUntilTheFifth) {
    HiddenViewer v;
    HWND w = v.w;
    ViewerState& s = v.s;
    prepare(s, Shows::Model);
    s.pane_view.landmark_mode = true;
    uint32_t pw = 0, ph = 0;
    pane_size(w, pw, ph);
    // Clicked quickly: a second click is no double press here.
    auto click = [&](int x, int y) {
        SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
        SendMessageW(w, WM_LBUTTONUP, 0, at(x, y));
    };
    click(2, 2);
    EXPECT_TRUE(s.pane_view.landmark_points.empty()) << "the corner misses the model";
    // The first two at one pixel: a double press there still places two.
    for (int i = 0; i < 5; ++i) click(int(pw / 2) - 10 + 5 * std::max(0, i - 1), int(ph / 2));
    EXPECT_EQ(s.pane_view.landmark_points.size(), 5u);
    EXPECT_FALSE(s.pane_view.landmark_mode);
    EXPECT_EQ(s.pane_drag, Drag_None);
}

TEST(GizmoDrag, PlacementSnapBitsKeepThePointerKindsUnlessBothFlagsOutsideModeOne) {
    const uint32_t every = 0xFF, floor_and_grid = Snap_Floor | Snap_Grid | Snap_Step;
    const struct {
        uint32_t kinds;
        bool first, second;
        int32_t mode;
        uint32_t bits;
    } cases[] = {
        {floor_and_grid, false, false, 1, 0},
        {every, false, false, 0, Snap_Surface | Snap_Guide_A | Snap_Guide_B},
        {Snap_Surface | Snap_Floor, true, false, 2, Snap_Surface},
        {Snap_Guide_B, false, true, 0, Snap_Guide_B},
        {every, true, true, 1, Snap_Surface | Snap_Guide_A | Snap_Guide_B},
        {every, true, true, 0, 0},
        {Snap_Guide_A, true, true, 2, 0},
    };
    for (const auto& k : cases)
        EXPECT_EQ(placement_snap_bits(k.kinds, k.first, k.second, k.mode), k.bits)
            << std::hex << k.kinds << " " << k.first << k.second << " mode " << k.mode;
}

TEST(GizmoDrag, MoveAlongXLandsOnTheOtherBoxsFace) {
    HiddenViewer v;
    HWND w = v.w;
    ViewerState& s = v.s;
    show_two_boxes(s);
    // A click on the first box picks it.
    const Bounds a = object_world_bounds(s, 0);
    ASSERT_TRUE(a.valid());
    const Camera camera = view_camera_for(s, 400, 300);
    float cx, cy;
    ASSERT_TRUE(project_to_pixel(camera, 400, 300, Vec3{0, 1.5f, 0}, cx, cy));
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(int(cx), int(cy)));
    SendMessageW(w, WM_LBUTTONUP, 0, at(int(cx), int(cy)));
    ASSERT_EQ(s.pointer.picked_object, 0);
    s.pointer.click_time = 0;

    const GizmoFrame f = gizmo_frame(s, w);
    ASSERT_TRUE(f.valid);
    const float ax = f.layout.axis_dx[0], ay = f.layout.axis_dy[0];
    const int px = int(std::lround(f.layout.origin_x + ax * 0.9f)), py = int(std::lround(f.layout.origin_y + ay * 0.9f));
    ASSERT_EQ(ui::gizmo_hit(f.layout, 0, float(px), float(py)), 0);
    // Unsnapped the box would end 0.07 short of the other's face.
    const float k = 1.43f / f.world_per_54px;
    const int qx = int(std::lround(px + ax * k)), qy = int(std::lround(py + ay * k));
    const auto drag = [&](WPARAM keys) {
        s.objects[0].t = {};
        settle_gizmo_drag(s);
        SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(px, py));
        EXPECT_EQ(s.pane_drag, Drag_Gizmo);
        send_move(w, MK_LBUTTON | keys, (px + qx) / 2, (py + qy) / 2);
        send_move(w, MK_LBUTTON | keys, qx, qy);
        SendMessageW(w, WM_LBUTTONUP, keys, at(qx, qy));
        EXPECT_EQ(s.pane_drag, Drag_None);
    };
    // The snap bar's switch starts off: the box lands where the pointer is.
    s.display_panel.snap.kinds = Snap_Floor | Snap_Box_Points;
    drag(0);
    EXPECT_NEAR(s.objects[0].t.x, 1.43f, 0.03f);
    EXPECT_GT(std::fabs(s.objects[0].t.x - 1.5f), 0.03f);

    // Switched on in the bar, the same drag snaps.
    ASSERT_TRUE(apply_panel_action(s, w, snap_ids::kSnap));
    ASSERT_EQ(s.display_panel.snap.snap, 1);
    drag(0);
    EXPECT_NEAR(s.objects[0].t.x, 1.5f, 1e-4f) << "snapped onto x = 2";
    EXPECT_NEAR(s.objects[0].t.y, 0, 1e-6f) << "the move keeps to its axis";
    EXPECT_NEAR(object_world_bounds(s, 0).max_x, 2, 1e-4f) << "the scene's nodes follow";

    // Ctrl reverses the snapping: the drag lands where the pointer is.
    drag(MK_CONTROL);
    EXPECT_NEAR(s.objects[0].t.x, 1.43f, 0.03f);
    EXPECT_GT(std::fabs(s.objects[0].t.x - 1.5f), 0.03f);

    // Without the box kind in the bar the box passes the other's face.
    ASSERT_TRUE(apply_panel_action(s, w, snap_ids::kKindBase + 5));
    drag(0);
    EXPECT_NEAR(s.objects[0].t.x, 1.43f, 0.03f);
}

// With the surface kind alone, the box dragged on its centre handle over the
// other box's front face comes to rest against that face where the pointer
// is: the dragged box itself, always under the pointer, is passed over.
TEST(GizmoDrag, TheSurfaceKindRestsTheBoxOnTheFaceUnderThePointer) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    s.pointer.picked_object = 0;
    s.pointer.gizmo_mode = 0;
    s.display_panel.snap.snap = 1;
    s.display_panel.snap.kinds = Snap_Surface;
    RECT client{};
    GetClientRect(v.w, &client);
    const uint32_t w = uint32_t(client.right), h = uint32_t(client.bottom);
    const Camera camera = view_camera_for(s, w, h);
    ASSERT_GT(camera.eye.z, 0.5f) << "the other box's front face is seen";
    const Vec3 face{2.5f, 1.5f, 0.5f};  // the centre of the other box's front face
    float fx = 0, fy = 0;
    ASSERT_TRUE(project_to_pixel(camera, w, h, face, fx, fy));
    const auto drag_to_face = [&] {
        s.objects[0].t = {};
        settle_gizmo_drag(s);
        const GizmoFrame f = gizmo_frame(s, v.w);
        ASSERT_TRUE(f.valid);
        const int x0 = int(std::lround(f.layout.origin_x)), y0 = int(std::lround(f.layout.origin_y));
        ASSERT_EQ(ui::gizmo_hit(f.layout, 0, float(x0), float(y0)), 3);
        s.pointer.click_time = 0;  // a second press here is no double click
        SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(x0, y0));
        ASSERT_EQ(s.pane_drag, Drag_Gizmo);
        send_move(v.w, MK_LBUTTON, (x0 + int(fx)) / 2, (y0 + int(fy)) / 2);
        send_move(v.w, MK_LBUTTON, int(fx), int(fy));
        SendMessageW(v.w, WM_LBUTTONUP, 0, at(int(fx), int(fy)));
    };
    drag_to_face();
    const Bounds rested = object_world_bounds(s, 0);
    EXPECT_NEAR(rested.min_z, 0.5f, 0.02f) << "its back against the face";
    EXPECT_NEAR((rested.min_x + rested.max_x) / 2, face.x, 0.05f);
    EXPECT_NEAR((rested.min_y + rested.max_y) / 2, face.y, 0.05f);

    // Without the kind the box stays in the plane it was dragged in.
    s.display_panel.snap.kinds = 0;
    drag_to_face();
    EXPECT_GT(std::fabs(object_world_bounds(s, 0).min_z - 0.5f), 0.2f);
}

// A model placed turned or sized (by its file, or by the object it follows)
// shows its own axes, and an arrow drag moves it along the arrow by the
// pointer's travel, not along the scene's axis nor by the placement's size.
TEST(GizmoDrag, AnArrowMovesAPlacedModelAlongItselfByTheTravel) {
    struct Case {
        const char* what;
        Mat4 base;
        Vec3 x_axis;  // where the X arrow points in the scene
    };
    Mat4 turned, doubled;
    turned.m[0] = 0, turned.m[1] = 1, turned.m[4] = -1, turned.m[5] = 0;  // a quarter turn about Z
    doubled.m[0] = doubled.m[5] = doubled.m[10] = 2;
    const Case cases[] = {
        {"as it came", Mat4{}, {1, 0, 0}},
        {"turned a quarter about Z", turned, {0, 1, 0}},
        {"twice its size", doubled, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HiddenViewer v;
        ViewerState& s = v.s;
        show_two_boxes(s);
        s.objects[0].base = c.base;
        show_model(s, compose_scene(s.objects).value());
        s.pointer.picked_object = 0;
        s.pointer.gizmo_mode = 0;
        s.display_panel.snap.snap = 0;
        const GizmoFrame f = gizmo_frame(s, v.w);
        ASSERT_TRUE(f.valid);
        EXPECT_NEAR(f.world_axes[0].x, c.x_axis.x, 1e-5f);
        EXPECT_NEAR(f.world_axes[0].y, c.x_axis.y, 1e-5f);
        EXPECT_NEAR(f.world_axes[0].z, c.x_axis.z, 1e-5f);

        const Bounds start = object_world_bounds(s, 0);
        const Vec3 centre{(start.min_x + start.max_x) / 2, (start.min_y + start.max_y) / 2,
                          (start.min_z + start.max_z) / 2};
        const float reach = 0.4f;
        const Vec3 goal{centre.x + f.world_axes[0].x * reach, centre.y + f.world_axes[0].y * reach,
                        centre.z + f.world_axes[0].z * reach};
        RECT client{};
        GetClientRect(v.w, &client);
        const Camera camera = view_camera_for(s, uint32_t(client.right), uint32_t(client.bottom));
        float cx = 0, cy = 0, gx = 0, gy = 0;
        ASSERT_TRUE(project_to_pixel(camera, uint32_t(client.right), uint32_t(client.bottom), centre, cx, cy));
        ASSERT_TRUE(project_to_pixel(camera, uint32_t(client.right), uint32_t(client.bottom), goal, gx, gy));
        const float px = f.layout.origin_x + f.layout.axis_dx[0] * 0.9f, py = f.layout.origin_y + f.layout.axis_dy[0] * 0.9f;
        const int x0 = int(std::lround(px)), y0 = int(std::lround(py));
        ASSERT_EQ(ui::gizmo_hit(f.layout, 0, float(x0), float(y0)), 0);
        const int x1 = int(std::lround(px + gx - cx)), y1 = int(std::lround(py + gy - cy));
        SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(x0, y0));
        ASSERT_EQ(s.pane_drag, Drag_Gizmo);
        send_move(v.w, MK_LBUTTON, x1, y1);
        SendMessageW(v.w, WM_LBUTTONUP, 0, at(x1, y1));

        const Bounds moved = object_world_bounds(s, 0);
        EXPECT_NEAR((moved.min_x + moved.max_x) / 2, goal.x, 0.03f);
        EXPECT_NEAR((moved.min_y + moved.max_y) / 2, goal.y, 0.03f);
        EXPECT_NEAR((moved.min_z + moved.max_z) / 2, goal.z, 0.03f);
    }
}

namespace {

// A gizmo drag of the first of two boxes begun at `press` (pane pixels from
// the gizmo's origin) on `handle` in `mode`, snapping off unless asked.
struct GizmoDragFixture {
    HiddenViewer v;
    GizmoFrame f;
    GizmoDragFixture(int32_t mode, int32_t handle, float px, float py) {
        show_two_boxes(v.s);
        v.s.pointer.picked_object = 0;
        v.s.pointer.gizmo_mode = mode;
        v.s.display_panel.snap.snap = 0;
        f = gizmo_frame(v.s, v.w);
        v.s.pointer.gizmo = gizmo_drag_start(v.s, f, handle, int32_t(std::lround(f.layout.origin_x + px)),
                                            int32_t(std::lround(f.layout.origin_y + py)));
        v.s.pane_drag = Drag_Gizmo;
    }
    bool to(float dx, float dy, bool control = false) {
        return drag_gizmo(v.s, v.w, int32_t(std::lround(f.layout.origin_x + dx)),
                          int32_t(std::lround(f.layout.origin_y + dy)), control);
    }
    const SceneObjectSource& object() const { return v.s.objects[0]; }
};

}  // namespace

TEST(GizmoDrag, TurnsByTheAngleAboutTheOriginWrapped) {
    GizmoDragFixture g(1, 2, 50, 0);
    ASSERT_TRUE(g.f.valid);
    ASSERT_TRUE(g.to(0, 50));  // a quarter turn on screen (within the pixels' rounding)
    EXPECT_NEAR(std::fabs(g.object().r.z), std::sqrt(0.5f), 5e-3f);
    EXPECT_NEAR(g.object().r.w, std::sqrt(0.5f), 5e-3f);
    const float quarter = g.object().r.z;
    // Three quarters round the same way is a quarter the other way.
    ASSERT_TRUE(g.to(0, -50));
    EXPECT_NEAR(g.object().r.z, -quarter, 5e-3f);
    EXPECT_NEAR(g.object().r.w, std::sqrt(0.5f), 5e-3f);
    EXPECT_EQ(g.object().r.x, 0);
    EXPECT_EQ(g.object().r.y, 0);

    // Step snapping of 15 degrees: a turn of 20 becomes 15; another step
    // within the same 15 changes nothing and says so.
    g.v.s.display_panel.snap.snap = 1;
    g.v.s.display_panel.snap.kinds |= Snap_Step;
    const float a = 20 * 3.14159265f / 180;
    ASSERT_TRUE(g.to(50 * std::cos(a), 50 * std::sin(a)));
    EXPECT_NEAR(g.object().r.w, std::cos(7.5f * 3.14159265f / 180), 1e-4f);
    const float b = 18 * 3.14159265f / 180;
    EXPECT_FALSE(g.to(50 * std::cos(b), 50 * std::sin(b)));
    // Ctrl turns the snapping off for the step.
    EXPECT_TRUE(g.to(50 * std::cos(b), 50 * std::sin(b), true));
}

TEST(GizmoDrag, SizesByTheTravelAndKeepsAStepThatWouldNotBePositive) {
    {
        GizmoDragFixture g(2, 3, 0, 0);
        ASSERT_TRUE(g.to(54, 0));  // right by 54 px enlarges every axis by e^1.25
        EXPECT_NEAR(g.object().s.x, std::exp(1.25f), 1e-3f);
        EXPECT_NEAR(g.object().s.y, std::exp(1.25f), 1e-3f);
        EXPECT_NEAR(g.object().s.z, std::exp(1.25f), 1e-3f);
        ASSERT_TRUE(g.to(0, 54));  // down by as much shrinks by as much
        EXPECT_NEAR(g.object().s.x, std::exp(-1.25f), 1e-3f);
    }
    {
        GizmoDragFixture g(2, 3, 0, 0);
        g.v.s.display_panel.snap.snap = 1;
        g.v.s.display_panel.snap.kinds |= Snap_Step;
        g.v.s.display_panel.snap.size_step = 1.5f;
        ASSERT_TRUE(g.to(-70, 0));  // about 0.2: the step would make it -0.5
        EXPECT_NEAR(g.object().s.x, std::exp(-70.0f / 54 * 1.25f), 1e-3f);
        ASSERT_TRUE(g.to(54, 0));  // about 3.49: two whole steps up, 4
        EXPECT_NEAR(g.object().s.x, 4, 1e-5f);
    }
    {
        // An axis stem sizes its own axis only.
        GizmoDragFixture g(2, 0, 45, 0);
        const float ax = g.f.layout.axis_dx[0], ay = g.f.layout.axis_dy[0];
        ASSERT_TRUE(g.to(45 + ax * 0.4f, ay * 0.4f));
        EXPECT_GT(g.object().s.x, 1.2f);
        EXPECT_EQ(g.object().s.y, 1);
        EXPECT_EQ(g.object().s.z, 1);
    }
}
