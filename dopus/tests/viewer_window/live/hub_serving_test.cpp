// The control hub serving its pipe for real: a control client in another
// process asks for the status and is answered by the viewer window pressed
// last (told apart by the pane size each window reports); a press in the
// other window moves the answers there, and the window that goes away hands
// them on to the one left.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>

#include "live_test_support.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/platform/control_channel.h"
#include "tarnwick/viewer/active_viewer.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/control/control_hub.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/peer_process.h"
#include "viewer_window/support/viewer_test_window.h"

namespace tarnwick::dopus {
namespace {

using tw_test::MemorySettings;

std::string pane_line(HWND window) {
    uint32_t width = 0, height = 0;
    pane_size(window, width, height);
    return "pane " + std::to_string(width) + "x" + std::to_string(height);
}

// The pane line of the status a client in another process is answered with
// on the hub pipe; empty without an answer.
std::string answered_pane(HWND any_window) {
    const std::wstring pipe = widen(platform::control_pipe_name(""));
    const testing::PeerRun run = testing::run_peer(L"control_caller_peer.exe", any_window, {pipe, L"status"});
    for (const std::string& line : run.lines)
        if (line.rfind("pane ", 0) == 0) return line;
    return run.lines.empty() ? std::string() : "no pane line after: " + run.lines.back();
}

// The panel's "Stop taking commands", shown while the window takes them.
bool hub_mark(HWND window) {
    const ui::IconButton* stop = viewer_state_of(window)->display_panel.stop_button;
    return stop && stop->visible;
}

void press(HWND window) {
    const LPARAM at = MAKELPARAM(20, 20);
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(window, WM_LBUTTONUP, 0, at);
}

TEST(HubServing, AClientInAnotherProcessIsAnsweredByTheWindowPressedLast) {
    MemorySettings settings(1);
    settings.publish();
    install_control_hub();
    HWND first = testing::make_viewer_window(0, 240, 180, false);
    HWND second = testing::make_viewer_window(0, 320, 260, false);
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(testing::pump_until([&] {
        return window_ready(*viewer_state_of(first)) && window_ready(*viewer_state_of(second));
    }));
    ASSERT_NE(pane_line(first), pane_line(second));

    // The window made last takes the commands first.
    ASSERT_TRUE(testing::pump_until([&] { return window_takes_commands(second); }, 20000))
        << "the hub pipe was not served";
    EXPECT_TRUE(testing::pump_until([&] { return hub_mark(second) && !hub_mark(first); }))
        << "the panels do not show which window takes commands";
    EXPECT_EQ(answered_pane(second), pane_line(second));

    // A press in the other window moves the answers, and both panels follow.
    press(first);
    ASSERT_TRUE(testing::pump_until([&] { return window_takes_commands(first); }, 20000));
    EXPECT_TRUE(testing::pump_until([&] { return hub_mark(first) && !hub_mark(second); }));
    EXPECT_EQ(answered_pane(second), pane_line(first));

    // The hub's window goes: the one left answers.
    DestroyWindow(first);
    ASSERT_TRUE(testing::pump_until([&] { return window_takes_commands(second); }, 20000));
    EXPECT_EQ(answered_pane(second), pane_line(second));

    DestroyWindow(second);
    ASSERT_TRUE(testing::pump_until([] { return !control_hub().taking.load() && !control_hub().reconciling.load(); },
                                    20000))
        << "the pipe is still served with no viewer left";
    set_control_hub_seam({});
}

// A shared refresh has the hub's worker give the pipe up: the change is
// counted, the worker ends with nothing served, and the next choice of a
// viewer serves the pipe again.
TEST(HubServing, ASharedRefreshGivesThePipeUpUntilTheNextChoice) {
    MemorySettings settings(1);
    settings.publish();
    install_control_hub();
    HWND window = testing::make_viewer_window(0, 240, 180, false);
    ASSERT_TRUE(window);
    ASSERT_TRUE(testing::pump_until([&] { return window_ready(*viewer_state_of(window)); }));
    ASSERT_TRUE(testing::pump_until([&] { return window_takes_commands(window); }, 20000))
        << "the hub pipe was not served";

    ControlHub& hub = control_hub();
    const uint64_t before = hub.generation.load();
    request_shared_refresh();
    EXPECT_GT(hub.generation.load(), before);
    EXPECT_FALSE(hub.wanted.load());
    ASSERT_TRUE(testing::pump_until([&] { return !hub.taking.load() && !hub.reconciling.load(); }, 20000))
        << "the worker did not give the pipe up";
    EXPECT_FALSE(window_takes_commands(window));
    EXPECT_EQ(control_hub_window(), window) << "the hub keeps its window";

    pick_active_viewer();
    EXPECT_TRUE(testing::pump_until([&] { return window_takes_commands(window); }, 20000));

    DestroyWindow(window);
    ASSERT_TRUE(testing::pump_until([&] { return !hub.taking.load() && !hub.reconciling.load(); }, 20000));
    set_control_hub_seam({});
}

}  // namespace
}  // namespace tarnwick::dopus
