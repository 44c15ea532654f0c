// The capture region: pane rectangles kept as picture pixels or pane
// fractions and shown again, the capture card's "Whole frame" and "Clear"
// through the panel dispatch, and the pane's aspect.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/input/pane_cursor.h"
#include "viewer_window/paint/pane_paint.h"
#include "viewer_window/pane/capture_region.h"
#include "viewer_window/panel_actions/panel_dispatch.h"
#include "viewer_window/state/pointer_state.h"
#include "viewer_window/state/window_hooks.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

// The size and buffer set here replace whatever show_picture put in place, so that call has to
// come first. The samples are four floats per pixel and must match width times height. Zoom and
// pan go into image_fit, through which the region code maps pane pixels to picture pixels.
void show_picture_of(ViewerState& s, uint32_t w, uint32_t h, float zoom, float pan_x, float pan_y) {
    show_picture(s);
    s.shown_image.width = w, s.shown_image.height = h;
    s.shown_image.samples.assign(size_t(w) * h * 4, 0.5f);
    s.image_fit.scale = zoom;
    s.image_fit.offset_x = pan_x, s.image_fit.offset_y = pan_y;
}

}  // namespace

// Each case stores a pane rectangle and reads it back. For a model the kept values are fractions
// of the 400 x 200 pane: left 100 / 400 = 0.25, height (200 - 50) / 200 = 0.75. For a picture they
// are picture pixels, pane / zoom + pan: with zoom 2 and pan 10, 5 the corner 20, 40 becomes 20 /
// 2 + 10 = 20 and 40 / 2 + 5 = 25, and the size 40 x 60 becomes 20 x 30.
TEST(RegionSelection, PaneRectanglesAreKeptForTheShownPaneAndShownBack) {
    struct Case {
        const char* what;
        bool picture;
        float zoom, pan_x, pan_y;
        RECT rect;
        bool set;
        float kept[4];  // x, y, width, height
    } cases[] = {
        {"model: fractions of the pane", false, 1, 0, 0, {100, 50, 300, 200}, true, {0.25f, 0.25f, 0.5f, 0.75f}},
        {"model: drawn up and left", false, 1, 0, 0, {300, 200, 100, 50}, true, {0.25f, 0.25f, 0.5f, 0.75f}},
        {"model: no width clears", false, 1, 0, 0, {100, 50, 100, 200}, false, {}},
        {"picture: zoomed and panned", true, 2, 10, 5, {20, 40, 60, 100}, true, {20, 25, 20, 30}},
        {"picture: zoom not positive counts as 1", true, 0, 0, 0, {20, 40, 60, 100}, true, {20, 40, 40, 60}},
        {"picture: no height clears", true, 1, 0, 0, {20, 40, 60, 40}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh viewer for each case, so a region or crop kept by one case can't satisfy the
        // next.
        HiddenViewer v;
        ViewerState& s = v.s;
        if (c.picture)
            show_picture_of(s, 400, 300, c.zoom, c.pan_x, c.pan_y);
        else
            show_model(s, box_mesh({0, 0, 0}, {1, 1, 1}));
        // A region left from before goes when the new one has no area.
        capture_whole_frame(region_pane(s), s.image_crop, s.captures, s.display_panel, s.image_panel);
        // The pane size is passed in, not taken from the window, so the expected fractions hold
        // whatever size the hidden window gets.
        set_capture_region(region_pane(s, 400, 200), c.rect, s.image_crop, s.captures, s.display_panel,
                           s.image_panel);
        // The content decides where the region is stored: a picture's goes to image_crop, a
        // model's to captures.region.
        const bool set = c.picture ? s.image_crop.on : s.captures.region_on;
        ASSERT_EQ(set, c.set);
        // The -7 values mark the rectangle as unwritten: when no region is set, region_on_screen
        // must return false and leave its output alone.
        RECT back{-7, -7, -7, -7};
        EXPECT_EQ(region_on_screen(s, 400, 200, back), c.set);
        if (!c.set) {
            EXPECT_EQ(back.left, -7) << "nothing written";
            continue;
        }
        const float got[4] = {
            c.picture ? s.image_crop.x : s.captures.region[0], c.picture ? s.image_crop.y : s.captures.region[1],
            c.picture ? s.image_crop.w : s.captures.region[2], c.picture ? s.image_crop.h : s.captures.region[3]};
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(got[i], c.kept[i]) << i;
        // Shown again it is the rectangle drawn, min corner first.
        EXPECT_EQ(back.left, std::min(c.rect.left, c.rect.right));
        // A rectangle drawn from 300, 200 to 100, 50 comes back as 100, 50, 300, 200, so the
        // expected corners are sorted and not compared as drawn.
        EXPECT_EQ(back.top, std::min(c.rect.top, c.rect.bottom));
        EXPECT_EQ(back.right, std::max(c.rect.left, c.rect.right));
        EXPECT_EQ(back.bottom, std::max(c.rect.top, c.rect.bottom));
    }
}

// A pane without width or height gives no fractions to keep, so the call must leave the region
// off. No region is set beforehand, which lets one check after both calls cover them.
TEST(RegionSelection, NothingIsKeptForAnEmptyPaneOrAPaneWithoutSize) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({0, 0, 0}, {1, 1, 1}));
    set_capture_region(region_pane(s, 0, 200), RECT{10, 10, 50, 50}, s.image_crop, s.captures,
                       s.display_panel, s.image_panel);
    set_capture_region(region_pane(s, 400, 0), RECT{10, 10, 50, 50}, s.image_crop, s.captures,
                       s.display_panel, s.image_panel);
    EXPECT_FALSE(s.captures.region_on);
    RECT r{};
    EXPECT_FALSE(region_on_screen(s, 400, 200, r));
    // An empty pane keeps nothing either.
    s.content_kind = ContentKind::nothing;
    // Pane size and rectangle are both usable here, so the missing content is the one reason left
    // to keep nothing. Both stores are checked, as neither a model region nor a picture crop may
    // appear.
    set_capture_region(region_pane(s, 400, 200), RECT{10, 10, 50, 50}, s.image_crop, s.captures,
                       s.display_panel, s.image_panel);
    EXPECT_FALSE(s.captures.region_on);
    EXPECT_FALSE(s.image_crop.on);
}

// Action 405 sets the whole frame and 406 clears it. The region itself is kept as fractions, so
// the full pane has width and height 1, while the card's row shows the same region in pane pixels
// and must equal pane_size.
TEST(RegionSelection, TheCaptureCardsWholeFrameAndClearSetTheRegionAndItsRow) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({0, 0, 0}, {1, 1, 1}));
    ASSERT_TRUE(apply_panel_action(s, v.w, 405));
    EXPECT_TRUE(s.captures.region_on);
    EXPECT_FLOAT_EQ(s.captures.region[2], 1.0f);
    EXPECT_FLOAT_EQ(s.captures.region[3], 1.0f);
    EXPECT_TRUE(s.display_panel.motion.region_set) << "the card's region row follows";
    uint32_t w = 0, h = 0;
    pane_size(v.w, w, h);
    EXPECT_EQ(s.display_panel.motion.region_width, w);
    EXPECT_EQ(s.display_panel.motion.region_height, h);
    // A region drag running is cleared with the region.
    s.pane_drag = Drag_Region;
    // A nonzero handle stands for a grip held in mid drag. Clearing has to reset both the drag and
    // the handle, or later pointer moves would go on editing a region that is gone.
    s.pointer.region_handle = 5;
    ASSERT_TRUE(apply_panel_action(s, v.w, 406));
    EXPECT_FALSE(s.captures.region_on);
    EXPECT_FALSE(s.display_panel.motion.region_set);
    EXPECT_EQ(s.pane_drag, Drag_None);
    EXPECT_EQ(s.pointer.region_handle, 0);
}

TEST(RegionSelection, ThePanesAspectIsZeroWithoutHeight) {
    HiddenViewer v;
    show_picture(v.s);
    uint32_t w = 0, h = 0;
    pane_size(v.w, w, h);
    // The expected value divides by the height, so a zero must stop the test here.
    ASSERT_GT(h, 0u);
    EXPECT_FLOAT_EQ(pane_aspect(v.w), float(w) / float(h));
    SetWindowPos(v.w, nullptr, 0, 0, 300, 0, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client{};
    GetClientRect(v.w, &client);
    // A requested outer height of 0 need not give a client area of height 0, so the zero case is
    // checked when the window really got there.
    if (client.bottom - client.top == 0) {
        EXPECT_FLOAT_EQ(pane_aspect(v.w), 0.0f);
    }
    EXPECT_FLOAT_EQ(pane_aspect(nullptr), 0.0f);
}

// The test composes into the pane's own bitmap and reads single pixels, once with the region set
// and once after it is cleared. A frame of one flat colour makes every probe simple: a pixel that
// differs from it was painted over.
TEST(RegionSelection, TheRegionsFrameIsPaintedOverTheModelInsideThePane) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({0, 0, 0}, {1, 1, 1}));
    uint32_t pw = 0, ph = 0;
    pane_size(v.w, pw, ph);
    ASSERT_GT(pw, 100u);
    ASSERT_GT(ph, 100u);
    RECT client{};
    GetClientRect(v.w, &client);
    const int32_t cw = client.right, ch = client.bottom;
    auto frame = std::make_shared<std::vector<uint8_t>>(size_t(pw) * ph * 4);
    for (size_t i = 0; i < frame->size(); i += 4)
        (*frame)[i] = 30, (*frame)[i + 1] = 60, (*frame)[i + 2] = 90, (*frame)[i + 3] = 255;
    s.shown_frame = frame;
    s.frame_width = pw;
    s.frame_height = ph;
    s.pane_frame.resizing = true;  // the kept frame is shown as it is, nothing asked
    const auto pixel = [&](int32_t x, int32_t y) {
        const auto* px = static_cast<const uint8_t*>(s.pane_dcs[0].bits);
        // Rows are cw pixels long because the composed bitmap covers the client area, which can be
        // wider than the pane's pw. The bytes lie as blue, green, red, so they are swapped here: a
        // frame pixel stored as 30, 60, 90 reads as 90, 60, 30.
        const uint8_t* p = px + (int64_t(y) * cw + x) * 4;
        return std::array<uint8_t, 3>{p[2], p[1], p[0]};
    };
    const std::array<uint8_t, 3> model{90, 60, 30};
    // A region over the middle half of the pane.
    set_capture_region(region_pane(s, int32_t(pw), int32_t(ph)),
                       RECT{LONG(pw / 4), LONG(ph / 4), LONG(pw * 3 / 4), LONG(ph * 3 / 4)}, s.image_crop, s.captures,
                       s.display_panel, s.image_panel);
    ASSERT_TRUE(s.captures.region_on);
    ASSERT_TRUE(compose_pane_frame(s, v.w, cw, ch, GetTickCount64()));
    const int32_t mid_y = int32_t(ph / 2) + 17;  // clear of the edge's handle
    EXPECT_NE(pixel(int32_t(pw / 4), mid_y), model) << "the region's left edge";
    EXPECT_EQ(pixel(int32_t(pw / 2), mid_y), model) << "the model shows inside";
    EXPECT_EQ(pixel(int32_t(pw / 8), mid_y), model) << "and outside";
    // The label is probed 10 pixels above the region's top edge and 90 to the right of its left
    // edge. With ph over 100, ph / 4 - 10 is at least 15, so the probe stays inside the bitmap.
    const int32_t pill_x = int32_t(pw / 4) + 90, pill_y = int32_t(ph / 4) - 10;
    EXPECT_NE(pixel(pill_x, pill_y), model) << "the size label above the region";
    // Cleared, the model shows where the edge was.
    ASSERT_TRUE(apply_panel_action(s, v.w, 406));
    // Clearing changes the state but the probes read the bitmap, so it has to be composed again
    // before they can show the model.
    ASSERT_TRUE(compose_pane_frame(s, v.w, cw, ch, GetTickCount64()));
    EXPECT_EQ(pixel(int32_t(pw / 4), mid_y), model);
    EXPECT_EQ(pixel(pill_x, pill_y), model);
}

// The same press means different things by state: with no region and the card closed it isn't a
// region drag, with the card open it draws a new region, and with a region set it moves that
// region even after the card is closed.
TEST(RegionSelection, ADragOverTheModelDrawsTheCaptureRegionWhileTheCardIsOpen) {
    // Wide enough that the open card leaves the pane's left side free.
    struct Wide {
        // w must stay declared before s, since members are initialised in that order and s is
        // looked up from the window.
        HWND w = make_viewer_window(0, 1400, 900, false);
        ViewerState& s = *viewer_state_of(w);
        ~Wide() {
            // A failed ASSERT returns in the middle of a drag, so the mouse capture may still be
            // held when the window is destroyed.
            if (GetCapture() == w) ReleaseCapture();
            DestroyWindow(w);
        }
    } v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({0, 0, 0}, {1, 1, 1}));
    uint32_t pw = 0, ph = 0;
    pane_size(v.w, pw, ph);
    ASSERT_GT(pw, 120u);
    ASSERT_GT(ph, 120u);
    // Without the card a plain drag turns the camera.
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(20, 20));
    EXPECT_NE(s.pane_drag, Drag_Region);
    // The release ends the first drag, so the presses below start from no drag.
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(20, 20));
    EXPECT_FALSE(s.captures.region_on);

    ASSERT_TRUE(s.display_panel.toggle_popup(29, GetTickCount64()));
    ASSERT_EQ(s.display_panel.open_card, 29);
    // The press lands on the pane where the open card leaves it free.
    int32_t x0 = -1, y0 = -1;
    // The scan goes in steps of 10 and stops at the first point off the panel; x0 < 0 in both
    // conditions ends both loops. The bounds leave 110 x 60 pixels to the right and below, room
    // for the 100 x 50 drag that follows.
    for (int32_t y = 10; y + 60 < int32_t(ph) && x0 < 0; y += 10)
        for (int32_t x = 10; x + 110 < int32_t(pw) && x0 < 0; x += 10)
            if (!s.display_panel.over_panel(x, y, 0)) x0 = x, y0 = y;
    ASSERT_GE(x0, 0) << "the card covers the whole pane";
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(x0, y0));
    ASSERT_EQ(s.pane_drag, Drag_Region);
    send_move(v.w, MK_LBUTTON, x0 + 2, y0 + 2);
    EXPECT_FALSE(s.captures.region_on) << "under 4 pixels both ways";
    send_move(v.w, MK_LBUTTON, x0 + 100, y0 + 50);
    ASSERT_TRUE(s.captures.region_on);
    // The region starts at the press point, not where the pointer passed the 4 pixel threshold, so
    // its left is x0 and its width the full 100.
    EXPECT_FLOAT_EQ(s.captures.region[0], float(x0) / float(pw));
    EXPECT_FLOAT_EQ(s.captures.region[2], 100.0f / float(pw));
    EXPECT_FLOAT_EQ(s.captures.region[3], 50.0f / float(ph));
    EXPECT_EQ(s.display_panel.motion.region_width, 100u) << "the card's row follows the drag";
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(x0 + 100, y0 + 50));
    EXPECT_EQ(s.pane_drag, Drag_None);
    EXPECT_TRUE(s.captures.region_on);

    // With the card closed a set region still takes the drag: its inside
    // moves it, cut to the pane.
    ASSERT_TRUE(s.display_panel.toggle_popup(29, GetTickCount64()));
    ASSERT_NE(s.display_panel.open_card, 29);
    // The centre of the 100 x 50 region is 25 pixels from the nearest edge, out of reach of the
    // handles, so the press moves the region and doesn't resize it.
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(x0 + 50, y0 + 25));
    ASSERT_EQ(s.pane_drag, Drag_Region);
    send_move(v.w, MK_LBUTTON, x0 + 40, y0 + 25);
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(x0 + 40, y0 + 25));
    // A pull of 10 to the left shifts the region by 10 with its width unchanged. The scan began at
    // x = 10, so x0 - 10 is not below 0 and nothing is cut off.
    EXPECT_FLOAT_EQ(s.captures.region[0], float(x0 - 10) / float(pw));
    EXPECT_FLOAT_EQ(s.captures.region[2], 100.0f / float(pw));
}

// The opposite edge at x0 stays put while the right one is pulled. At x0 + 2 the width would be 2
// and is held at 4; at x0 - 50 the old left edge becomes the right one, giving left x0 - 50 and
// width 50.
TEST(RegionSelection, AnEdgeDraggedAcrossTheOppositeOneFlipsTheRegionAndKeepsFourPixels) {
    struct Wide {
        HWND w = make_viewer_window(0, 1400, 900, false);
        ViewerState& s = *viewer_state_of(w);
        ~Wide() {
            if (GetCapture() == w) ReleaseCapture();
            DestroyWindow(w);
        }
    } v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({0, 0, 0}, {1, 1, 1}));
    uint32_t pw = 0, ph = 0;
    pane_size(v.w, pw, ph);
    ASSERT_TRUE(s.display_panel.toggle_popup(29, GetTickCount64()));
    int32_t x0 = -1, y0 = -1;
    // Starting at 80 leaves space on the left for the pull to x0 - 50, and testing points on both
    // sides of the candidate keeps the card away from the whole path.
    for (int32_t y = 10; y + 60 < int32_t(ph) && x0 < 0; y += 10)
        for (int32_t x = 80; x + 110 < int32_t(pw) && x0 < 0; x += 10)
            if (!s.display_panel.over_panel(x - 70, y, 0) && !s.display_panel.over_panel(x + 110, y + 60, 0))
                x0 = x, y0 = y;
    ASSERT_GE(x0, 0) << "the card covers the whole pane";
    // The right edge's handle of a 100 x 50 region, pulled to the left.
    struct Move {
        int32_t to_x;
        int32_t left, width;  // pane pixels the region then has
    } moves[] = {
        {x0 + 40, x0, 40},
        {x0 + 2, x0, 4},      // never under 4 pixels
        {x0, x0, 4},          // onto the opposite edge
        {x0 - 50, x0 - 50, 50},  // past it: the rectangle flips
    };
    for (const Move& m : moves) {
        // The region is set anew for each move, so every pull starts from the same 100 x 50
        // rectangle.
        set_capture_region(region_pane(s, int32_t(pw), int32_t(ph)), RECT{x0, y0, x0 + 100, y0 + 50}, s.image_crop,
                           s.captures, s.display_panel, s.image_panel);
        SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(x0 + 100, y0 + 25));
        ASSERT_EQ(s.pane_drag, Drag_Region);
        ASSERT_EQ(s.pointer.region_handle, 4);
        send_move(v.w, MK_LBUTTON, m.to_x, y0 + 25);
        SendMessageW(v.w, WM_LBUTTONUP, 0, at(m.to_x, y0 + 25));
        EXPECT_EQ(s.display_panel.motion.region_width, uint32_t(m.width)) << "to " << m.to_x - x0;
        // An edge handle changes one axis, so the height stays 50 even when the region flips.
        EXPECT_EQ(s.display_panel.motion.region_height, 50u);
        EXPECT_FLOAT_EQ(s.captures.region[0], float(m.left) / float(pw)) << "to " << m.to_x - x0;
    }
}

TEST(RegionSelection, ThePointerTakesTheShapeOfTheRegionsHandleUnderIt) {
    struct Wide {
        HWND w = make_viewer_window(0, 1400, 900, false);
        ViewerState& s = *viewer_state_of(w);
        ~Wide() { DestroyWindow(w); }
    } v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({0, 0, 0}, {1, 1, 1}));
    uint32_t pw = 0, ph = 0;
    pane_size(v.w, pw, ph);
    ASSERT_GT(pw, 400u);
    ASSERT_GT(ph, 300u);
    // No region and the capture card closed: the window's own cursor.
    EXPECT_EQ(pane_cursor_at(s, v.w, 150, 150), nullptr);
    set_capture_region(region_pane(s, int32_t(pw), int32_t(ph)), RECT{100, 100, 300, 250}, s.image_crop, s.captures,
                       s.display_panel, s.image_panel);
    ASSERT_TRUE(s.captures.region_on);
    // The points are measured against a region from 100, 100 to 300, 250. Handles reach 11 pixels:
    // x = 89 still takes the left edge's shape, and x = 88 falls outside and gives the cross.
    struct Case {
        const char* what;
        int32_t x, y;
        // The IDC values are resource identifiers held in pointer form, so they are compared as
        // pointers and not as text.
        LPCWSTR cursor;
    } cases[] = {
        {"top left corner", 100, 100, IDC_SIZENWSE},  {"bottom right corner", 305, 255, IDC_SIZENWSE},
        {"top edge's middle", 200, 95, IDC_SIZENS},   {"bottom edge's middle", 200, 250, IDC_SIZENS},
        {"top right corner", 300, 100, IDC_SIZENESW}, {"bottom left corner", 100, 250, IDC_SIZENESW},
        {"right edge's middle", 300, 175, IDC_SIZEWE}, {"left edge's middle", 89, 175, IDC_SIZEWE},
        {"inside", 150, 200, IDC_SIZEALL},            {"outside", 50, 50, IDC_CROSS},
        {"beyond the handles' reach", 88, 175, IDC_CROSS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(pane_cursor_at(s, v.w, c.x, c.y), c.cursor);
    }
    // Through the window's own message: the window is moved so that the
    // pointer, wherever it is, lies inside the region.
    POINT pointer{};
    if (GetCursorPos(&pointer)) {
        POINT origin{0, 0};
        ClientToScreen(v.w, &origin);
        RECT frame{};
        GetWindowRect(v.w, &frame);
        // Moves the frame so that the client origin lands 150 left of and 200 above the pointer.
        // With the pointer at x 900, the frame at 100 and the client origin at 108, the new left
        // is 100 + 900 - 150 - 108 = 742; the origin moves to 750 and the pointer is at 150.
        SetWindowPos(v.w, nullptr, frame.left + pointer.x - 150 - origin.x, frame.top + pointer.y - 200 - origin.y, 0,
                     0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        POINT in = pointer;
        ScreenToClient(v.w, &in);
        // The window may not land exactly where it was asked to go, or the pointer may have moved
        // on the desktop, so the message is sent when the position really matches.
        if (in.x == 150 && in.y == 200) {
            EXPECT_EQ(SendMessageW(v.w, WM_SETCURSOR, WPARAM(v.w), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), 1);
            // LoadCursorW returns a shared handle for a system cursor, so comparing handles is
            // enough.
            EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_SIZEALL));
        }
    }
    // Over the side panel the panel's pointer stands, and off the client too.
    int32_t px = -1;
    for (int32_t x = int32_t(pw) - 1; x < 1400 && px < 0; ++x)
        if (s.display_panel.over_panel(x, 200, 0)) px = x;
    // The panel may start beyond the pane's width or not be found on this row; then there is no
    // such point to check.
    if (px >= 0 && uint32_t(px) < pw) {
        EXPECT_EQ(pane_cursor_at(s, v.w, px, 200), nullptr);
    }
    EXPECT_EQ(pane_cursor_at(s, v.w, -5, 200), nullptr);
    EXPECT_EQ(pane_cursor_at(s, v.w, 1500, 200), nullptr);
    // A light waiting to be placed shows the cross everywhere on the pane.
    s.armed_light = 1;
    // The same point gave the move shape before, so the armed light must be tested ahead of the
    // region.
    EXPECT_EQ(pane_cursor_at(s, v.w, 150, 200), IDC_CROSS);
    s.armed_light = -1;
    // The region cleared, the window's own cursor again.
    clear_capture_region(s);
    EXPECT_EQ(pane_cursor_at(s, v.w, 150, 200), nullptr);
}

TEST(RegionSelection, APicturesCropTakesTheHandleShapesThroughThePanAndZoom) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_picture_of(s, 400, 300, 2, 10, 5);
    EXPECT_EQ(pane_cursor_at(s, v.w, 170, 140), nullptr) << "no crop: the window's own cursor";
    // The pane position is (picture - pan) * zoom: (70 - 10) * 2 = 120 and (55 - 5) * 2 = 100, and
    // the 50 x 40 crop covers 100 x 80 pane pixels.
    s.image_crop = ImageCrop{true, 70, 55, 50, 40};  // on the pane 120,100 to 220,180
    EXPECT_EQ(pane_cursor_at(s, v.w, 120, 100), IDC_SIZENWSE);
    EXPECT_EQ(pane_cursor_at(s, v.w, 220, 140), IDC_SIZEWE);
    EXPECT_EQ(pane_cursor_at(s, v.w, 170, 140), IDC_SIZEALL);
    // 30 pixels past the right edge, well out of the handle's reach; with a crop set, the outside
    // shows the cross where the window's own cursor stood before.
    EXPECT_EQ(pane_cursor_at(s, v.w, 250, 140), IDC_CROSS);
}
