// The region rectangle of a picture pane: its rectangle in picture pixels
// from the press and the pointer, the 4-pixel rule, and a drag through the
// window's messages that Escape clears.
#include <gtest/gtest.h>

#include "viewer_window/input/input_test_support.h"
#include "viewer_window/input/region_rect.h"
#include "viewer_window/keys/keyboard.h"
#include "viewer_window/state/pointer_state.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

}  // namespace

TEST(RegionRect, PointsBecomeAPictureRectangleCutToThePicture) {
    struct Case {
        const char* what;
        View2D view;
        int32_t x0, y0, x1, y1;
        bool keep_small;
        bool made;
        ImageCrop crop;
    } cases[] = {
        {"one to one", {0, 0, 1}, 10, 20, 50, 60, false, true, {true, 10, 20, 40, 40}},
        {"drawn up and left", {0, 0, 1}, 50, 60, 10, 20, false, true, {true, 10, 20, 40, 40}},
        {"zoomed and panned", {10, 5, 2}, 0, 0, 20, 10, false, true, {true, 10, 5, 10, 5}},
        {"cut to the picture", {0, 0, 1}, -30, -30, 500, 500, false, true, {true, 0, 0, 100, 80}},
        {"under 4 pixels both ways", {0, 0, 1}, 10, 10, 13, 13, false, false, {}},
        {"under 4 kept while a region is set", {0, 0, 1}, 10, 10, 13, 13, true, true, {true, 10, 10, 3, 3}},
        {"thin but long", {0, 0, 1}, 10, 10, 12, 40, false, true, {true, 10, 10, 2, 30}},
        {"outside the picture", {0, 0, 1}, 200, 200, 300, 300, false, false, {}},
        {"no zoom", {0, 0, 0}, 10, 20, 50, 60, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageCrop out{false, -1, -1, -1, -1};
        EXPECT_EQ(region_from_points(c.view, 100, 80, RECT{c.x0, c.y0, c.x1, c.y1}, c.keep_small, out), c.made);
        if (!c.made) {
            EXPECT_EQ(out.x, -1) << "nothing written";
            continue;
        }
        EXPECT_TRUE(out.on);
        EXPECT_FLOAT_EQ(out.x, c.crop.x);
        EXPECT_FLOAT_EQ(out.y, c.crop.y);
        EXPECT_FLOAT_EQ(out.w, c.crop.w);
        EXPECT_FLOAT_EQ(out.h, c.crop.h);
    }
}

TEST(RegionRect, ADragDrawsANewRegionAndEscapeClearsIt) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_picture(s);
    s.shown_image.width = 100, s.shown_image.height = 80;
    s.shown_image.samples.assign(100 * 80 * 4, 0.5f);
    // Without a region the press pans.
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(10, 10));
    EXPECT_EQ(s.pane_drag, Drag_Image_Pan);
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(10, 10));
    // A press off the shown region (in the picture's far corner) starts a
    // new rectangle.
    s.image_crop = ImageCrop{true, 95, 75, 4, 4};
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(20, 30));
    EXPECT_EQ(s.pane_drag, Drag_Region);
    EXPECT_FALSE(s.image_crop.on) << "a new rectangle starts at the press";
    send_move(v.w, MK_LBUTTON, 22, 31);
    EXPECT_FALSE(s.image_crop.on) << "too small";
    send_move(v.w, MK_LBUTTON, 60, 70);
    ASSERT_TRUE(s.image_crop.on);
    EXPECT_FLOAT_EQ(s.image_crop.x * s.image_fit.scale, 20 + s.image_fit.offset_x * s.image_fit.scale);
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(60, 70));
    EXPECT_EQ(s.pane_drag, Drag_None);
    EXPECT_NE(GetCapture(), v.w);
    EXPECT_TRUE(s.image_crop.on) << "the region stays shown";
    // Shift still draws a zoom rectangle.
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, at(20, 30));
    EXPECT_EQ(s.pane_drag, Drag_Image_Zoom_Rect);
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(20, 30));
    EXPECT_EQ(SendMessageW(v.w, WM_KEYDOWN, VK_ESCAPE, 0), 0);
    EXPECT_FALSE(s.image_crop.on);
}

TEST(RegionRect, HandlesAreTheCornersEdgeMiddlesAndInside) {
    const RECT r{100, 100, 200, 160};
    struct Case {
        int32_t x, y, handle;
    } cases[] = {
        {100, 100, 1}, {150, 100, 2}, {200, 100, 3}, {200, 130, 4}, {200, 160, 5}, {150, 160, 6},
        {100, 160, 7}, {100, 130, 8}, {111, 89, 1},  {112, 100, 9}, {150, 130, 9}, {88, 100, 0},
        {250, 130, 0}, {150, 88, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(region_handle_at(r, c.x, c.y), c.handle) << c.x << "," << c.y;
    EXPECT_EQ(region_handle_at(RECT{10, 10, 10, 40}, 10, 10), 0) << "an empty rectangle has none";
    // A small rectangle's first handle in order wins where they overlap.
    EXPECT_EQ(region_handle_at(RECT{0, 0, 10, 10}, 5, 5), 1);
    // Corners come first, as on the painted frame: near both the top right
    // corner and the top edge's middle, the corner is taken.
    EXPECT_EQ(region_handle_at(RECT{0, 0, 20, 40}, 15, 2), 3);
}

TEST(RegionRect, ACornerResizesTheRegionAndInsideMovesIt) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_picture(s);
    s.shown_image.width = 100, s.shown_image.height = 80;
    s.shown_image.samples.assign(100 * 80 * 4, 0.5f);
    s.image_crop = ImageCrop{true, 20, 20, 40, 30};
    const RECT r = region_pane_rect(s, v.w);
    ASSERT_GT(r.right - r.left, 0);
    const float zoom = float(r.right - r.left) / 40;
    // The bottom right corner, pulled 20 pixels right and 10 down.
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(r.right, r.bottom));
    ASSERT_EQ(s.pane_drag, Drag_Region);
    EXPECT_EQ(s.pointer.region_handle, 5);
    send_move(v.w, MK_LBUTTON, r.right + 20, r.bottom + 10);
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(r.right + 20, r.bottom + 10));
    EXPECT_NEAR(s.image_crop.x, 20, 0.5f);
    EXPECT_NEAR(s.image_crop.w, 40 + 20 / zoom, 0.5f);
    EXPECT_NEAR(s.image_crop.h, 30 + 10 / zoom, 0.5f);
    // Inside: the whole region moves, its size kept.
    const ImageCrop before = s.image_crop;
    const RECT m = region_pane_rect(s, v.w);
    const int cx = int(m.left + m.right) / 2, cy = int(m.top + m.bottom) / 2;
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(cx, cy));
    EXPECT_EQ(s.pointer.region_handle, 9);
    send_move(v.w, MK_LBUTTON, cx - 15, cy);
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(cx - 15, cy));
    EXPECT_NEAR(s.image_crop.x, before.x - 15 / zoom, 0.5f);
    EXPECT_NEAR(s.image_crop.w, before.w, 0.5f);
    EXPECT_NEAR(s.image_crop.y, before.y, 0.5f);
    EXPECT_EQ(s.pointer.region_handle, 0) << "the release ends the pull";
}

// The pointer resting on the region lights the handle under it: a corner, an
// edge middle, nothing inside or away from the region, and nothing once the
// region is cleared.
TEST(RegionRect, TheRestingPointerLightsTheHandleUnderIt) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_picture(s);
    s.shown_image.width = 100, s.shown_image.height = 80;
    s.shown_image.samples.assign(100 * 80 * 4, 0.5f);
    s.image_crop = ImageCrop{true, 20, 20, 40, 30};
    const RECT r = region_pane_rect(s, v.w);
    ASSERT_GT(r.right - r.left, 30);
    const int cx = int(r.left + r.right) / 2, cy = int(r.top + r.bottom) / 2;
    struct Case {
        const char* where;
        int x, y;
        int32_t handle;
    } cases[] = {
        {"the top left corner", int(r.left), int(r.top), 1},
        {"the right edge's middle", int(r.right), cy, 4},
        {"inside", cx, cy, 0},
        {"the bottom right corner", int(r.right) + 3, int(r.bottom) - 3, 5},
        {"away from the region", int(r.right) + 40, int(r.bottom) + 40, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        send_move(v.w, 0, c.x, c.y);
        EXPECT_EQ(s.pointer.hovered_region_handle, c.handle);
    }
    send_move(v.w, 0, int(r.left), int(r.top));
    ASSERT_EQ(s.pointer.hovered_region_handle, 1);
    SendMessageW(v.w, WM_KEYDOWN, VK_ESCAPE, 0);  // clears the region
    send_move(v.w, 0, int(r.left) + 1, int(r.top));
    EXPECT_EQ(s.pointer.hovered_region_handle, 0) << "a cleared region keeps a lit handle";
}
