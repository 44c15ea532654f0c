// Full screen: the viewer window, always a child of its host's window, is
// moved into a borderless top-level popup covering its monitor and moved
// back when full screen ends. While it is away the host goes on sizing its
// child slot; those requests are remembered (ViewerState::saved_rect) and
// applied on the way back instead of moving the viewer inside the popup.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

class DisplayPanel;
struct ViewerState;

// The window's records of where the viewer is while full screen: the popup
// (null while windowed), the parent and rectangle it came from, and the
// reparenting under way (ViewerState's full_screen_window, saved_parent,
// saved_rect and reparenting).
struct FullScreenPlace {
    HWND& popup;
    HWND& saved_parent;
    RECT& saved_rect;
    uint8_t& reparenting;
};
// Those records of window `s`.
FullScreenPlace full_screen_place(ViewerState& s);

// The popup's title.
inline constexpr const wchar_t* kFullScreenTitle = L"Tarnwick";

// Enters full screen when windowed, leaves it when full screen. Entering
// does nothing (and answers FALSE) when the monitor cannot be read or the
// popup cannot be made. Leaving puts the viewer back into the saved parent
// at its last requested rectangle, unless that parent is no window any more
// (the host closed it meanwhile): then the popup is destroyed, the viewer
// (still its child) with it, as it would have gone with its host, and
// nothing is sent to the dead parent; the answer is FALSE and `state` is
// gone. Otherwise the answer is the final invalidation's. `panel` (the
// window's) shows the full-screen button's state.
BOOL toggle_full_screen(FullScreenPlace place, DisplayPanel& panel, HWND viewer);

// The panel's full-screen button: enters full screen at once; leaving is
// posted to the popup as its close, so that a viewer which goes with the
// popup (its host closed meanwhile) is not touched again by the press that
// asked. True: the press was taken.
bool full_screen_press(FullScreenPlace place, DisplayPanel& panel, HWND viewer);

// WM_WINDOWPOSCHANGING of the viewer: while full screen (and not during the
// reparenting itself) the host's request is remembered in `saved_rect` (the
// window's) and rewritten to fill the popup. The message goes on to
// DefWindowProcW either way.
void keep_host_request(const ViewerState& state, RECT& saved_rect, WINDOWPOS& request);

// The popup's procedure (class TarnwickFullScreen): WM_CLOSE (Alt+F4) leaves
// full screen through the viewer inside, without closing host or viewer;
// WM_SETFOCUS passes the focus to the viewer; a destroyed viewer takes its
// popup with it (the viewer's teardown). Nothing throws out of it.
LRESULT CALLBACK FullScreenWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace tarnwick::dopus
