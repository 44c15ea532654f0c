// The viewer window's procedure: the state's life cycle (made on
// WM_NCCREATE, torn down and drained on WM_NCDESTROY), the pane's CPU paint
// and the loading card's timer. A message that finds no state (before
// creation finished, during the drain after destruction) only frees the
// record it carries.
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

// The window procedure of the viewer window class.
LRESULT CALLBACK ViewerWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace tarnwick::dopus
