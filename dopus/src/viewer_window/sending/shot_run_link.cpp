/*
 * Turns a finished run result into a window message whose LPARAM owns the record.
 */
#include "viewer_window/sending/shot_run_link.h"

#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/jobs/job_start.h"
#include "viewer_window/state/payload_drain.h"

namespace tarnwick::dopus {

void post_shot_run_result(HWND window, std::unique_ptr<RunWriteResult> result) {
    if (!result) return;
    // Runs once per process, before the first post, so the freer deletes the payload as its real
    // type.
    static const bool registered = [] {
        set_payload_freer(VWM_SHOT_RUN, [](WPARAM, LPARAM p) { delete reinterpret_cast<RunWriteResult*>(p); });
        return true;
    }();
    (void)registered;
    // Read before the move below, which leaves `result` null.
    const RecordRetry retry = shot_run_retry(uint8_t(result->kind));
    post_record(window, VWM_SHOT_RUN, std::move(result), retry);
}

std::function<void(std::unique_ptr<RunWriteResult>)> shot_run_result_poster(HWND window) {
    return [window](std::unique_ptr<RunWriteResult> result) { post_shot_run_result(window, std::move(result)); };
}

}  // namespace tarnwick::dopus
