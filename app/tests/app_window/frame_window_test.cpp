/*
 * Opens frame windows, hidden, and checks their size, title, system menu, keys and closing. Key
 * messages are made by hand and given straight to pretranslate_frame_key, while pump() empties the
 * thread's queue, so that the quit a closed frame leaves there does not reach the next test.
 * Whether the start had a file is a process-wide flag, which the tests set back themselves.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include "app_window/frame_window.h"
#include "tarnwick/viewer/window.h"

namespace tarnwick::app {
namespace {

// Runs the queue as the program's loop does; true when the quit message came.
bool pump() {
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // PeekMessageW returns WM_QUIT like any other message, so it has to be looked for here;
        // otherwise it would be dispatched and lost.
        if (msg.message == WM_QUIT) return true;
        // A key the frame took must not be dispatched as well, or the window it was meant for
        // would act on it too.
        if (pretranslate_frame_key(msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return false;
}

bool menu_has(HWND frame, UINT command) {
    HMENU menu = GetSystemMenu(frame, FALSE);
    // A missing command gives -1 as an unsigned value. A command that is there, enabled and
    // unchecked, gives 0, so testing for nonzero would be wrong.
    return menu && GetMenuState(menu, command, MF_BYCOMMAND) != UINT(-1);
}

MSG key_down(HWND window, WPARAM key) {
    MSG msg{};
    msg.hwnd = window;
    msg.message = WM_KEYDOWN;
    msg.wParam = key;
    return msg;
}

TEST(FrameWindow, SizedHiddenFrameAroundTheViewer) {
    FrameOptions options;
    options.width = 640;
    options.height = 480;
    options.no_autoload = true;
    options.hidden = true;
    HWND frame = open_frame_window(L"C:\\pictures\\photo.png", options);
    ASSERT_NE(frame, nullptr);
    EXPECT_FALSE(IsWindowVisible(frame));
    RECT client{};
    GetClientRect(frame, &client);
    // The size asked for is the client area's. Its top left corner is 0,0, so right and bottom are
    // the width and height.
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    wchar_t title[64] = {};
    GetWindowTextW(frame, title, 64);
    EXPECT_STREQ(title, L"photo.png - Tarnwick");
    HWND viewer = viewer_of_frame(frame);
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(GetParent(viewer), frame);
    EXPECT_TRUE(dopus::standalone_host()) << "the viewer never starts the export agent here";
    EXPECT_EQ(viewer_of_frame(viewer), nullptr);  // the viewer is not a frame

    MINMAXINFO limits{};
    SendMessageW(frame, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    // The limits were zeroed and the message sent directly, so these numbers are the frame's own
    // answer.
    EXPECT_EQ(limits.ptMinTrackSize.x, 480);
    EXPECT_EQ(limits.ptMinTrackSize.y, 360);

    EXPECT_TRUE(menu_has(frame, kFullScreenCommand));
    EXPECT_FALSE(menu_has(frame, kActivityCommand));
    remember_pipe_name(frame, "");
    // An empty pipe name leaves the activity command out; the first real name adds it.
    EXPECT_FALSE(menu_has(frame, kActivityCommand));
    remember_pipe_name(frame, "\\\\.\\pipe\\Tarnwick.Control.1");
    EXPECT_TRUE(menu_has(frame, kActivityCommand));
    EXPECT_EQ(frame_state_of(frame)->pipe_name, "\\\\.\\pipe\\Tarnwick.Control.1");

    // F11 from inside the frame enters full screen; Esc leaves it first,
    // and a second Esc closes the frame.
    EXPECT_TRUE(pretranslate_frame_key(key_down(viewer, VK_F11)));
    EXPECT_TRUE(frame_state_of(frame)->full_screen);
    EXPECT_EQ(GetWindowLongPtrW(frame, GWL_STYLE) & WS_CAPTION, 0);
    EXPECT_TRUE(pretranslate_frame_key(key_down(viewer, VK_ESCAPE)));
    EXPECT_FALSE(frame_state_of(frame)->full_screen);
    EXPECT_NE(GetWindowLongPtrW(frame, GWL_STYLE) & WS_CAPTION, 0);
    EXPECT_FALSE(pretranslate_frame_key(key_down(viewer, 'A')));
    EXPECT_TRUE(pretranslate_frame_key(key_down(viewer, VK_ESCAPE)));
    EXPECT_TRUE(pump());  // the frame's end ends the program's loop
    EXPECT_FALSE(IsWindow(frame));
}

// A frame opened without a file (the demo scene follows) keeps its viewer
// from reading viewer.ini; one opened with a file leaves the settings read.
TEST(FrameWindow, AStartWithoutAFileKeepsTheDefaultSettings) {
    const struct {
        const wchar_t* file;
        bool without_file;
    } cases[] = {{L"C:\\pictures\\photo.png", false}, {L"", true}};
    for (const auto& c : cases) {
        // Cleared in each round, so a true can only come from the opening that follows.
        dopus::set_started_without_file(false);
        FrameOptions options;
        options.width = 640;
        options.height = 480;
        options.no_autoload = true;
        options.hidden = true;
        HWND frame = open_frame_window(c.file, options);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(dopus::started_without_file(), c.without_file) << (c.without_file ? "no file" : "a file");
        DestroyWindow(frame);
        // Takes the destroyed frame's quit message out of the queue before the next round opens a
        // frame.
        pump();
    }
    dopus::set_started_without_file(false);
}

TEST(FrameWindow, KeysOfOtherWindowsAreNotTaken) {
    HWND other = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    // A plain STATIC window has no frame above it, so even F11 is left to normal dispatch.
    EXPECT_FALSE(pretranslate_frame_key(key_down(other, VK_F11)));
    DestroyWindow(other);
}

}  // namespace
}  // namespace tarnwick::app
