#include "viewer_window/state/payload_drain.h"

#include <atomic>

#include "tarnwick/viewer/jobs/records_in_flight.h"
#include "tarnwick/viewer/window_messages.h"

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
    // Only a record this process put into flight with this id; any other
    // lParam is never read or freed.
    if (take_record_in_flight(message, lparam)) freer(wparam, lparam);
    return true;
}

}  // namespace tarnwick::dopus
