// The viewer window's procedure: the state's life cycle (made on
// WM_NCCREATE, torn down and drained on WM_NCDESTROY), the routing of every
// message to its handler, and the window-management messages (size,
// background, cursor, paint, menu commands). A message that finds no state
// (before creation finished, during the drain after destruction) only frees
// the record it carries.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

// The creation parameter's flags (lpCreateParams of CREATESTRUCTW, its low 32
// bits): 2 bordered, 4 the window sits in a host's preview pane.
inline constexpr uint32_t kViewerFlagBordered = 2;
inline constexpr uint32_t kViewerFlagPreviewPane = 4;

// The window timers the procedure uses.
inline constexpr UINT_PTR kSettingsRetryTimer = 3;
inline constexpr UINT_PTR kCaptureTimer = 4;
inline constexpr UINT_PTR kLoadProgressTimer = 16;  // 40 ms while a load or render runs

// The command ids of the host's context menu entries: 0x7A00 + entry.
inline constexpr UINT kMenuCommandBase = 0x7A00;
// The host's forwarded mouse wheel.
inline constexpr UINT kHostForwardedWheel = 0x8F16;

// The window procedure of the viewer window class: ViewerWndProcImpl under
// a guard that answers a message whose handling threw with DefWindowProcW,
// then, after every message but WM_NCDESTROY, the panel's pending repaint
// and the history step of a finished edit.
LRESULT CALLBACK ViewerWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// The dispatcher: the export gate, presses (the control hub follows them),
// the private and host ids, timers and pointer messages, WM_COMMAND, the
// window-management messages, WM_PAINT and WM_SIZE; everything else goes to
// DefWindowProcW.
LRESULT ViewerWndProcImpl(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Fills (0, 0) to width x height with the background of the viewer's empty
// areas, RGB(32, 32, 32); nothing for an empty size.
void fill_pane_background(HDC dc, LONG width, LONG height);

// False when `in` is empty (left >= right or top >= bottom); else `out` is
// `in` grown by one pixel on every side.
bool grow_rect_by_one(const RECT& in, RECT& out);

}  // namespace tarnwick::dopus
