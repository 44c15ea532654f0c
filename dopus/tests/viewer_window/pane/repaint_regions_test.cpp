// What the window invalidates: the layout's five rectangles, the reuse of
// the last layout and the full-redraw count, the small overlays (a capture
// region dragged over a model, the gizmo, the orbit-centre marker), read
// back from the real update region of a visible viewer window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "tarnwick/viewer/pane.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/handles/light_handle_points.h"
#include "viewer_window/handles/light_handles.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/paint/pane_paint.h"
#include "viewer_window/pane/capture_region.h"
#include "viewer_window/pane/panel_host.h"
#include "viewer_window/pane/repaint_regions.h"
#include "viewer_window/support/viewer_test_window.h"
#include "viewer_window/timers/tick_bodies.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

// A visible viewer window of 900 x 600 (update regions are kept only for
// shown windows), destroyed with its queue emptied.
struct ShownViewer : OwnedViewer {
    ShownViewer() : OwnedViewer(make_viewer_window(0, 900, 600, true)) {}
    // Paints what is pending, then leaves nothing to paint.
    void settle() {
        UpdateWindow(w);
        ValidateRect(w, nullptr);
        s.dirty_rect = RECT{};
    }
    // The update region's rectangles (empty when nothing waits).
    std::vector<RECT> pending() const {
        std::vector<RECT> out;
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        if (GetUpdateRgn(w, region, FALSE) > NULLREGION) {
            const DWORD bytes = GetRegionData(region, 0, nullptr);
            std::vector<uint8_t> data(bytes);
            auto* rgn = reinterpret_cast<RGNDATA*>(data.data());
            if (bytes && GetRegionData(region, bytes, rgn) == bytes) {
                const auto* r = reinterpret_cast<const RECT*>(rgn->Buffer);
                out.assign(r, r + rgn->rdh.nCount);
            }
        }
        DeleteObject(region);
        return out;
    }
    bool waits_at(int32_t x, int32_t y) const {
        for (const RECT& r : pending())
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
        return false;
    }
    int64_t pending_area() const {
        int64_t a = 0;
        for (const RECT& r : pending()) a += int64_t(r.right - r.left) * (r.bottom - r.top);
        return a;
    }
};

bool covers(const RECT& outer, const RECT& inner) {
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right &&
           outer.bottom >= inner.bottom;
}

struct EnvSetting {
    explicit EnvSetting(const wchar_t* value) { SetEnvironmentVariableW(L"TARNWICK_PANEL_LAYOUT_REUSE", value); }
    ~EnvSetting() { SetEnvironmentVariableW(L"TARNWICK_PANEL_LAYOUT_REUSE", nullptr); }
};

}  // namespace

TEST(RepaintRegions, GrownRectanglesStayInTheClient) {
    struct Case {
        const char* what;
        RECT r;
        int32_t by;
        RECT want;
    } cases[] = {
        {"inside", {100, 100, 200, 150}, 28, {72, 72, 228, 178}},
        {"cut at the top left", {10, 5, 50, 40}, 28, {0, 0, 78, 68}},
        {"cut at the bottom right", {850, 560, 900, 600}, 28, {822, 532, 900, 600}},
        {"empty stays empty", {100, 100, 100, 150}, 28, {}},
        {"wholly outside", {950, 650, 990, 690}, 28, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RECT got = grown_in_client(c.r, c.by, 900, 600);
        EXPECT_EQ(got.left, c.want.left);
        EXPECT_EQ(got.top, c.want.top);
        EXPECT_EQ(got.right, c.want.right);
        EXPECT_EQ(got.bottom, c.want.bottom);
    }
}

TEST(RepaintRegions, TheViewIsThePaneAndThePanelAndReusesTheLayout) {
    ShownViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({0, 0, 0}, {1, 1, 1}));
    ASSERT_TRUE(s.display_panel.toggle_popup(15, GetTickCount64()));  // a card open over the pane
    v.settle();

    // The panel was laid out for this client by the paint: reused.
    ASSERT_TRUE(panel_layout_current(s, v.w));
    const uint32_t before = s.repaint.full_redraws;
    invalidate_view(s, v.w);
    EXPECT_EQ(s.repaint.full_redraws, before) << "a reused layout is no full redraw";
    ASSERT_EQ(s.chrome_rects.size(), size_t(kLayoutRegions));
    const RECT pane = s.chrome_rects[Region_Pane];
    uint32_t pw = 0, ph = 0;
    pane_size(v.w, pw, ph);
    EXPECT_EQ(pane.right, LONG(pw));
    EXPECT_EQ(pane.bottom, LONG(ph));
    const ui::Rect card = s.display_panel.sheet(15)->root.root->rect;
    EXPECT_TRUE(covers(s.chrome_rects[Region_Panel], RECT{card.x0, card.y0, card.x1, card.y1}));
    EXPECT_TRUE(covers(s.chrome_rects[Region_Popup], RECT{card.x0, card.y0, card.x1, card.y1}));
    EXPECT_TRUE(covers(s.dirty_rect, pane)) << "the reused layout's rectangles join the dirty rectangle";
    EXPECT_TRUE(v.waits_at(5, 5));
    EXPECT_TRUE(v.waits_at(card.x0 + 2, card.y0 + 2));

    // An update pending, another size, or reuse switched off: laid out
    // again and counted.
    EXPECT_FALSE(panel_layout_current(s, v.w)) << "an update is pending";
    v.settle();
    {
        EnvSetting off(L"0");
        EXPECT_FALSE(panel_layout_current(s, v.w));
        for (int i = 0; i < 3; ++i) {
            invalidate_view(s, v.w);
            v.settle();
        }
        EXPECT_EQ(s.repaint.full_redraws, before + 3) << "every invalidation with reuse off while a model shows";
    }
    {
        EnvSetting other(L"1");
        EXPECT_TRUE(panel_layout_current(s, v.w)) << "only \"0\" switches reuse off";
    }
    SetWindowPos(v.w, nullptr, 0, 0, 700, 500, SWP_NOMOVE | SWP_NOZORDER);
    ValidateRect(v.w, nullptr);
    EXPECT_FALSE(panel_layout_current(s, v.w)) << "another client size";

    // Nothing shown: an empty window invalidates the pane only, and counts
    // nothing.
    ShownViewer empty;
    empty.settle();
    const uint32_t none = empty.s.repaint.full_redraws;
    invalidate_view(empty.s, empty.w);
    EXPECT_EQ(empty.s.repaint.full_redraws, none);
}

TEST(RepaintRegions, ARegionDraggedOverAModelRepaintsItsFrameAndTheCardNotTheWindow) {
    ShownViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({0, 0, 0}, {1, 1, 1}));
    ASSERT_TRUE(s.display_panel.toggle_popup(29, GetTickCount64()));
    v.settle();
    uint32_t pw = 0, ph = 0;
    pane_size(v.w, pw, ph);
    int32_t x0 = -1, y0 = -1;
    for (int32_t y = 60; y + 200 < int32_t(ph) && x0 < 0; y += 10)
        for (int32_t x = 60; x + 200 < int32_t(pw) && x0 < 0; x += 10)
            if (!s.display_panel.over_panel(x, y, 0) && !s.display_panel.over_panel(x + 150, y + 100, 0)) x0 = x, y0 = y;
    ASSERT_GE(x0, 0) << "no free place on the pane";

    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(x0, y0));
    ASSERT_EQ(s.pane_drag, Drag_Region);
    send_move(v.w, MK_LBUTTON, x0 + 100, y0 + 60);
    ASSERT_TRUE(s.captures.region_on);
    v.settle();

    // A move of the corner: the old and the new frame repaint, and the
    // card whose region row changed; the far corner of the pane does not.
    send_move(v.w, MK_LBUTTON, x0 + 150, y0 + 100);
    EXPECT_TRUE(v.waits_at(x0 + 1, y0 + 1)) << "the frame's corner";
    EXPECT_TRUE(v.waits_at(x0 + 150, y0 + 100)) << "the new corner";
    EXPECT_TRUE(v.waits_at(x0 + 100, y0 + 60)) << "the old corner";
    const ui::Rect card = s.display_panel.sheet(29)->root.root->rect;
    EXPECT_TRUE(v.waits_at(card.x0 + 4, card.y0 + 4)) << "the capture card shows the new size";
    EXPECT_FALSE(v.waits_at(int32_t(pw) - 3, int32_t(ph) - 3)) << "not the whole window";
    EXPECT_LT(v.pending_area(), int64_t(pw) * ph / 2);
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(x0 + 150, y0 + 100));

    // A region set elsewhere and painted: a new drag clears where it was.
    capture_whole_frame(region_pane(s), s.image_crop, s.captures, s.display_panel, s.image_panel);
    InvalidateRect(v.w, nullptr, FALSE);
    v.settle();
    SendMessageW(v.w, WM_LBUTTONDOWN, MK_LBUTTON, at(x0 + 40, y0 + 300 < int32_t(ph) ? y0 + 300 : y0));
    SendMessageW(v.w, WM_LBUTTONUP, 0, at(x0 + 40, y0 + 300 < int32_t(ph) ? y0 + 300 : y0));
    EXPECT_TRUE(v.waits_at(2, 2)) << "the whole-frame region's corner handle";
    EXPECT_TRUE(v.waits_at(int32_t(pw) - 2, int32_t(ph) - 2));
}

TEST(RepaintRegions, TheGizmoAndTheHoverMarkerRepaintWhereTheyAreAndWere) {
    ShownViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({0, 0, 0}, {1, 1, 1}));
    v.settle();

    // The orbit-centre marker moved: both squares.
    PivotHover& h = s.pointer.pivot_hover;
    h.shown = h.hit = true;
    h.x = 100, h.y = 100;
    invalidate_hover_marker(s.pointer.pivot_hover, v.w);
    v.settle();
    h.x = 300, h.y = 200;
    invalidate_hover_marker(s.pointer.pivot_hover, v.w);
    EXPECT_TRUE(v.waits_at(100, 100));
    EXPECT_TRUE(v.waits_at(309, 209));
    EXPECT_FALSE(v.waits_at(200, 150));
    v.settle();
    h.shown = false;
    invalidate_hover_marker(s.pointer.pivot_hover, v.w);
    EXPECT_TRUE(v.waits_at(300, 200)) << "hidden: where it was";

    // No gizmo: only where it was painted last.
    v.settle();
    s.repaint.gizmo_seen = RECT{10, 10, 154, 154};
    invalidate_gizmo(s.repaint, v.w, gizmo_square(s, v.w));
    EXPECT_TRUE(v.waits_at(80, 80));
    EXPECT_FALSE(v.waits_at(400, 400));
    EXPECT_EQ(s.repaint.gizmo_seen.right, s.repaint.gizmo_seen.left) << "nothing shows now";
}

// A step of playback repaints the pane and, of the docked timeline beside
// it, only the places the step changed (the playhead, the time): not the
// whole window.
TEST(RepaintRegions, AStepOfPlaybackRepaintsThePaneAndWhatTheTimelineChanged) {
    ShownViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({0, 0, 0}, {1, 1, 1}));
    DisplayPanel& p = s.display_panel;
    p.set_keyed_tracks(true);
    p.toggle_popup(511);
    InvalidateRect(v.w, nullptr, FALSE);
    v.settle();
    ASSERT_TRUE(p.timeline_docked);
    const ui::Rect dock = p.sheet(511)->root.root->rect;
    ASSERT_FALSE(dock.empty());
    RECT client{};
    GetClientRect(v.w, &client);
    int32_t pane_w = 0, pane_h = 0;
    pane_area_of(s, client.right, client.bottom, pane_w, pane_h);
    ASSERT_GT(pane_w, 0);
    ASSERT_GT(pane_h, 0);

    ClipPlayback& play = s.ticks.playback;
    play.timing = TimelineSettings{};
    play.time = 0;
    play.playing = true;
    s.ticks.playback_last = now_seconds() - 0.1;  // three frames at 30 a second
    // The pacer's tick, as the window takes it (the panel's changed places
    // are invalidated after the message).
    SendMessageW(v.w, VWM_FRAME_TICK, 0, 0);
    ASSERT_GT(play.time, 0.05);
    EXPECT_TRUE(v.waits_at(pane_w / 2, pane_h / 2)) << "the pane's new picture";
    int64_t in_dock = 0;
    for (const RECT& r : v.pending()) {
        const int64_t w = std::min<int64_t>(r.right, dock.x1) - std::max<int64_t>(r.left, dock.x0);
        const int64_t h = std::min<int64_t>(r.bottom, dock.y1) - std::max<int64_t>(r.top, dock.y0);
        if (w > 0 && h > 0) in_dock += w * h;
    }
    EXPECT_GT(in_dock, 0) << "the playhead moved";
    EXPECT_LT(in_dock, int64_t(dock.width()) * dock.height() / 2) << "the timeline's unchanged rows repaint";
    EXPECT_LT(v.pending_area(), int64_t(client.right) * client.bottom);
    play.playing = false;
}

// The light-rig marks show only while the pointer is over the window (or a
// light is aimed): the first move after entering repaints them where they
// stand, leaving repaints where they stood; neither repaints the window.
TEST(RepaintRegions, TheLightMarksComeAndGoWithThePointer) {
    ShownViewer v;
    ViewerState& s = v.s;
    show_model(s, box_mesh({0, 0, 0}, {1, 1, 1}));
    set_light_editing(s.handles, s.settings, model_view_with_geometry(s), true);
    s.display_panel.lighting.rig.lights[0].on = true;
    s.handles.aimed_light = -1;
    s.pointer.inside = false;
    v.settle();
    uint32_t pw = 0, ph = 0;
    pane_size(v.w, pw, ph);

    // A free place on the pane, away from the panel.
    int32_t x = -1, y = -1;
    for (int32_t yy = 40; yy < int32_t(ph) - 40 && x < 0; yy += 10)
        for (int32_t xx = 40; xx < int32_t(pw) - 40 && x < 0; xx += 10)
            if (!s.display_panel.over_panel(xx, yy, 0)) x = xx, y = yy;
    ASSERT_GE(x, 0) << "no free place on the pane";
    send_move(v.w, 0, x, y);
    ASSERT_TRUE(s.pointer.inside);
    const std::vector<RigHandlePoint> marks = rig_handle_points(s, v.w);
    ASSERT_FALSE(marks.empty()) << "a rig light is on";
    for (const RigHandlePoint& m : marks)
        EXPECT_TRUE(v.waits_at(int32_t(m.x), int32_t(m.y))) << "the mark of light " << m.light << " appears";
    EXPECT_LT(v.pending_area(), int64_t(pw) * ph / 2) << "entering repaints the window";

    v.settle();
    SendMessageW(v.w, WM_MOUSELEAVE, 0, 0);
    ASSERT_FALSE(s.pointer.inside);
    for (const RigHandlePoint& m : marks)
        EXPECT_TRUE(v.waits_at(int32_t(m.x), int32_t(m.y))) << "the mark of light " << m.light << " goes";
    EXPECT_TRUE(rig_handle_points(s, v.w).empty());

    // A light aimed keeps its marks shown: leaving changes nothing there.
    s.handles.aimed_light = 0;
    send_move(v.w, 0, x, y);
    v.settle();
    SendMessageW(v.w, WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(rig_handle_points(s, v.w).size(), marks.size());
}
