// The docked timeline's top edge: the 6-pixel band centred on it shows the
// up-and-down cursor, and a left drag there sets the dock's height (the
// pointer's travel upwards is added to it), which the viewer settings keep.
#include <windows.h>

#include <gtest/gtest.h>

#include "stores/profile.h"
#include "tarnwick/panels/cards/card_sheet.h"
#include "tarnwick/panels/ids/timeline_ids.h"
#include "test_support.h"
#include "viewer_window/input/pane_cursor.h"
#include "viewer_window/rig/rig_test_support.h"
#include "viewer_window/state/pointer_state.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

}  // namespace

TEST(TimelineDock, ItsTopEdgeDragsItsHeight) {
    const std::filesystem::path model = cesium_man();
    if (model.empty()) GTEST_SKIP() << "draco's CesiumMan sample is not at hand (run tools/fetch-model-samples.sh)";
    tw_test::Profile profile;
    HWND w = window_showing(model, 60000, 900, 700);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    DisplayPanel& p = s.display_panel;
    RECT client{};
    GetClientRect(w, &client);
    p.timeline_dock_wanted = true;  // as the rail's Timeline entry shows it
    p.layout(client.right, client.bottom);
    ASSERT_TRUE(p.timeline_docked);
    const CardSheet* dock = p.sheet(timeline_ids::kCard);
    ASSERT_TRUE(dock && dock->root.root);
    const tarnwick::ui::Rect before = dock->root.root->rect;
    const int32_t height = p.timeline_dock_h, x = (before.x0 + before.x1) / 2, top = before.y0;
    ASSERT_GT(height, 0);

    struct Point {
        int32_t y;
        bool band;
    } points[] = {{top - 4, false}, {top - 3, true}, {top, true}, {top + 2, true}, {top + 3, false}};
    for (const Point& at : points)
        EXPECT_EQ(pane_cursor_at(s, w, x, at.y) == IDC_SIZENS, at.band) << "y " << at.y - top;

    // Above the band the press is the pane's.
    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, top - 20));
    EXPECT_NE(s.pane_drag, Drag_Dock_Resize);
    SendMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(x, top - 20));
    EXPECT_EQ(p.timeline_dock_h, height);

    SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, top + 1));
    ASSERT_EQ(s.pane_drag, Drag_Dock_Resize);
    EXPECT_EQ(pane_cursor_at(s, w, x, top - 40), IDC_SIZENS) << "the cursor left the drag";
    SendMessageW(w, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, top - 40));
    SendMessageW(w, WM_LBUTTONUP, 0, MAKELPARAM(x, top - 79));
    EXPECT_EQ(s.pane_drag, Drag_None);
    EXPECT_TRUE(s.settings_write_pending) << "the new height is not kept";
    p.layout(client.right, client.bottom);
    EXPECT_EQ(p.timeline_dock_h, height + 80);
    EXPECT_EQ(p.sheet(timeline_ids::kCard)->root.root->rect.y0, top - 80);
    DestroyWindow(w);
}
