/*
 * Answers the timeline and rig calls as if nothing could be read or saved, while control job
 * updates are really carried out on the window's session.
 */
#include "viewer_window/open/scene_hooks.h"

#include "viewer_window/control/control_session.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

bool parse_timeline(ViewerState&, std::string_view) { return false; }

std::string write_timeline(const ViewerState&) { return {}; }

bool parse_and_apply_rig(ViewerState&, std::string_view) { return false; }

void update_control_job(ViewerState& state, uint64_t job, int32_t job_state, const std::string& text) {
    if (job == 0 || !state.control) return;
    // An id the session does not find is passed over silently.
    if (ControlJob* found = find_control_job(*state.control, job)) set_control_job_state(*found, job_state, text);
}

}  // namespace tarnwick::dopus
