#include "tarnwick/viewer/jobs/hand_back.h"

#include <algorithm>

#include "tarnwick/viewer/jobs/records_in_flight.h"

namespace tarnwick::dopus {

PostOutcome post_owned(HWND window, UINT message, void* record, const RecordRetry& retry, uint32_t* tries_used) {
    Poster& poster = current_poster();
    const uint32_t tries = std::max<uint32_t>(retry.tries, 1);
    PostOutcome outcome = PostOutcome::refused;
    uint32_t n = 0;
    // In flight before the first try: the window may take it the moment it
    // is queued.
    if (record && !register_record_in_flight(message, record)) {
        if (tries_used) *tries_used = 0;
        return PostOutcome::refused;
    }
    while (n < tries) {
        ++n;
        outcome = poster.post(window, message, 0, reinterpret_cast<LPARAM>(record));
        if (outcome == PostOutcome::posted || outcome == PostOutcome::window_gone) break;
        if (outcome != PostOutcome::queue_full && !retry.any_failure) break;
        if (!poster.window_exists(window)) {
            outcome = PostOutcome::window_gone;
            break;
        }
        if (tries > 1) poster.pause(retry.pause_ms);
    }
    if (tries_used) *tries_used = n;
    // Not delivered: out of flight again, and the caller's to free. When it
    // is no longer in the table a message forged with its address reached
    // the window first, which took and freed it: the caller must not.
    if (record && outcome != PostOutcome::posted && !withdraw_record_in_flight(message, record))
        outcome = PostOutcome::posted;
    return outcome;
}

PostOutcome post_notice(HWND window, UINT message, WPARAM wparam) {
    return current_poster().post(window, message, wparam, 0);
}

}  // namespace tarnwick::dopus
