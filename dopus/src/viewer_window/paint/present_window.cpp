#include "viewer_window/paint/present_window.h"

#include "tarnwick/base/log.h"
#include "tarnwick/gpu_ui/presenter.h"
#include "tarnwick/viewer/window_classes.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

// The GPU panel surface's procedure does what the present window needs:
// no painting of its own, hit tests passed through.
WNDPROC present_window_procedure() { return &gpu_ui::surface_window_proc; }

HWND ensure_present_window(PaneFrameState& frame, HWND window, int32_t width, int32_t height) {
    HWND& present = frame.present_window;
    if (present && !IsWindow(present)) present = nullptr;
    if (!present) {
        ensure_present_class();
        present = CreateWindowExW(WS_EX_NOPARENTNOTIFY, kPresentClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width,
                                  height, window, nullptr, own_module_handle(), nullptr);
        if (!present) {
            TW_WARN("viewer: the present window could not be made (GetLastError {})", GetLastError());
            return nullptr;
        }
        return present;
    }
    RECT r{};
    GetClientRect(present, &r);
    if (r.right != width || r.bottom != height)
        SetWindowPos(present, HWND_TOP, 0, 0, width, height, SWP_NOACTIVATE | SWP_NOMOVE);
    return present;
}

}  // namespace tarnwick::dopus
