// The control session of a viewer window: everything about the control
// requests it takes (from its own control pipe, or routed to it through the
// process-wide control hub): the server, the control jobs, the calls waiting
// for the window to become idle, the look being encoded, the activity ring and
// log, and the running script. The window's state owns it through a unique
// pointer, empty until the window first needs control; only the window's UI
// thread touches it. The server's threads reach the window by posting; the
// only shared objects are the reference-counted calls, ring and script.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tarnwick/platform/activity_ring.h"
#include "tarnwick/platform/control_channel.h"
#include "tarnwick/script/answer_memory.h"
#include "tarnwick/script/look_requests.h"
#include "tarnwick/script/templates.h"
#include "tarnwick/viewer/activity.h"
#include "tarnwick/viewer/window.h"
#include "viewer_window/state/activity_writer.h"
#include "viewer_window/state/node_key_lines.h"

namespace tarnwick::dopus {

using platform::ActivityRing;
using platform::ControlCall;
using platform::ControlServer;

// The running script (viewer_window/verbs/script_runs.h).
struct ScriptRun;

// One control job of the window.
struct ControlJob {
    uint64_t id = 0;
    std::string name;
    // 0 running; 1 ended well, 2 failed, 3 cancelled.
    int32_t state = 0;
    std::string message;
    // The code given to waiting calls when the job ends other than 1 or 3.
    int32_t code = 9;
    std::vector<std::shared_ptr<ControlCall>> waiters;
};

// A finished look kept for later picks, tagged with the caller that asked
// for it (at most 32 a window; a minute past its last use once that caller
// has gone).
using script::KeptLook;

// The per-caller records.
struct CallerWaits {
    uint64_t caller = 0;
    std::vector<std::pair<std::string, uint64_t>> values;
    std::vector<std::pair<std::string, std::string>> texts;
    // The node rows of the changed baseline (its setup pairs are `texts`).
    HeldNodeRows node_rows;
};

// What a placed object's line in a list of objects is spelled from, as the
// object holds it (its own name raw).
struct ObjectLineSource {
    uint32_t id = 0;
    uint32_t parent = 0;  // the parent's id, 0 for none
    bool hidden = false;
    std::string_view kind;
    std::string name;
};

// A large read answer's body handed to the server under a tag, and what
// its bytes were made from: while a read would make the same bytes, it
// takes that body back from the pool instead of copying them again, and
// the digest the caller's answer memory keeps of them is known.
struct KeptAnswerBody {
    uint64_t tag = 0;  // 0: none handed over
    // The text's generation and the bytes that stand before it.
    uint64_t made_from = 0;
    std::string head;
    uint64_t digest = 0;
    bool digested = false;
};

// The look whose picture is being made: its cancel flag (set when its
// caller goes or its job is cancelled), its control job, the record kept
// when the picture arrives, whether it asked for PNG, and what the dispatch
// measured for the call.
struct LookRequest {
    std::shared_ptr<std::atomic<bool>> cancel;
    uint64_t job = 0;
    KeptLook record;
    bool png = false;
    uint32_t elapsed_us = 0;
    uint64_t call_number = 0;
};

// An edit's answer kept until the composition its batch started is
// adopted, so that the revision it carries is the one its edit produced.
struct HeldEditAnswer {
    std::shared_ptr<ControlCall> call;
    platform::ControlAnswer answer;
    std::chrono::steady_clock::time_point start;
};

struct ControlSession {
    ControlServer server;
    uint64_t next_job = 1;
    uint64_t next_activity = 1;
    std::vector<ControlJob> jobs;
    std::vector<KeptLook> kept_looks;
    uint64_t next_look = 1;
    std::vector<CallerWaits> caller_waits;
    // Per client, the digests of its latest get and list answers.
    std::vector<script::AnswerMemory> answer_memories;
    std::shared_ptr<ControlCall> look_call;
    LookRequest look_request;
    std::shared_ptr<ActivityRing> ring;
    // Set once a status call was noted; cleared by every other call.
    uint8_t status_noted = 0;
    ActivityWriter activity;
    ActivityLog log;  // the session log file of the ring
    uint64_t next_call = 1;
    void* spare = nullptr;
    std::deque<std::shared_ptr<ControlCall>> queue;
    std::vector<HeldEditAnswer> held_answers;
    // The known templates, sorted by name when read; a save goes last.
    std::vector<script::ScriptTemplate> templates;
    // The batch being checked: each run line's text and what it became.
    std::vector<std::pair<std::string, std::string>> batch_template_runs;
    std::shared_ptr<ScriptRun> script;
    // The folder of the script whose statement the edit batch now checks;
    // empty outside a script run. Relative paths of its lines start there.
    std::wstring batch_script_folder;
    // Script checks started and not yet taken back by the window; shared
    // with the check jobs, which take themselves off when they cannot post.
    std::shared_ptr<std::atomic<uint32_t>> checks_in_flight = std::make_shared<std::atomic<uint32_t>>(0);
    // The node lines of the latest full get, for the next one.
    NodeKeyLines node_key_lines;
    // The text of the latest list of objects, kept so that its memory
    // serves the next one, and, while it lists placed objects, what each
    // object's line was spelled from: while all of that holds, the text
    // stands as it is.
    std::string objects_text;
    std::vector<ObjectLineSource> objects_sources;
    bool objects_text_held = false;
    // Counts the times the text was spelled; and its line count.
    uint64_t objects_text_generation = 0;
    size_t objects_text_lines = 0;
    // The bodies of large answers, back from the server once written out.
    std::shared_ptr<platform::ControlBodyPool> body_pool = std::make_shared<platform::ControlBodyPool>();
    // The latest bodies of a full get and of a list of objects in the pool.
    uint64_t next_body_tag = 1;
    KeptAnswerBody full_get_body;
    KeptAnswerBody objects_body;

    ControlSession() = default;
    ControlSession(const ControlSession&) = delete;
    ControlSession& operator=(const ControlSession&) = delete;
    // Members go in reverse order; the server stops last.
    ~ControlSession();
};

// A fresh session: idle server, counters at 1, empty lists; null only when
// memory ran out.
std::unique_ptr<ControlSession> make_control_session();

// At most this many jobs are kept while ended ones can be dropped.
inline constexpr size_t kControlJobLimit = 64;
// Appends a running job with the next id (ended jobs go first, oldest first,
// while 64 or more are held; a running job is never dropped).
ControlJob& add_control_job(ControlSession& session, std::string name);
// The job with `id`, or null.
ControlJob* find_control_job(ControlSession& session, uint64_t id);
// The answer a job's waiters get: "job <id> <name>: <message>" with code 0
// (state 1), 7 (state 3) or the job's code, the job's id and `revision`.
platform::ControlAnswer control_job_outcome(const ControlJob& job, uint64_t revision);
// Sets the job's state and message and answers each waiting call, in the
// order they came, with control_job_outcome; the waiters are released.
void set_control_job_state(ControlJob& job, int32_t state, std::string message, uint64_t revision = 0);

// Endpoint names are plain: at most this many characters of A-Z, a-z, 0-9,
// '-', '_' and '.', not starting with '.'.
inline constexpr size_t kEndpointNameLimit = 64;
bool is_plain_endpoint_name(std::wstring_view endpoint);

// What serving needs of the window.
struct ControlSessionHooks {
    // The window's call callback (it posts the call to the window).
    platform::ControlHandler on_call;
    // Starts the gallery, motion-library and template reads.
    std::function<void()> start_reads;
    // Opens the activity ring for a pipe name; default ActivityRing::create.
    std::function<std::unique_ptr<ActivityRing>(const std::string& pipe)> open_ring;
};

// Starts serving: makes the session when `control` is empty, answers 0 at
// once when already serving, refuses an endpoint that is not a plain name
// (result 2, logged "control: the endpoint name is not a plain name of at
// most 64 letters, digits, '-', '_' or '.'"), starts the server on
// control_pipe_name(endpoint), and once serving writes the pipe name back,
// opens the ring (warns "control: the activity ring could not be made; the
// activity window will be empty" when it cannot), starts the activity log
// and the reads. True exactly when the result is 0.
bool start_control_session(std::unique_ptr<ControlSession>& control, StartControlRequest& request,
                           const ControlSessionHooks& hooks);

// On a call routed through the hub when the window has no session: makes one
// sharing the hub's ring (`hub_ring`, read atomically) and starts the reads.
// Nothing when the session exists. False when no session could be made.
bool open_control_session(std::unique_ptr<ControlSession>& control, const std::shared_ptr<ActivityRing>& hub_ring,
                          const std::function<void()>& start_reads);

// The queue step of a control call message: a job call (type 4) runs at once,
// any other is appended; then, while `may_run` says the window is ready, no
// composition is pending and the window is not busy, the front call is taken
// and run; finally, when a script is set, `step_script` runs. `call` may be
// null (a bare nudge).
void run_control_queue(ControlSession& session, std::shared_ptr<ControlCall> call,
                       const std::function<bool()>& may_run,
                       const std::function<void(const std::shared_ptr<ControlCall>&)>& perform,
                       const std::function<void()>& step_script);

// A caller went: cancels its look, drops its per-caller records, lets its
// kept looks linger (script::kKeptLookLingerMs) and, when `started_by` says the running script is the caller's, ends
// the script through `end_script` ("caller-gone", code 7), drops it and calls
// `nudge` (which posts the bare control call message so the queue runs on).
void control_caller_gone(ControlSession& session, uint64_t caller,
                         const std::function<bool(const ScriptRun& script, uint64_t caller)>& started_by,
                         const std::function<void(std::string_view answer, int32_t code)>& end_script,
                         const std::function<void()>& nudge);

// Pushes to the ring with every other viewer window of the process: the ring
// admits one writer at a time. 0 when `ring` is null or not the writer.
uint64_t push_activity_serialised(ActivityRing* ring, const platform::ActivityEntry& entry);

}  // namespace tarnwick::dopus
