// Full screen under wine: the viewer moves into a popup covering its
// monitor and back into its host at the host's last requested rectangle;
// Alt+F4 on the popup and the viewer's own destruction end it; a host that
// closed while the viewer was away gets nothing back.
#include <windows.h>

#include <gtest/gtest.h>

#include "tarnwick/ui/controls.h"
#include "tarnwick/viewer/window_classes.h"
#include "viewer_window/fullscreen/full_screen.h"
#include "viewer_window/input/input_test_support.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/support/viewer_test_window.h"

namespace {

using namespace tarnwick::dopus;

// A host window of its own (the shared test frame is kept alive), with the
// viewer as its child at (10, 20) 300 x 200.
struct Hosted {
    HWND host = nullptr, viewer = nullptr;
    Hosted() {
        host = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, 640, 480, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
        viewer = tarnwick::dopus::testing::make_viewer_window(0, 300, 200);
        if (host && viewer) {
            SetParent(viewer, host);
            SetWindowPos(viewer, nullptr, 10, 20, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    ~Hosted() {
        if (viewer && IsWindow(viewer)) DestroyWindow(viewer);
        if (host && IsWindow(host)) DestroyWindow(host);
    }
    ViewerState& state() const { return *viewer_state_of(viewer); }
    FullScreenPlace place() const {
        ViewerState& s = state();
        return full_screen_place(s);
    }
};

RECT rect_in_parent(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

void expect_rect(const RECT& r, LONG left, LONG top, LONG width, LONG height) {
    EXPECT_EQ(r.left, left);
    EXPECT_EQ(r.top, top);
    EXPECT_EQ(r.right - r.left, width);
    EXPECT_EQ(r.bottom - r.top, height);
}

bool is_class(HWND window, const wchar_t* name) {
    wchar_t found[64] = {};
    GetClassNameW(window, found, 64);
    return wcscmp(found, name) == 0;
}

TEST(FullScreen, EntersAPopupOverTheMonitorAndReturnsToTheHostsSlot) {
    Hosted h;
    ASSERT_TRUE(h.host && h.viewer);
    toggle_full_screen(h.place(), h.state().display_panel, h.viewer);
    HWND popup = h.state().full_screen_window;
    ASSERT_TRUE(popup);
    EXPECT_EQ(GetParent(h.viewer), popup);
    EXPECT_TRUE(is_class(popup, kFullScreenClass));
    wchar_t title[32] = {};
    GetWindowTextW(popup, title, 32);
    EXPECT_STREQ(title, kFullScreenTitle);
    MONITORINFO m{};
    m.cbSize = sizeof(m);
    GetMonitorInfoW(MonitorFromWindow(popup, MONITOR_DEFAULTTONEAREST), &m);
    RECT shown{};
    GetWindowRect(popup, &shown);
    EXPECT_TRUE(EqualRect(&shown, &m.rcMonitor));
    expect_rect(rect_in_parent(h.viewer), 0, 0, m.rcMonitor.right - m.rcMonitor.left,
                m.rcMonitor.bottom - m.rcMonitor.top);
    // The reparenting's own position messages left the kept rectangle alone.
    expect_rect(h.state().saved_rect, 10, 20, 300, 200);

    toggle_full_screen(h.place(), h.state().display_panel, h.viewer);
    EXPECT_FALSE(h.state().full_screen_window);
    EXPECT_FALSE(IsWindow(popup));
    EXPECT_EQ(GetParent(h.viewer), h.host);
    expect_rect(rect_in_parent(h.viewer), 10, 20, 300, 200);
}

// The host keeps sizing its slot while the viewer is away: each request is
// kept, the viewer keeps filling the popup, and leaving takes the last one.
TEST(FullScreen, HostRequestsAreKeptForTheWayBack) {
    struct Case {
        const char* what;
        int x, y, cx, cy;
        UINT flags;
        LONG left, top, width, height;  // the kept rectangle after it
    } cases[] = {
        {"move and size", 40, 50, 320, 240, 0, 40, 50, 320, 240},
        {"a move keeps the size", 5, 6, 999, 999, SWP_NOSIZE, 5, 6, 320, 240},
        {"a size keeps the place", 999, 999, 100, 80, SWP_NOMOVE, 5, 6, 100, 80},
        {"neither", 1, 1, 1, 1, SWP_NOMOVE | SWP_NOSIZE, 5, 6, 100, 80},
    };
    Hosted h;
    ASSERT_TRUE(h.host && h.viewer);
    toggle_full_screen(h.place(), h.state().display_panel, h.viewer);
    ASSERT_TRUE(h.state().full_screen_window);
    RECT filling{};
    GetWindowRect(h.viewer, &filling);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetWindowPos(h.viewer, nullptr, c.x, c.y, c.cx, c.cy, c.flags | SWP_NOZORDER | SWP_NOACTIVATE);
        expect_rect(h.state().saved_rect, c.left, c.top, c.width, c.height);
        RECT now{};
        GetWindowRect(h.viewer, &now);
        EXPECT_TRUE(EqualRect(&now, &filling));
    }
    toggle_full_screen(h.place(), h.state().display_panel, h.viewer);
    expect_rect(rect_in_parent(h.viewer), 5, 6, 100, 80);
}

TEST(FullScreen, ClosingThePopupEndsFullScreenOnly) {
    Hosted h;
    ASSERT_TRUE(h.host && h.viewer);
    toggle_full_screen(h.place(), h.state().display_panel, h.viewer);
    HWND popup = h.state().full_screen_window;
    ASSERT_TRUE(popup);
    // Alt+F4 reaches a top-level window as the system close command.
    SendMessageW(popup, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindow(popup));
    ASSERT_TRUE(IsWindow(h.viewer));
    EXPECT_TRUE(IsWindow(h.host));
    EXPECT_EQ(GetParent(h.viewer), h.host);
    EXPECT_FALSE(h.state().full_screen_window);
    expect_rect(rect_in_parent(h.viewer), 10, 20, 300, 200);
}

TEST(FullScreen, TheViewerDestroyedByItsHostTakesThePopupWithIt) {
    Hosted h;
    ASSERT_TRUE(h.host && h.viewer);
    toggle_full_screen(h.place(), h.state().display_panel, h.viewer);
    HWND popup = h.state().full_screen_window;
    ASSERT_TRUE(popup);
    DestroyWindow(h.viewer);
    EXPECT_FALSE(IsWindow(h.viewer));
    EXPECT_FALSE(IsWindow(popup));
    EXPECT_TRUE(IsWindow(h.host));
}

// The host's window closed while the viewer was away: leaving checks it
// first, sends nothing to it, and the viewer goes with the popup as it
// would have gone with its host.
TEST(FullScreen, AHostClosedMeanwhileGetsNothingBack) {
    Hosted h;
    ASSERT_TRUE(h.host && h.viewer);
    toggle_full_screen(h.place(), h.state().display_panel, h.viewer);
    HWND popup = h.state().full_screen_window;
    ASSERT_TRUE(popup);
    DestroyWindow(h.host);
    ASSERT_TRUE(IsWindow(h.viewer));
    EXPECT_FALSE(toggle_full_screen(h.place(), h.state().display_panel, h.viewer));
    EXPECT_FALSE(IsWindow(popup));
    EXPECT_FALSE(IsWindow(h.viewer));
}

// The same through the host's key offer: Escape leaves full screen, the
// viewer goes with the popup, and the answer comes back without touching
// the gone state.
TEST(FullScreen, EscapeOfferedByAHostThatClosedMeanwhile) {
    Hosted h;
    ASSERT_TRUE(h.host && h.viewer);
    h.state().content_kind = ContentKind::picture;
    toggle_full_screen(h.place(), h.state().display_panel, h.viewer);
    HWND popup = h.state().full_screen_window;
    ASSERT_TRUE(popup);
    DestroyWindow(h.host);
    MSG esc{};
    esc.hwnd = h.viewer;
    esc.message = WM_KEYDOWN;
    esc.wParam = VK_ESCAPE;
    esc.lParam = 0x00010001;
    EXPECT_EQ(SendMessageW(h.viewer, 0x8F1E, 0, reinterpret_cast<LPARAM>(&esc)), 1);
    EXPECT_FALSE(IsWindow(popup));
    EXPECT_FALSE(IsWindow(h.viewer));
}

// The panel's full-screen button, clicked as a user would: the viewer goes
// full screen and the button says it leaves; the next click brings the
// viewer back into its slot and the button back to its first face.
TEST(FullScreen, ThePanelsButtonEntersAndLeaves) {
    Hosted h;
    ASSERT_TRUE(h.host && h.viewer);
    SetWindowPos(h.viewer, nullptr, 10, 20, 600, 400, SWP_NOZORDER | SWP_NOACTIVATE);
    ViewerState& s = h.state();
    tarnwick::dopus::testing::show_model(s, tarnwick::dopus::testing::box_mesh({-1, -1, -1}, {1, 1, 1}));
    const auto click_button = [&] {
        RECT client{};
        GetClientRect(h.viewer, &client);
        s.display_panel.layout(client.right, client.bottom);
        ASSERT_TRUE(s.display_panel.corner_shown);
        const tarnwick::ui::Rect r = s.display_panel.full_screen_button->rect;
        const LPARAM at = MAKELPARAM((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
        SendMessageW(h.viewer, WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessageW(h.viewer, WM_LBUTTONUP, 0, at);
    };
    const auto button = [&] { return dynamic_cast<tarnwick::ui::IconButton*>(s.display_panel.full_screen_button); };
    ASSERT_TRUE(button());

    click_button();
    HWND popup = s.full_screen_window;
    ASSERT_TRUE(popup);
    EXPECT_EQ(GetParent(h.viewer), popup);
    EXPECT_TRUE(button()->on);
    EXPECT_EQ(button()->tooltip_text, u"Leave full screen");

    click_button();
    tarnwick::dopus::testing::pump_until([&] { return !IsWindow(popup); });
    EXPECT_FALSE(IsWindow(popup));
    EXPECT_FALSE(s.full_screen_window);
    EXPECT_EQ(GetParent(h.viewer), h.host);
    expect_rect(rect_in_parent(h.viewer), 10, 20, 600, 400);
    EXPECT_FALSE(button()->on);
    EXPECT_EQ(button()->tooltip_text, u"Full screen");
}

// The button pressed after the host closed: the viewer goes with the popup
// once the press has been answered, and nothing touches it after.
TEST(FullScreen, ThePanelsButtonAfterTheHostClosed) {
    Hosted h;
    ASSERT_TRUE(h.host && h.viewer);
    toggle_full_screen(h.place(), h.state().display_panel, h.viewer);
    HWND popup = h.state().full_screen_window;
    ASSERT_TRUE(popup);
    DestroyWindow(h.host);
    EXPECT_TRUE(full_screen_press(h.place(), h.state().display_panel, h.viewer));
    EXPECT_TRUE(IsWindow(h.viewer)) << "the press itself leaves the state in place";
    tarnwick::dopus::testing::pump_until([&] { return !IsWindow(popup); });
    EXPECT_FALSE(IsWindow(popup));
    EXPECT_FALSE(IsWindow(h.viewer));
}

}  // namespace
