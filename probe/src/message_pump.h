// The bench modes' wait on a window of their own: messages are dispatched
// until a condition holds or the time runs out.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>

namespace tarnwick::probe {

// Dispatches this thread's messages until `done` (checked after each
// message and between waits) or the time-out; false on the time-out.
template <typename Done>
bool pump_until(Done done, uint32_t timeout_ms) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            if (done()) return true;
        }
        if (done()) return true;
        if (Clock::now() >= end) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 2, QS_ALLINPUT);
    }
}

}  // namespace tarnwick::probe
