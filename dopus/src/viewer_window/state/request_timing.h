// The timing of one pane render request, as the window keeps it for its
// newest request and as an orbit press copies it into its grab probe.
#pragma once

#include <cstdint>

namespace tarnwick::dopus {

// What a render could yield to (RequestTiming::cancel_mode): nothing, or a
// newer request of the pane (a moving view's frame is stopped for the next
// one). The number is in the grab probe's record.
namespace cancel_modes {
enum : int32_t {
    kNone = 0,
    kNewerRequest = 1,
};
}  // namespace cancel_modes

// The timing of the pane's newest request (64 bytes): stamped when the
// request is made, filled when its frame comes back. An orbit press copies
// it into its grab probe.
struct RequestTiming {
    double paint_time = 0;   // seconds: the paint that made the request
    double cancel_time = 0;  // seconds: the render's stop check decided to stop it (0: never)
    double return_time = 0;  // seconds: the render returned (0: not yet)
    double render_ms = 0;    // the render's own time
    int32_t cancel_mode = cancel_modes::kNone;  // what the render could yield to
    int32_t samples = 0;
    int32_t queue_word = 0;  // what the stop check saw when it decided (kStop* of pane.h)
    // The transport's times in that render, ms: noticing the stop, telling
    // the helper to stop, draining an abandoned reply, waiting for the
    // transport's slot, waiting for the render service's lock.
    int32_t noticing_ms = 0, stopping_ms = 0, draining_ms = 0, transport_gate_ms = 0, service_gate_ms = 0;
};
static_assert(sizeof(RequestTiming) == 64);

// The name of a request's cancel mode as the grab report writes it.
inline const char* cancel_mode_name(int32_t mode) {
    return mode == cancel_modes::kNewerRequest ? "a newer view" : "none";
}

// Milliseconds from one stamp (seconds) to a later one; -1 when either was
// never taken (0 or negative).
inline float elapsed_ms(double earlier, double later) {
    if (!(earlier > 0) || !(later > 0)) return -1;
    return float((later - earlier) * 1000.0);
}

}  // namespace tarnwick::dopus
