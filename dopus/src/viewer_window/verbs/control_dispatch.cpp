// The step around every control call: its number, the verb by the call's
// kind, the one answer, and the activity entries in the order they were
// made.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tarnwick/script/answer_memory.h"
#include "tarnwick/script/answer_names.h"
#include "tarnwick/script/batch_phrases.h"
#include "tarnwick/script/script.h"
#include "tarnwick/script/script_errors.h"
#include "tarnwick/script/script_text.h"
#include "tarnwick/script/sentences.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "viewer_records/anim/activity_records.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/state/object_list.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/verbs/control_edit.h"
#include "viewer_window/verbs/control_files.h"
#include "viewer_window/verbs/control_nodes.h"
#include "viewer_window/verbs/control_templates.h"
#include "viewer_window/verbs/control_verbs.h"
#include "viewer_window/verbs/script_runs.h"

namespace tarnwick::dopus {
namespace {

using script::KeyValue;
using platform::ActivityEntry;
using platform::ControlAnswer;
using platform::ControlRequestKind;
using platform::ControlStatus;

// At most this many bytes of a client's command text reach an entry.
constexpr size_t kEntryCommandBytes = 1024;

uint32_t micros_since(ControlClock::time_point start) { return activity_duration_us(ControlClock::now() - start); }

std::string body_text(const ControlAnswer& answer) {
    if (answer.body_kind == 2 || answer.body_kind == 3) return {};
    return std::string(answer.body.begin(), answer.body.end());
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

void add_entry(std::vector<ActivityEntry>& entries, uint32_t kind, std::string phrase, std::string command,
               uint64_t job = 0) {
    ActivityEntry e;
    e.kind = kind;
    e.phrase = std::move(phrase);
    e.detail = script::entry_command_text(command, kEntryCommandBytes);
    e.job = job;
    entries.push_back(std::move(e));
}

// The one entry of a text that runs as a script, made when the call is
// taken (the run itself adds an entry only when it fails): a template call
// is told by its run line, any other script by its count of lines.
std::string script_start_phrase(ViewerState& s, const std::string& text) {
    if (!script::is_script(text)) {
        give_script_ids(s.content_kind, s.objects, s.composition);
        const std::vector<script::PhraseLine> run =
            script::phrase_batch(first_line(text), true, {}, {}, control_nodes(s), {}, {});
        if (!run.empty()) return run.front().phrase;
    }
    return script::step_sentence("script", std::to_string(script::split_lines(text).size()));
}

}  // namespace

void answer_control_call(const ViewerState& s, platform::ControlCall& call, ControlAnswer answer) {
    answer.token = s.scene_revision;
    call.answer(std::move(answer));
}

void answer_control_call(const ViewerState& s, platform::ControlCall& call, ControlAnswer answer,
                         ControlClock::time_point start) {
    answer.aux2 = micros_since(start);
    answer_control_call(s, call, std::move(answer));
}

void answer_held_edits(ViewerState& s) {
    if (!s.control || s.control->held_answers.empty() || composition_in_flight(s)) return;
    for (HeldEditAnswer& held : std::exchange(s.control->held_answers, {}))
        if (held.call) answer_control_call(s, *held.call, std::move(held.answer), held.start);
}

ControlAnswer note_answer_change(ViewerState& s, const platform::ControlRequest& r, ControlAnswer answer) {
    if (!s.control || answer.status != uint32_t(ControlStatus::Ok) || answer.body_kind == 2 ||
        answer.body_kind == 3 || r.text == "changed")
        return answer;
    ControlSession& session = *s.control;
    script::AnswerMemory& memory = script::client_answers(session.answer_memories, r.connection);
    const std::string_view text(reinterpret_cast<const char*>(answer.body.data()), answer.body.size());
    // A body kept under its tag has the digest it had when first digested.
    KeptAnswerBody* kept = nullptr;
    for (KeptAnswerBody* k : {&session.full_get_body, &session.objects_body})
        if (answer.body_tag != 0 && k->tag == answer.body_tag) kept = k;
    if (kept && !kept->digested) {
        kept->digest = script::answer_digest(text);
        kept->digested = true;
    }
    const uint64_t digest = kept ? kept->digest : script::answer_digest(text);
    const bool same = script::remember_answer_digest(memory, script::answer_key(r.mode, r.text), digest);
    if (same && r.mode == platform::control_get_forms::kUnchangedWhenSame) {
        static constexpr char kUnchanged[] = "unchanged\n";
        answer.body.insert(answer.body.end(), kUnchanged, kUnchanged + sizeof kUnchanged - 1);
        // No longer the tagged bytes.
        answer.body_tag = 0;
    }
    return answer;
}

void perform_control_call(ViewerState& s, HWND window, const std::shared_ptr<platform::ControlCall>& call) {
    if (!call || !s.control) return;
    const ControlClock::time_point start = ControlClock::now();
    // A caller that hung up while its call waited gets nothing, not even a
    // call number.
    if (call->state() == platform::ControlCall::Abandoned) return;
    ControlSession& session = *s.control;
    const uint64_t number = session.next_call++;
    const platform::ControlRequest& r = call->request;
    if (r.kind != ControlRequestKind::Status) session.status_noted = 0;
    std::optional<ControlAnswer> answer;
    std::vector<ActivityEntry> entries;
    switch (r.kind) {
    case ControlRequestKind::Get: {
        std::optional<uint64_t> known;
        ControlAnswer read = control_get(s, window, r, &known);
        const size_t spelled = read.body.size();
        answer = note_answer_change(s, r, std::move(read));
        if (answer->status == uint32_t(ControlStatus::Ok)) {
            // The lines the read did not count (all of them, or what was
            // added after it) are counted in the body itself.
            const bool text = answer->body_kind != 2 && answer->body_kind != 3;
            const auto& body = answer->body;
            const size_t from = known && spelled <= body.size() ? spelled : 0;
            const uint64_t lines =
                !text ? 0 : (from ? *known : 0) + uint64_t(std::count(body.begin() + ptrdiff_t(from), body.end(), '\n'));
            add_entry(entries, script::activity_read, script::read_sentence(script::answer_name(r.text), lines),
                      r.text);
        } else {
            add_entry(entries, script::activity_refused, script::refused_sentence(body_text(*answer)), r.text);
        }
        break;
    }
    case ControlRequestKind::Job: {
        answer = control_job(s, call);
        const char* op = r.job_action == 2 ? "list" : r.job_action == 1 ? "cancel" : "wait";
        std::string command = std::string("job ") + op;
        if (r.job_action != 2) command += " " + std::to_string(r.job_id);
        const std::string outcome = answer ? first_line(body_text(*answer)) : std::string();
        add_entry(entries, script::activity_job, script::job_sentence(op, r.job_id, script::answer_name(outcome)),
                  command, r.job_id);
        break;
    }
    case ControlRequestKind::Status:
        answer = platform::make_control_answer(ControlStatus::Ok, control_status(s, window));
        if (!session.status_noted) {
            add_entry(entries, script::activity_read, script::status_sentence(), "status");
            session.status_noted = 1;
        }
        break;
    case ControlRequestKind::Hello:
        // The body is the client's program file name, as the client sent it.
        add_entry(entries, script::activity_connection, script::connection_sentence(true, script::answer_name(r.text)),
                  "");
        break;
    case ControlRequestKind::CallerGone:
        control_caller_gone(
            session, r.connection,
            [](const ScriptRun& run, uint64_t caller) { return run.caller && run.caller->request.connection == caller; },
            [&s, window](std::string_view code, int32_t status) {
                if (!s.control || !s.control->script) return;
                const std::shared_ptr<ScriptRun> run = s.control->script;
                run->fail(0, script::describe_script_error(code), ControlStatus(status));
                run->caller.reset();
                finish_script_run(s, window, *run);
            },
            [window] { nudge_control_calls(window); });
        add_entry(entries, script::activity_connection,
                  script::connection_sentence(false, script::answer_name(r.text)), "");
        break;
    case ControlRequestKind::Look: {
        answer = control_look(s, window, call);
        // The request as the client sent it: its size and the camera it named.
        std::string command = "look " + std::to_string(r.width) + "x" + std::to_string(r.height);
        if (r.camera >= 0) command += " camera " + std::to_string(r.camera);
        if (!answer) {
            // The picture is being made: the answer follows from the look job.
            session.look_request.call_number = number;
            add_entry(entries, script::activity_look,
                      script::look_sentence(r.width, r.height, r.camera,
                                             r.camera >= 0 && size_t(r.camera) < s.animation.cameras.size()
                                                 ? script::answer_name(s.animation.cameras[size_t(r.camera)].name)
                                                 : std::string()),
                      command, session.look_request.job);
        } else if (answer->status == uint32_t(ControlStatus::Ok)) {
            add_entry(entries, script::activity_look, first_line(body_text(*answer)), command);
        } else {
            add_entry(entries, script::activity_refused, script::refused_sentence(body_text(*answer)), command);
        }
        break;
    }
    case ControlRequestKind::Pick: {
        std::string described;
        answer = control_pick(s, r, described);
        const std::string command =
            "pick " + std::to_string(r.look_id) + " " + std::to_string(r.x) + " " + std::to_string(r.y);
        if (answer->status == uint32_t(ControlStatus::Ok))
            add_entry(entries, script::activity_read,
                      script::pick_sentence(std::to_string(r.look_id), int32_t(r.x), int32_t(r.y), described), command);
        else
            add_entry(entries, script::activity_refused, script::refused_sentence(body_text(*answer)), command);
        break;
    }
    case ControlRequestKind::Apply: {
        // The verbs that stand in a batch of their own and work on files.
        if ((answer = control_file_verbs(s, window, r.text, r.mode & 1u))) {
            const std::string text = body_text(*answer);
            if (answer->status == uint32_t(ControlStatus::Ok) && (r.mode & 1u))
                add_entry(entries, script::activity_read, script::checked_sentence(1), r.text);
            else if (answer->status == uint32_t(ControlStatus::Ok))
                add_entry(entries, script::activity_applied, "Started " + script::answer_name(first_line(text)) + ".", r.text,
                          answer->job_id);
            else
                add_entry(entries, script::activity_refused, script::refused_sentence(text), r.text);
            break;
        }
        if (script::is_script(r.text) || runs_script_template(s, r.text)) {
            // A script is checked off the window's thread and answered when
            // its run ends.
            auto parsed = std::make_unique<ScriptParsed>();
            parsed->text = r.text;
            parsed->caller = call;
            parsed->check_only = r.mode & 1u;
            answer = check_script_detached(s, window, std::move(parsed));
            if (answer)
                add_entry(entries, script::activity_refused, script::refused_sentence(body_text(*answer)), r.text);
            else if (r.mode & 1u)
                add_entry(entries, script::activity_read, script::checked_sentence(script::split_lines(r.text).size()),
                          r.text);
            else
                add_entry(entries, script::activity_applied, script_start_phrase(s, r.text), r.text);
            break;
        }
        // A template's lines are phrased by its first line alone: saving a
        // template whose body places a node moves nothing.
        const std::string phrased = r.text.rfind("template", 0) == 0 ? first_line(r.text) : r.text;
        // The scene's keys are taken before and after only for a batch whose
        // phrases name values (a key or a node line); a batch of verbs alone,
        // such as a paint stroke, never reads them.
        const script::BatchLines batch = script::read_batch_lines(phrased);
        std::vector<KeyValue> before;
        if (batch.phrases_values) {
            give_script_ids(s.content_kind, s.objects, s.composition);
            before = state_snapshot(s);
        }
        // A control line is phrased with the control's label and values as
        // the cards showed them before the batch.
        std::vector<script::ControlDesc> controls;
        if (phrased.find("set ") != std::string::npos || phrased.find("press ") != std::string::npos)
            controls = control_pages(s);
        answer = control_edit(s, window, r, call.get());
        // A dry run that passed changed nothing: it is a read, counted in
        // the batch's lines, not a change phrased line by line.
        if (answer->status == uint32_t(ControlStatus::Ok) && (r.mode & 1u)) {
            add_entry(entries, script::activity_read, script::checked_sentence(script::split_lines(r.text).size()),
                      r.text);
            break;
        }
        const std::string text = body_text(*answer);
        const bool applied = answer->status == uint32_t(ControlStatus::Ok) && !(r.mode & 1u);
        std::vector<KeyValue> after;
        give_script_ids(s.content_kind, s.objects, s.composition);
        if (batch.phrases_values) after = applied ? state_snapshot(s) : before;
        const std::vector<script::ControlNode> nodes = control_nodes(s);
        for (script::PhraseLine& p :
             script::phrase_batch(batch, phrased, applied, text, before, nodes, after, controls))
            add_entry(entries, p.refused ? script::activity_refused : script::activity_applied, std::move(p.phrase),
                      p.line);
        if (entries.empty()) {
            const std::vector<script::Line> lines = script::split_lines(r.text);
            add_entry(entries, applied ? script::activity_applied : script::activity_refused,
                      applied ? script::applied_sentence(lines.size(),
                                                         lines.empty() ? std::string()
                                                                       : script::answer_name(lines.front().text))
                              : script::refused_sentence(first_line(text)),
                      r.text);
        }
        // A batch that started a composition (an added light, an attached
        // node) is answered once it is adopted: the adoption is part of the
        // edit, and a client that sends its next batch against the answer's
        // revision must not find it stale.
        if (composition_in_flight(s)) {
            session.held_answers.push_back({call, std::move(*answer), start});
            answer.reset();
        }
        break;
    }
    default: break;
    }
    if (answer) answer_control_call(s, *call, std::move(*answer), start);
    const uint32_t duration = micros_since(start);
    if (r.kind == ControlRequestKind::Look && !answer) session.look_request.elapsed_us = duration;
    for (ActivityEntry& e : entries) {
        e.group = number;
        e.duration_us = duration;
        push_activity(s, std::move(e));
    }
}

}  // namespace tarnwick::dopus
