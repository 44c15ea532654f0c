// The region rectangle of a picture pane: its rectangle in picture pixels
// from the press and the pointer, the 4-pixel rule, and a drag through the
// window's messages that Escape clears.
#include <gtest/gtest.h>

#include "viewer_window/input/input_test_support.h"
#include "viewer_window/input/pointer_state.h"
#include "viewer_window/input/region_rect.h"
#include "viewer_window/keys/keyboard.h"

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
        EXPECT_EQ(region_from_points(c.view, 100, 80, c.x0, c.y0, c.x1, c.y1, c.keep_small, out), c.made);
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
    s.image_crop = ImageCrop{true, 1, 1, 50, 50};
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
