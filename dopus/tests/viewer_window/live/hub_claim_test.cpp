// A press in a real viewer window under wine moves the control hub to it:
// any of the three buttons, only while viewer.ini says take_commands 1, and
// never for a preview pane's window.
#include <gtest/gtest.h>

#include <windows.h>

#include "live_test_support.h"
#include "tarnwick/viewer/active_viewer.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

namespace tarnwick::dopus {
namespace {

using tw_test::MemorySettings;
using tw_test::RecordingHub;

void press(HWND window, UINT down) {
    const LPARAM at = MAKELPARAM(20, 20);
    SendMessageW(window, down, 0, at);
    SendMessageW(window, down + 1, 0, at);  // the matching release
}

TEST(HubClaim, APressMovesTheHubToItsWindow) {
    MemorySettings settings(1);
    settings.publish();
    RecordingHub hub;
    HWND first = testing::make_viewer_window(0, 200, 150, false);
    HWND second = testing::make_viewer_window(0, 200, 150, false);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(hub.hub_window(), second) << "the window made last takes the commands first";

    for (const UINT down : {UINT(WM_LBUTTONDOWN), UINT(WM_RBUTTONDOWN), UINT(WM_MBUTTONDOWN)}) {
        SCOPED_TRACE(down);
        press(first, down);
        EXPECT_EQ(hub.hub_window(), first);
        EXPECT_EQ(hub.taking(), 1);
        press(second, down);
        EXPECT_EQ(hub.hub_window(), second);
    }
    // Pressing the hub's own window again chooses nothing.
    const int picks = hub.picks();
    press(second, WM_LBUTTONDOWN);
    EXPECT_EQ(hub.picks(), picks);

    // A preview pane's window never takes the hub.
    viewer_state_of(first)->in_preview_pane = true;
    press(first, WM_LBUTTONDOWN);
    EXPECT_EQ(hub.hub_window(), second);
    viewer_state_of(first)->in_preview_pane = false;
    {
        // The file says no (the published copy still says yes): no claim.
        MemorySettings off(0);
        press(first, WM_LBUTTONDOWN);
        EXPECT_EQ(hub.hub_window(), second);
    }
    DestroyWindow(first);
    DestroyWindow(second);
}

}  // namespace
}  // namespace tarnwick::dopus
