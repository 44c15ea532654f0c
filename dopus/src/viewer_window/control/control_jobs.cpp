// The job verb and the end of a job: list, wait and cancel over the
// session's registry.
#include <string>

#include "viewer_window/control/control_verbs.h"
#include "viewer_window/control/script_runs.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {
namespace {

using platform::ControlAnswer;
using platform::ControlStatus;

// State 0 is the one running state; the code below treats every other value as ended.
const char* state_word(int32_t state) {
    switch (state) {
    case 0: return "running";
    case 1: return "done";
    case 2: return "failed";
    case 3: return "cancelled";
    default: return "?";
    }
}

ControlAnswer with_job(ControlAnswer answer, uint64_t id) {
    answer.job_id = id;
    return answer;
}

}  // namespace

// Job 0 stands for no job. The registry's record is updated first, then a script is told if the
// state is an end. The script is told even when the registry no longer holds the job.
void update_control_job(ViewerState& s, uint64_t job, int32_t job_state, const std::string& message) {
    if (job == 0 || !s.control) return;
    if (ControlJob* found = find_control_job(*s.control, job))
        set_control_job_state(*found, job_state, message, s.scene_revision);
    // A running script may wait on the job.
    if (job_state != 0) script_job_ended(s, job, job_state, message);
}

// Answers at once, or returns nullopt after adding the call to the job's waiters. Action 2 lists,
// 1 cancels and any other value waits.
std::optional<ControlAnswer> control_job(ViewerState& s, const std::shared_ptr<platform::ControlCall>& call) {
    const platform::ControlRequest& r = call->request;
    if (r.job_action == 2) {
        std::string text;
        if (s.control)
            for (const ControlJob& job : s.control->jobs) {
                // Job 7 named look, still running and without a message, gives the line "7 look
                // running".
                text += std::to_string(job.id) + " " + job.name + " " + state_word(job.state);
                if (!job.message.empty()) text += " " + job.message;
                text += "\n";
            }
        return platform::make_control_answer(ControlStatus::Ok, text.empty() ? "no jobs\n" : text);
    }
    // A session without a registry is answered like an unknown id.
    ControlJob* job = s.control ? find_control_job(*s.control, r.job_id) : nullptr;
    if (!job) return platform::make_control_answer(ControlStatus::Refused, "no job " + std::to_string(r.job_id));
    if (r.job_action == 1) {
        if (job->state != 0)
            return with_job(platform::make_control_answer(ControlStatus::Refused,
                                                          "job " + std::to_string(job->id) + " has ended"),
                            job->id);
        // The work that owns the job ends it when it sees the cancel.
        const LookRequest& look = s.control->look_request;
        // The flag is raised only if a look call is held and its request names this job and
        // carries a flag. The job's own state is not changed here.
        if (s.control->look_call && look.job == job->id && look.cancel) look.cancel->store(true);
        return with_job(platform::make_control_answer(ControlStatus::Ok, "cancelling job " + std::to_string(job->id)),
                        job->id);
    }
    // An ended job is answered from its record, with the present scene revision passed along.
    if (job->state != 0) return control_job_outcome(*job, s.scene_revision);
    job->waiters.push_back(call);
    return std::nullopt;
}

}  // namespace tarnwick::dopus
