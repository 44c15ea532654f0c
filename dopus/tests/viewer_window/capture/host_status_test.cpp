// The status line the window sends its host: a WM_NOTIFY of code -2008 whose
// text is the picture's or model's summary, to a parent on the window's own
// thread only; an empty pane sends nothing.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "viewer_window/capture/host_status.h"
#include "viewer_window/plugin_messages/host_messages.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick;
using namespace tarnwick::dopus;
using tarnwick::dopus::testing::make_viewer_window;

// One WM_NOTIFY as the parent saw it. The text is an own copy, so it can be checked after the
// message has returned, and it stays empty for codes other than kNotifyStatus.
struct Told {
    int code;
    std::wstring text;
};
// Global because a window procedure has no way to reach a test's locals. Tests clear it before the
// sends they count.
std::vector<Told> g_told;

// Records each WM_NOTIFY whatever its code, so an empty list means that no notification came at
// all.
LRESULT CALLBACK listening_parent(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lp);
        Told t{int(header->code), {}};
        if (t.code == kNotifyStatus) {
            // NMHDR comes first, so the same lParam reads as either type. The wider cast is made
            // only once the code has matched, and the fields must keep the order and sizes the
            // sender uses.
            struct Notice {
                NMHDR header;
                const wchar_t* text;
                int32_t version, reserved;
            };
            const auto* n = reinterpret_cast<const Notice*>(lp);
            // A std::wstring must not be built from a null pointer, so a null text leaves the
            // string empty.
            if (n->text) t.text = n->text;
            EXPECT_EQ(n->version, 1);
            EXPECT_EQ(n->reserved, 0);
        }
        g_told.push_back(t);
    }
    return DefWindowProcW(w, m, wp, lp);
}

// The window belongs to the calling thread, which must also destroy it. A second call in the same
// process fails to register the class again, which does no harm: the window is created by class
// name and finds the first registration.
HWND make_parent() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = &listening_parent;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TarnwickStatusParent";
    RegisterClassW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

TEST(HostStatus, ThePaneSummaryGoesToAParentOnThisThread) {
    HWND parent = make_parent();
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(parent && w);
    ViewerState& s = *viewer_state_of(w);
    // Without a parent nothing is sent (and nothing breaks).
    send_host_status(s, w);
    SetParent(w, parent);
    g_told.clear();
    s.content_kind = ContentKind::nothing;
    send_host_status(s, w);
    EXPECT_TRUE(g_told.empty()) << "an empty pane sends nothing";

    s.shown_image.width = 40;
    s.shown_image.height = 30;
    // Four floats a pixel: 40 x 30 x 4 = 4800 samples.
    s.shown_image.samples.assign(40 * 30 * 4, 0.5f);
    s.content_kind = ContentKind::picture;
    s.file_path = L"C:\\pictures\\sunset.png";
    send_host_status(s, w);
    // No messages are pumped after the send, so the notice must have arrived before
    // send_host_status returned.
    ASSERT_EQ(g_told.size(), 1u);
    EXPECT_EQ(g_told[0].code, kNotifyStatus);
    // rfind from position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(g_told[0].text.rfind(L"sunset.png  |  PNG 40x30  |  ", 0), 0u) << g_told[0].text;
    EXPECT_EQ(g_told[0].text, host_status_line(s, w));

    DestroyWindow(w);
    DestroyWindow(parent);
}

TEST(HostStatus, TheModelLineNamesTheWindowsViewFloorModeAndFileSize) {
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(w);
    ViewerState& s = *viewer_state_of(w);
    s.content_kind = ContentKind::model;
    s.file_path = L"C:\\models\\chair.glb";
    // Three indices a triangle: 36 / 3 = 12 tris.
    s.scene.indices.assign(36, 0);
    // 1536 / 1024 gives the 1.50 KB expected below.
    s.opening.file_bytes = 1536;
    s.libraries.environment_index = 0;
    s.scene_state.floor_on = false;
    s.scene_state.display_mode = 3;
    s.handles.view_preset = 2;
    s.camera_view.projection = 1;
    s.view_cameras.orbit_target.yaw = s.view_cameras.orbit_target.pitch = 0;
    s.view_cameras.free_camera = false;
    // The target stays at 0 while the shown orbit is a quarter turn round, so the expected 90.0
    // degrees can come only from orbit_shown.
    s.view_cameras.orbit_shown.yaw = 0.5f * 3.14159265f;
    s.view_cameras.orbit_shown.pitch = 0;
    s.view_cameras.orbit_shown.offset = {};
    const std::wstring line = host_status_line(s, w);
    EXPECT_EQ(line.rfind(L"chair.glb  |  3D model, 12 tris  |  ", 0), 0u) << line;
    // The parts are looked for one by one, which leaves the number before the percent sign open.
    for (const wchar_t* part : {L"  |  no environment  |  no floor  |  UV checker  |  front 90.0\u00b0 / 0.0\u00b0  |  ",
                                L"%  |  1.50 KB"})
        EXPECT_NE(line.find(part), std::wstring::npos) << part << "\n" << line;

    // The gallery's entry by its file name, the floor, a moved pivot, no
    // mode text for plain shading, and a turntable instead of the orbit.
    s.libraries.environments = {"C:\\envs\\studio.hdr", "C:\\envs\\dusk.hdr"};
    // Entries count from 1, with 0 for no environment, so 2 picks dusk.hdr.
    s.libraries.environment_index = 2;
    s.scene_state.floor_on = true;
    s.scene_state.display_mode = 0;
    s.view_cameras.orbit_shown.offset = {1, 0, 0};
    const std::wstring moved = host_status_line(s, w);
    // The floor followed directly by the view shows that the mode text is gone.
    EXPECT_NE(moved.find(L"  |  env: dusk.hdr  |  floor  |  front "), std::wstring::npos) << moved;
    EXPECT_NE(moved.find(L"  |  pivot 1 0 0  |  "), std::wstring::npos) << moved;
    // The offset is still {1, 0, 0}, so the missing pivot below is due to the turntable.
    s.handles.turntable_on = true;
    s.handles.turntable_speed = 45;
    s.handles.turntable_reversed = true;
    const std::wstring turning = host_status_line(s, w);
    EXPECT_NE(turning.find(L"  |  floor  |  turntable 45\u00b0/s reversed  |  "), std::wstring::npos) << turning;
    EXPECT_EQ(turning.find(L"pivot"), std::wstring::npos);
    // A size never reported is left out.
    s.opening.file_bytes = 0;
    EXPECT_EQ(host_status_line(s, w).find(L"KB"), std::wstring::npos);
    DestroyWindow(w);
}

TEST(HostStatus, AParentOnAnotherThreadIsNotTold) {
    HWND parent = nullptr;
    // Manual-reset events: once set they stay set, so the thread's polling of done cannot miss it.
    HANDLE made = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A window belongs to the thread that creates it, so the parent has to be made in here. The
    // handle is stored before made is set, so the waiting test reads it complete.
    std::thread other([&] {
        parent = make_parent();
        SetEvent(made);
        // Serve the parent's messages until the test is over.
        while (WaitForSingleObject(done, 0) == WAIT_TIMEOUT) {
            // Peeking also delivers messages sent from other threads. Without it, calls on the
            // test's thread that send to the parent could block.
            MSG m;
            while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
            Sleep(5);
        }
        // DestroyWindow works only on the thread that created the window.
        DestroyWindow(parent);
    });
    WaitForSingleObject(made, 10000);
    HWND w = make_viewer_window(0, 320, 240);
    ASSERT_TRUE(parent && w);
    SetParent(w, parent);
    ViewerState& s = *viewer_state_of(w);
    // A valid picture, so an empty list is down to the parent's thread and not to an empty pane.
    s.shown_image.width = 4;
    s.shown_image.height = 4;
    s.shown_image.samples.assign(4 * 4 * 4, 0.5f);
    s.content_kind = ContentKind::picture;
    s.file_path = L"a.png";
    g_told.clear();
    send_host_status(s, w);
    EXPECT_TRUE(g_told.empty());
    // The child is detached and destroyed while the parent's thread still serves messages. Only
    // then is done set, and the join comes before the handles that thread waits on are closed.
    SetParent(w, nullptr);
    DestroyWindow(w);
    SetEvent(done);
    other.join();
    CloseHandle(made);
    CloseHandle(done);
}

TEST(HostStatus, SmallValues) {
    // Rounds to the nearest percent: 0.994 gives 99.4 and so 99, 0.995 gives 99.5 and so 100. A
    // negative zoom gives 0.
    const struct {
        float zoom;
        uint32_t percent;
    } zooms[] = {{1, 100}, {0.994f, 99}, {0.995f, 100}, {2.5f, 250}, {0, 0}, {-1, 0}};
    for (const auto& z : zooms) EXPECT_EQ(zoom_percent_of(z.zoom), z.percent) << z.zoom;
    // Handles four apart, such as 1 and 5, share a sizing cursor. 9 has the move cursor, and
    // numbers outside 1 to 9 fall back to the cross.
    const struct {
        int32_t handle;
        LPCWSTR cursor;
    } cursors[] = {{1, IDC_SIZENWSE}, {5, IDC_SIZENWSE}, {2, IDC_SIZENS}, {6, IDC_SIZENS}, {3, IDC_SIZENESW},
                   {7, IDC_SIZENESW}, {4, IDC_SIZEWE},  {8, IDC_SIZEWE},  {9, IDC_SIZEALL},   {0, IDC_CROSS},
                   {10, IDC_CROSS}};
    // The IDC_ values are resource numbers cast to pointers, so they are compared as pointers and
    // must not be read as strings.
    for (const auto& c : cursors) EXPECT_EQ(region_cursor(c.handle), c.cursor) << c.handle;
}

}  // namespace
