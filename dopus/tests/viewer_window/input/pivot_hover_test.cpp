// The orbit-centre pick's hover marker: it marks the model under the
// pointer while the pick is on, follows the pointer, goes when the pointer
// is off the model, and clears when the pointer leaves, on Escape and when
// the pick ends.
#include <gtest/gtest.h>

#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/pane/pivot_hover.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

}  // namespace

TEST(PivotHover, MarksTheModelUnderThePointerWhileThePickIsOn) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({-1, -1, -1}, {1, 1, 1}));
    RECT client;
    GetClientRect(v.w, &client);
    const int cx = client.right / 2, cy = client.bottom / 2;
    send_move(v.w, 0, cx, cy);
    EXPECT_FALSE(s.pointer.pivot_hover.shown) << "no pick, no marker";
    s.handles.pick_pivot = true;
    send_move(v.w, 0, cx, cy);
    EXPECT_TRUE(s.pointer.pivot_hover.hit);
    const RECT r = hover_marker_rect(s);
    EXPECT_EQ(r.left, cx - 10);
    EXPECT_EQ(r.bottom, cy + 11);
    send_move(v.w, 0, 2, 2);
    EXPECT_FALSE(s.pointer.pivot_hover.hit) << "off the model";
    const RECT off = hover_marker_rect(s);
    EXPECT_TRUE(IsRectEmpty(&off));
    send_move(v.w, 0, cx, cy);
    EXPECT_TRUE(s.pointer.pivot_hover.hit);
    // The free camera has no orbit centre to set.
    s.view_cameras.free_camera = true;
    EXPECT_FALSE(hover_pick(s.pointer.pivot_hover, v.w, hover_find(s, v.w, cx, cy)));
    s.view_cameras.free_camera = false;
    EXPECT_TRUE(hover_pick(s.pointer.pivot_hover, v.w, hover_find(s, v.w, cx, cy)));
    // Leaving clears it; so does Escape.
    SendMessageW(v.w, WM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(s.pointer.pivot_hover.shown);
    send_move(v.w, 0, cx, cy);
    ASSERT_TRUE(s.pointer.pivot_hover.shown);
    SendMessageW(v.w, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_FALSE(s.pointer.pivot_hover.shown);
    // The click that sets the centre ends the pick and the marker.
    send_move(v.w, 0, cx, cy);
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(cx, cy));
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(cx, cy));
    EXPECT_FALSE(s.handles.pick_pivot);
    EXPECT_FALSE(s.pointer.pivot_hover.shown);
}
