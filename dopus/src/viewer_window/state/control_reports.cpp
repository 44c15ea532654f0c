#include "viewer_window/state/control_reports.h"

#include <atomic>
#include <utility>

#include "tarnwick/platform/control_channel.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {
namespace {

std::atomic<ControlJobEndAction> g_job_end_action{nullptr};

}  // namespace

void push_activity(const ViewerState& s, platform::ActivityEntry entry) {
    if (!s.control || !s.control->ring) return;
    if (entry.revision == 0) entry.revision = s.scene_revision;
    push_activity_serialised(s.control->ring.get(), entry);
}

void set_control_job_end_action(ControlJobEndAction action) { g_job_end_action.store(action); }

void update_control_job(ViewerState& s, uint64_t job, int32_t job_state, const std::string& message) {
    if (job == 0 || !s.control) return;
    if (ControlJob* found = find_control_job(*s.control, job))
        set_control_job_state(*found, job_state, message, s.scene_revision);
    // A running script may wait on the job.
    if (job_state == 0) return;
    if (const ControlJobEndAction action = g_job_end_action.load()) action(s, job, job_state, message);
}

void nudge_control_calls(HWND window) {
    post_shared_owner<platform::ControlCall>(window, VWM_CONTROL_CALL, nullptr);
}

void capture_ended_for_script(const ViewerState& s) {
    if (s.control && s.control->script && s.hwnd) nudge_control_calls(s.hwnd);
}

}  // namespace tarnwick::dopus
