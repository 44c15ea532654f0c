// A composition that fails after it was asked for (here: the system gives
// no thread for the merge) leaves the scene as it was and tells the user in
// the panel, as a composition refused at once does.
#include <windows.h>

#include <gtest/gtest.h>

#include "tarnwick/base/detached_work.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using namespace tarnwick::dopus::testing;

// The thread's view of the Ctrl key, as GetKeyState reads it.
void hold_ctrl(bool down) {
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_CONTROL] = down ? 0x80 : 0;
    SetKeyboardState(keys);
}

// Ctrl+D as the keyboard delivers it to the window.
void press_ctrl_d(HWND w) {
    hold_ctrl(true);
    SendMessageW(w, WM_KEYDOWN, 'D', 1);
    SendMessageW(w, WM_KEYUP, 'D', 0xC0000001);
    hold_ctrl(false);
}

struct NoThreads {
    NoThreads() { set_detached_faults(detached_fault_thread | detached_fault_pool); }
    ~NoThreads() { set_detached_faults(0); }
};

TEST(FailedMerge, TheUserIsToldAndTheListIsTheLastAdoptedOne) {
    HiddenViewer v;
    ViewerState& s = v.s;
    show_two_boxes(s);
    s.pointer.picked_object = 1;
    press_ctrl_d(v.w);
    ASSERT_TRUE(pump_until([&] { return s.objects.size() == 3 && !composition_in_flight(s); }, 20000))
        << "the duplicate was not adopted";
    ASSERT_EQ(s.panel_notice, "Duplicated, and the copy is picked.");
    const size_t nodes = s.scene.nodes.size();

    {
        NoThreads refused;
        press_ctrl_d(v.w);
        ASSERT_TRUE(pump_until([&] { return !composition_in_flight(s); }, 20000)) << "the merge never ended";
    }
    EXPECT_EQ(s.panel_notice, "Those models could not be put in one scene.");
    EXPECT_EQ(s.objects.size(), 3u) << "the list is not the one last adopted";
    EXPECT_EQ(s.scene.nodes.size(), nodes) << "the shown scene changed";
}

}  // namespace
