// The job verb and the end of a job: list, wait and cancel over the
// session's registry.
#include <string>

#include "tarnwick/script/script_errors.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_window/capture/export_requests.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/state/small_texts.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/verbs/control_verbs.h"
#include "viewer_window/verbs/script_runs.h"

namespace tarnwick::dopus {
namespace {

using platform::ControlAnswer;
using platform::ControlStatus;

ControlAnswer with_job(ControlAnswer answer, uint64_t id) {
    answer.job_id = id;
    return answer;
}

// Stops the work that runs job `id`: a look being made, the export job (a
// still, screenshot, recording, sheet or file), a fit or re-bind of the rig or the
// running script. A refusal when the work cannot be stopped (an export
// writing its file); none when the stop was asked or the work is another's,
// which ends its job when it notices.
std::optional<ControlAnswer> cancel_job_work(ViewerState& s, uint64_t id) {
    ControlSession& session = *s.control;
    const LookRequest& look = session.look_request;
    if (session.look_call && look.job == id && look.cancel) look.cancel->store(true);

    ExportJob& export_job = s.captures.export_job;
    if (export_job.id == id) {
        if (export_job.phase == 3)
            return platform::make_control_answer(ControlStatus::Refused,
                                                 "job " + std::to_string(id) + " is writing its file and ends on its own");
        if (export_job.phase == 2) {
            // The render in flight stops; its empty product ends the job,
            // which then reads as cancelled.
            export_job.cancel_asked = true;
            if (s.capture_job.state) s.capture_job.state->cancel.store(true, std::memory_order_release);
        } else {
            finish_export_job(s, "", true);
        }
        return std::nullopt;
    }

    if (s.rig.bind_control_job == id) {
        s.rig.bind_control_job = 0;
        cancel_rig_job(s);
        update_control_job(s, id, 3, "cancelled");
        return std::nullopt;
    }

    if (s.rig.fit_control_job == id) {
        // Taken off first, so that the stopped fit does not end the job as
        // failed.
        s.rig.fit_control_job = 0;
        cancel_rig_job(s);
        update_control_job(s, id, 3, "cancelled");
        return std::nullopt;
    }

    if (session.script && session.script->job == id) {
        session.script->fail(0, script::describe_script_error("cancelled"), ControlStatus::Cancelled);
        // The queue and the run move on: the next step finishes the run.
        nudge_control_calls(s.hwnd);
    }
    return std::nullopt;
}

}  // namespace

std::optional<ControlAnswer> control_job(ViewerState& s, const std::shared_ptr<platform::ControlCall>& call) {
    const platform::ControlRequest& r = call->request;
    if (r.job_action == 2) {
        std::string text;
        if (s.control)
            for (const ControlJob& job : s.control->jobs) {
                text += std::to_string(job.id) + " " + job.name + " " + job_state_name(job.state);
                if (!job.message.empty()) text += " " + job.message;
                text += "\n";
            }
        return platform::make_control_answer(ControlStatus::Ok, text.empty() ? "no jobs\n" : text);
    }
    ControlJob* job = s.control ? find_control_job(*s.control, r.job_id) : nullptr;
    if (!job) return platform::make_control_answer(ControlStatus::Refused, "no job " + std::to_string(r.job_id));
    if (r.job_action == 1) {
        if (job->state != 0)
            return with_job(platform::make_control_answer(ControlStatus::Refused,
                                                          "job " + std::to_string(job->id) + " has ended"),
                            job->id);
        const uint64_t id = job->id;
        if (std::optional<ControlAnswer> refused = cancel_job_work(s, id)) return with_job(std::move(*refused), id);
        return with_job(platform::make_control_answer(ControlStatus::Ok, "cancelling job " + std::to_string(id)), id);
    }
    if (job->state != 0) return control_job_outcome(*job, s.scene_revision);
    job->waiters.push_back(call);
    return std::nullopt;
}

}  // namespace tarnwick::dopus
