// The pointer's further paths: the click that sets the orbit centre while
// the pivot pick waits, the right and middle presses that turn the view in
// weight painting (their releases end the drag through the left release),
// and WM_PRINTCLIENT painting the pane into the caller's context.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tarnwick/scene/ray_pick.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/state/pointer_state.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

}  // namespace

TEST(PivotPick, AClickOnTheModelSetsTheOrbitCentreAndEndsThePick) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    RECT client;
    GetClientRect(v.w, &client);
    const uint32_t w = uint32_t(client.right), h = uint32_t(client.bottom);
    // The release offsets stay clear of the limit between click and drag: 2 pixels must still
    // count as a click and 5 must not. The exact limit is left open.
    struct Case {
        const char* what;
        int x, y;          // press and release
        int release_dx;    // release offset from the press
        bool moves_centre;
        bool ends_pick;
    } cases[] = {
        {"a click off the model keeps waiting", 3, 3, 0, false, false},
        {"a drag of 5 pixels ends the pick without a centre", int(w) / 2, int(h) / 2, 5, false, true},
        {"a click on the model sets the centre", int(w) / 2 + 10, int(h) / 2 + 10, 2, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cameras go back to their defaults on each pass, so the orbit offset starts at zero
        // and a nonzero one afterwards can only come from this pass.
        s.view_cameras = ViewCameras{};
        s.handles.pick_pivot = true;
        // A second window shows the same box and is never clicked. Its camera still gives the view
        // as it was before the click, which is needed to find the model point that lay under the
        // pointer.
        HiddenViewer before_window;
        ViewerState& s_before = before_window.s;
        show_model(s_before, box_mesh({-1, -1, -1}, {1, 1, 1}));
        SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(c.x, c.y));
        // The press starts an ordinary orbit drag even while the pick waits; only the release
        // tells a click from a drag.
        EXPECT_EQ(s.pane_drag, Drag_Orbit);
        SendMessageW(v.w, WM_LBUTTONUP, 0, at(c.x + c.release_dx, c.y));
        EXPECT_EQ(s.pane_drag, Drag_None);
        EXPECT_EQ(s.handles.pick_pivot, !c.ends_pick);
        const Vec3 o = s.view_cameras.orbit_target.offset;
        EXPECT_EQ(o.x != 0 || o.y != 0 || o.z != 0, c.moves_centre);
        if (c.moves_centre) {
            // The model point under the click is the new centre.
            const Camera before = view_camera_for(s_before, w, h);
            Vec3 hit;
            // The ray goes through the release point, not the press: in a client area 400 wide the
            // press is at x = 210 and the ray at x = 212.
            ASSERT_TRUE(ray_hit_point(s.scene, camera_ray_through_pixel(before, w, h, float(c.x + c.release_dx), float(c.y)), hit));
            // The shown pose is set to its target, so that the camera read next stands at the
            // final pose and not at one still gliding there.
            s.view_cameras.orbit_shown = s.view_cameras.orbit_target;
            const Camera after = view_camera_for(s, w, h);
            EXPECT_NEAR(after.target.x, hit.x, 1e-3);
            EXPECT_NEAR(after.target.y, hit.y, 1e-3);
            EXPECT_NEAR(after.target.z, hit.z, 1e-3);
        }
    }
}

TEST(PaintOrbit, RightAndMiddlePressesTurnTheViewOnlyInWeightPainting) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    struct Case {
        const char* what;
        bool painting;
        UINT press, release;
        WPARAM keys;
        int32_t mode;
    } cases[] = {
        {"a right press outside painting", false, WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON, Drag_None},
        {"a right press in painting", true, WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON, Drag_Orbit},
        {"a middle press in painting", true, WM_MBUTTONDOWN, WM_MBUTTONUP, MK_MBUTTON, Drag_Orbit},
        {"Shift with a right press pans the free camera", true, WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON | MK_SHIFT,
         Drag_Free_Pan},
    };
    // Painting mode and cameras are set anew on each pass, so no case depends on the drag before
    // it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.weight_painting = c.painting;
        s.view_cameras = ViewCameras{};
        const float yaw = s.view_cameras.orbit_target.yaw;
        SendMessageW(v.w, c.press, c.keys, at(200, 150));
        EXPECT_EQ(s.pane_drag, c.mode);
        if (c.mode == Drag_Orbit) {
            s.pointer.fresh = false;
            // The pointer goes 60 pixels to the right at the same height, so the turn has to show
            // in the yaw.
            send_move(v.w, c.keys, 260, 150);
            EXPECT_NE(s.view_cameras.orbit_target.yaw, yaw);
        }
        SendMessageW(v.w, c.release, 0, at(260, 150));
        EXPECT_EQ(s.pane_drag, Drag_None) << "the release ends it";
        EXPECT_EQ(s.pointer.pending_release, 0);
        EXPECT_NE(GetCapture(), v.w);
    }
}

TEST(PrintClient, PaintsThePaneIntoTheCallersContext) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_picture(s);
    RECT client;
    GetClientRect(v.w, &client);
    BITMAPINFO info{};
    // The negative height puts the top row first. At 32 bits a pixel the rows have no padding, so
    // 400 x 300 pixels take exactly 480000 bytes.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), client.right, -client.bottom, 1, 32, BI_RGB};
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_TRUE(dc && dib && bits);
    HGDIOBJ old = SelectObject(dc, dib);
    const auto* px = static_cast<const uint8_t*>(bits);
    const size_t size = size_t(client.right) * size_t(client.bottom) * 4;
    EXPECT_EQ(SendMessageW(v.w, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT), 0);
    // GDI may batch its drawing, so it is flushed before the bitmap's memory is read directly.
    GdiFlush();
    size_t lit = 0;
    // The bitmap's memory starts out as zeros, so an unpainted pixel reads as black. Only the
    // three colour bytes are tested, because GDI drawing often leaves the fourth at zero. A pixel
    // painted pure black would also count as unlit.
    for (size_t i = 0; i < size; i += 4) lit += (px[i] | px[i + 1] | px[i + 2]) != 0;
    EXPECT_EQ(lit, size / 4) << "every pixel of the pane was painted";
    // Without a context nothing is painted and the message goes on.
    SendMessageW(v.w, WM_PRINTCLIENT, 0, PRF_CLIENT);
    // The old bitmap goes back into the context first, because a bitmap that is still selected
    // cannot be deleted.
    SelectObject(dc, old);
    DeleteObject(dib);
    DeleteDC(dc);
}
