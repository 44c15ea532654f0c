#include "viewer_window/jobs/drain.h"

#include "tarnwick/viewer/window_messages.h"

namespace tarnwick::dopus {

size_t drain_record_messages(HWND window, WNDPROC procedure) {
    size_t passed = 0;
    for (const ViewerMessage id : kDrainedRecordMessages) {
        MSG msg;
        // The system hands out a pending quit whatever the filter, but only
        // once the queue holds no posted message that matches it.
        while (PeekMessageW(&msg, window, id, id, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(int(msg.wParam));
                break;
            }
            if (procedure) CallWindowProcW(procedure, msg.hwnd, msg.message, msg.wParam, msg.lParam);
            ++passed;
        }
    }
    return passed;
}

}  // namespace tarnwick::dopus
