// create_viewer_window and the window's drop acceptance.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>

#include "tarnwick/base/log.h"
#include "tarnwick/viewer/window.h"
#include "tarnwick/viewer/window_classes.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_proc.h"

namespace tarnwick::dopus {

void accept_dropped_files(HWND window, bool in_preview_pane) {
    DragAcceptFiles(window, TRUE);
    const bool registered = GetPropW(window, L"OleDropTargetInterface") != nullptr;
    TW_INFO("viewer: drop target on {} {}", in_preview_pane ? "the preview pane" : "the viewer window",
            registered ? "registered" : "did not register");
}

HWND create_viewer_window(HWND parent, const RECT* rectangle, unsigned flags) {
    if (!parent || !rectangle) return nullptr;
    ensure_viewer_window_class();
    try {
        start_agent_once();
    } catch (...) {
        // Left undone: the next window's creation tries again.
    }
    DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
    if (flags & kViewerFlagBordered) style |= WS_BORDER;
    HWND window = CreateWindowExW(0, kViewerWindowClass, L"", style, rectangle->left, rectangle->top,
                                  rectangle->right - rectangle->left, rectangle->bottom - rectangle->top, parent,
                                  nullptr, own_module_handle(), reinterpret_cast<void*>(uintptr_t(flags)));
    if (!window) return nullptr;
    HDC dc = GetDC(window);
    if (!dc) return window;
    // The background is primed here, so that the first erase fills nothing
    // already filled.
    RECT client{};
    GetClientRect(window, &client);
    LONG width = std::max<LONG>(client.right - client.left, 0);
    LONG height = std::max<LONG>(client.bottom - client.top, 0);
    if (width == 0 || height == 0) width = height = 0;  // nothing is filled
    fill_pane_background(dc, width, height);
    ReleaseDC(window, dc);
    if (ViewerState* state = viewer_state_of(window)) {
        state->background_width = uint32_t(width);
        state->background_height = uint32_t(height);
    }
    return window;
}

}  // namespace tarnwick::dopus
