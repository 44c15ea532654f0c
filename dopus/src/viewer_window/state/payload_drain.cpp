#include "viewer_window/state/payload_drain.h"

#include <atomic>

#include "viewer_window/state/window_proc.h"

namespace tarnwick::dopus {

namespace {

constexpr size_t kIds = kLastViewerMessage - kFirstViewerMessage + 1;

std::atomic<PayloadFreer>* freers() {
    static std::atomic<PayloadFreer> table[kIds] = {};
    return table;
}

bool in_range(UINT message) { return message >= kFirstViewerMessage && message <= kLastViewerMessage; }

}  // namespace

void set_payload_freer(UINT message, PayloadFreer freer) {
    if (in_range(message)) freers()[message - kFirstViewerMessage].store(freer);
}

bool free_message_payload(UINT message, WPARAM wparam, LPARAM lparam) {
    if (!in_range(message)) return false;
    const PayloadFreer freer = freers()[message - kFirstViewerMessage].load();
    if (!freer) return false;
    freer(wparam, lparam);
    return true;
}

int drain_payload_messages(HWND window) {
    int taken = 0;
    MSG msg{};
    for (const UINT id : kPayloadDrainOrder) {
        while (PeekMessageW(&msg, window, id, id, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // The filter does not hold back a quit message; it belongs
                // to the thread's loop.
                PostQuitMessage(int(msg.wParam));
                break;
            }
            ++taken;
            ViewerWndProc(msg.hwnd, msg.message, msg.wParam, msg.lParam);
        }
    }
    return taken;
}

}  // namespace tarnwick::dopus
