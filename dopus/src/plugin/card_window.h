// What the plug-in's card windows (about, configure) share: their placement
// and the messages every such window answers alike (size, paint, erase,
// pointer, wheel, Escape and close). Each window keeps its own card and acts
// on the ids its card reports.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>

#include "tarnwick/ui/widget.h"
#include "tarnwick/viewer/offscreen_dc.h"

namespace tarnwick::dopus {

// The client width of a card window; the card is 600 px of it.
inline constexpr int32_t kCardWindowWidth = 636;
inline constexpr DWORD kCardWindowStyle = WS_POPUPWINDOW | WS_DLGFRAME;
inline constexpr DWORD kCardWindowExStyle = WS_EX_LEFT;

// The outer rectangle of a card window whose card needs `needed_height`: at
// most 86 % of the height of the work area of the monitor holding `parent`,
// centred on that work area.
RECT host_window_rect(HWND parent, int32_t needed_height, DWORD style, DWORD ex_style);

// Registers a card window class in this library: arrow cursor, no
// background brush. Once per process and class; the caller makes it so.
void register_card_window_class(const wchar_t* name, WNDPROC procedure);

struct CardWindowParts {
    tarnwick::ui::WidgetRoot* root = nullptr;
    OffscreenDC* back = nullptr;
    bool* tracking_leave = nullptr;
    // Lays the card out in the client area.
    std::function<void(int32_t width, int32_t height)> layout;
    // A click on a widget with an id; may destroy the window.
    std::function<void(int32_t id)> act_on;
};

// Answers one of the shared messages (Escape and WM_CLOSE destroy the
// window), and any other through DefWindowProc; nothing thrown leaves it.
LRESULT card_window_answer(HWND window, const CardWindowParts& parts, UINT message, WPARAM wparam,
                           LPARAM lparam) noexcept;

}  // namespace tarnwick::dopus
