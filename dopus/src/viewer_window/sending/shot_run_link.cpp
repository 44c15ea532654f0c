#include "viewer_window/sending/shot_run_link.h"

#include <mutex>

#include "viewer_window/jobs/hand_back.h"
#include "viewer_window/jobs/job_start.h"
#include "viewer_window/jobs/messages.h"
#include "viewer_window/runs/queued_runs.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

std::mutex g_lock;
std::vector<ShotRunStart> g_started;

}  // namespace

bool start_shot_run(ViewerState& s, HWND window) {
    if (s.shot_run_active) return false;
    // A window that does not serve the control channel hands the whole
    // template to the runner instead of producing it in place.
    if (!(s.control && s.control->server.serving())) return queue_shot_run(s, window);
    ShotRunStart start;
    start.window = window;
    start.template_index = s.shots_card.selected;
    start.caption = s.shots_card.caption;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        g_started.push_back(std::move(start));
    }
    s.shot_run_active = true;
    return true;
}

std::vector<ShotRunStart> shot_runs_started() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_started;
}

void forget_shot_runs_started() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_started.clear();
}

void post_shot_run_result(HWND window, std::unique_ptr<RunWriteResult> result) {
    if (!result) return;
    static const bool registered = [] {
        set_payload_freer(VWM_SHOT_RUN, [](WPARAM, LPARAM p) { delete reinterpret_cast<RunWriteResult*>(p); });
        return true;
    }();
    (void)registered;
    const RecordRetry retry = shot_run_retry(uint8_t(result->kind));
    post_record(window, VWM_SHOT_RUN, std::move(result), retry);
}

std::function<void(std::unique_ptr<RunWriteResult>)> shot_run_result_poster(HWND window) {
    return [window](std::unique_ptr<RunWriteResult> result) { post_shot_run_result(window, std::move(result)); };
}

}  // namespace tarnwick::dopus
