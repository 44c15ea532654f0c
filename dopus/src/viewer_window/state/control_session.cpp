#include "viewer_window/state/control_session.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"

namespace tarnwick::dopus {
namespace {

// Windows on several threads may push into one ring (the hub's); the ring
// itself admits a single writer at a time.
std::mutex g_ring_push_lock;

bool plain_endpoint_char(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' ||
           c == L'_' || c == L'.';
}

}  // namespace

ControlSession::~ControlSession() = default;

uint64_t push_activity_serialised(ActivityRing* ring, const platform::ActivityEntry& entry) {
    if (!ring) return 0;
    std::lock_guard<std::mutex> hold(g_ring_push_lock);
    return ring->push(entry);
}

uint64_t ActivityWriter::write(const platform::ActivityEntry& entry) { return push_activity_serialised(ring_.get(), entry); }

std::unique_ptr<ControlSession> make_control_session() {
    try {
        return std::make_unique<ControlSession>();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

ControlJob& add_control_job(ControlSession& session, std::string name) {
    std::vector<ControlJob>& jobs = session.jobs;
    while (jobs.size() >= kControlJobLimit) {
        const auto ended = std::find_if(jobs.begin(), jobs.end(), [](const ControlJob& job) { return job.state != 0; });
        if (ended == jobs.end()) break;
        jobs.erase(ended);
    }
    ControlJob job;
    job.id = session.next_job++;
    job.name = std::move(name);
    jobs.push_back(std::move(job));
    return jobs.back();
}

ControlJob* find_control_job(ControlSession& session, uint64_t id) {
    for (ControlJob& job : session.jobs)
        if (job.id == id) return &job;
    return nullptr;
}

platform::ControlAnswer control_job_outcome(const ControlJob& job, uint64_t revision) {
    const int32_t code = job.state == 1 ? 0 : job.state == 3 ? 7 : job.code;
    const std::string text = "job " + std::to_string(job.id) + " " + job.name + ": " + job.message;
    platform::ControlAnswer answer = platform::make_control_answer(static_cast<platform::ControlStatus>(code), text);
    answer.job_id = job.id;
    answer.token = revision;
    return answer;
}

void set_control_job_state(ControlJob& job, int32_t state, std::string message, uint64_t revision) {
    job.state = state;
    job.message = std::move(message);
    const platform::ControlAnswer answer = control_job_outcome(job, revision);
    std::vector<std::shared_ptr<ControlCall>> waiters = std::move(job.waiters);
    job.waiters.clear();
    for (const std::shared_ptr<ControlCall>& call : waiters)
        if (call) call->answer(answer);
}

bool is_plain_endpoint_name(std::wstring_view endpoint) {
    if (endpoint.size() > kEndpointNameLimit) return false;
    if (!endpoint.empty() && endpoint.front() == L'.') return false;
    return std::all_of(endpoint.begin(), endpoint.end(), plain_endpoint_char);
}

bool start_control_session(std::unique_ptr<ControlSession>& control, StartControlRequest& request,
                           const ControlSessionHooks& hooks) {
    if (!control) control = make_control_session();
    if (!control) {
        request.result = 2;
        return false;
    }
    ControlSession& session = *control;
    if (session.server.serving()) {
        request.result = 0;
        return true;
    }
    const std::wstring_view endpoint = request.endpoint ? std::wstring_view(request.endpoint) : std::wstring_view();
    // The name becomes part of a pipe's and a section's name: a separator or
    // an endless name would reach other objects or overflow the reply buffer.
    if (!is_plain_endpoint_name(endpoint)) {
        TW_WARN("control: the endpoint name is not a plain name of at most 64 letters, digits, '-', '_' or '.'");
        request.result = 2;
        return false;
    }
    const std::string pipe = platform::control_pipe_name(tarnwick::narrow(endpoint));
    const int started = session.server.start(pipe, hooks.on_call);
    request.result = started == 0 ? 0 : started == 1 ? 1 : 2;
    if (request.result != 0) return false;

    const std::wstring wide = tarnwick::widen(pipe);
    const size_t room = std::size(request.pipe_name) - 1;
    const size_t n = std::min(wide.size(), room);
    std::copy_n(wide.data(), n, request.pipe_name);
    request.pipe_name[n] = L'\0';

    std::unique_ptr<ActivityRing> ring = hooks.open_ring ? hooks.open_ring(pipe) : ActivityRing::create(pipe);
    if (ring) {
        session.ring = std::shared_ptr<ActivityRing>(std::move(ring));
        session.activity.start(session.ring);
        session.log.start(session.ring);
    } else {
        TW_WARN("control: the activity ring could not be made; the activity window will be empty");
    }
    if (hooks.start_reads) hooks.start_reads();
    return true;
}

bool open_control_session(std::unique_ptr<ControlSession>& control, const std::shared_ptr<ActivityRing>& hub_ring,
                          const std::function<void()>& start_reads) {
    if (control) return true;
    control = make_control_session();
    if (!control) return false;
    control->ring = std::atomic_load(&hub_ring);
    if (start_reads) start_reads();
    return true;
}

void run_control_queue(ControlSession& session, std::shared_ptr<ControlCall> call,
                       const std::function<bool()>& may_run,
                       const std::function<void(const std::shared_ptr<ControlCall>&)>& perform,
                       const std::function<void()>& step_script) {
    if (call) {
        if (call->request.kind == platform::ControlRequestKind::Job) perform(call);
        else session.queue.push_back(std::move(call));
    }
    while (!session.queue.empty() && may_run()) {
        const std::shared_ptr<ControlCall> front = std::move(session.queue.front());
        session.queue.pop_front();
        perform(front);
    }
    if (session.script && step_script) step_script();
}

void control_caller_gone(ControlSession& session, uint64_t caller,
                         const std::function<bool(const ScriptRun& script, uint64_t caller)>& started_by,
                         const std::function<void(std::string_view answer, int32_t code)>& end_script,
                         const std::function<void()>& nudge) {
    if (session.look_call && session.look_call->request.connection == caller && session.look_request.cancel)
        session.look_request.cancel->store(true);
    std::erase_if(session.caller_waits, [caller](const CallerWaits& w) { return w.caller == caller; });
    // The caller's looks are the client's: it may name them again from a new
    // connection for a while.
    script::let_caller_looks_linger(session.kept_looks, caller, GetTickCount64());
    if (session.script && started_by && started_by(*session.script, caller)) {
        if (end_script) end_script("caller-gone", 7);
        session.script.reset();
        if (nudge) nudge();
    }
}

}  // namespace tarnwick::dopus
