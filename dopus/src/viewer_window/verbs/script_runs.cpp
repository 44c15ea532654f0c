// twd scripts in a viewer window once checked (control/script_check.h): the
// run installed in the control session and stepped on the UI thread in
// slices of about 4 ms through the edit batch, the names its lines set, the
// jobs it waits for, and its end as one undo step or a full restore.
#include "viewer_window/control/script_card.h"
#include "viewer_window/control/script_files.h"
#include "viewer_window/verbs/control_files.h"
#include "viewer_window/verbs/control_templates.h"
#include "viewer_window/verbs/script_runs.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/scene/drag_snap.h"
#include "tarnwick/scene_state/scene_state_lists.h"
#include "tarnwick/script/grammar.h"
#include "tarnwick/script/line_expansion.h"
#include "tarnwick/script/script_errors.h"
#include "tarnwick/script/script_text.h"
#include "tarnwick/script/sentences.h"
#include "tarnwick/viewer/capture_files.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/capture/capture_values.h"
#include "tarnwick/viewer_records/lists/setup_line_rules.h"
#include "tarnwick/viewer_records/templates/script_records.h"
#include "viewer_window/history/history.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/scene_edits/scene_state_lines.h"
#include "viewer_window/state/control_reports.h"
#include "viewer_window/state/history_stacks.h"
#include "viewer_window/state/object_list.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/script_nodes.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/verbs/control_edit.h"
#include "viewer_window/verbs/control_nodes.h"
#include "viewer_window/verbs/control_verbs.h"
#include "viewer_window/verbs/verb_handlers.h"

namespace tarnwick::dopus {
namespace {

using platform::ControlAnswer;
using platform::ControlStatus;
using script::EditVerb;

// The time is tested between steps only, so one slow statement can overrun the slice.
constexpr auto kSlice = std::chrono::milliseconds(4);

// The two counts travel in the answer's spare fields: aux0 holds the applied lines, aux1 the
// refused ones.
ControlAnswer answer_of(ControlStatus status, const std::string& text, uint32_t applied = 0, uint32_t refused = 0) {
    ControlAnswer a = platform::make_control_answer(status, text);
    a.aux0 = applied;
    a.aux1 = refused;
    return a;
}

// Text without a line break comes back whole, since find then gives npos and substr takes the
// rest.
std::string first_line_of(const std::string& text) { return text.substr(0, text.find('\n')); }

// States as used here: 0 is running, 1 ended well, 2 failed, 3 cancelled. Job 0 stands for no job
// and is passed over.
void end_job(ViewerState& s, uint64_t job, int32_t state, const std::string& message) {
    if (job != 0) update_control_job(s, job, state, message);
}

// The lines that take the capture slot: the lines that write a file (of
// the script verb's forms, only its save writes one).
bool is_capture_line(const std::vector<std::string>& words) {
    const std::optional<EditVerb> verb = words.empty() ? std::nullopt : script::edit_verb_named(words[0]);
    if (!verb || !verb_handler(*verb).writes_file) return false;
    // So "script save x" takes the slot, while "script run x" does not.
    return verb != EditVerb::script || (words.size() > 1 && words[1] == "save");
}

// Reads the digits right after the first `head`: "job 12 script run a" with "job " gives 12. A
// missing head, or no digit after it, gives 0.
uint64_t number_after(std::string_view text, std::string_view head) {
    const size_t at = text.find(head);
    if (at == std::string_view::npos) return 0;
    uint64_t n = 0;
    for (size_t i = at + head.size(); i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        n = n * 10 + uint64_t(text[i] - '0');
    return n;
}

// An id the session no longer knows counts as ended, so a run cannot wait forever on a forgotten
// job.
bool job_running(const ViewerState& s, uint64_t id) {
    const ControlJob* job = s.control ? find_control_job(*s.control, id) : nullptr;
    return job && job->state == 0;
}

// Setting a name again replaces its kind and value, so the list holds a name once at most and the
// lookups can stop at the first match.
void set_name(ScriptRun& run, const std::string& name, uint8_t kind, std::string value) {
    for (ScriptName& n : run.names)
        if (n.name == name) {
            n.kind = kind;
            n.value = std::move(value);
            return;
        }
    run.names.push_back({name, kind, std::move(value)});
}

// The point `anchor` names on a node's world box: its extent for "size",
// the node's own origin in the world for "pivot" (`pivot`), else a box
// anchor, whose top, bottom, front and back follow the model's up axis.
bool point_of_box(const Bounds& b, bool z_up, const Vec3& pivot, std::string_view anchor, script::Vec3& out) {
    if (anchor == "size") {
        out = {b.max_x - b.min_x, b.max_y - b.min_y, b.max_z - b.min_z};
        return true;
    }
    if (anchor == "pivot") {
        out = {pivot.x, pivot.y, pivot.z};
        return true;
    }
    // An empty anchor means the centre of the box; an unknown one gives false and leaves `out` as
    // it was.
    const std::optional<BoxAnchor> named =
        anchor.empty() ? std::optional<BoxAnchor>(Anchor_Centre) : parse_box_anchor(anchor);
    if (!named) return false;
    const Vec3 p = anchor_point(b, *named, z_up);
    out = {p.x, p.y, p.z};
    return true;
}

// The opening open applied, or the job it started ended well: the run
// begins from here.
void take_restore_point(ViewerState& s, ScriptRun& run) {
    // The running flag is lowered just for the commit, as at the run's end, and then put back. The
    // baseline after the commit becomes the state a later failure returns to, so a failed run
    // leaves the opened scene, not the one before the open.
    const uint8_t holding = s.script_running;
    s.script_running = 0;
    commit_history_step(s);
    s.script_running = holding;
    s.script_undo_step = s.baseline;
    // An opened scene file brings its own settings, so the reset to defaults is for other files
    // only. step_script_run carries it out before the next step.
    run.reset_before_next = !run.opened_scene_file;
}

// The scene keys back to their defaults before the run's first edit after
// its opening open; the camera and floor keys too, unless the opened file
// brings its own view.
void reset_scene_state(ViewerState& s) {
    apply_scene_state_lines(s, nullptr, reset_setup_lines(s.scene.own_view));
}

// One statement applied through the edit batch.
void apply_statement(ViewerState& s, HWND window, ScriptRun& run, const script::ScriptStep& step,
                     const std::string& text, bool opening) {
    // The ids present before the edit are kept so that a new node can be found by difference if
    // the answer does not name it. Ids are given first, so that nodes already there are not taken
    // for new ones.
    std::vector<uint32_t> before;
    if (!step.name.empty()) {
        give_script_ids(s.content_kind, s.objects, s.composition);
        for (const script::ControlNode& n : control_nodes(s)) before.push_back(n.id);
    }
    platform::ControlRequest request;
    request.kind = platform::ControlRequestKind::Apply;
    request.connection = run.caller ? run.caller->request.connection : 0;
    request.text = text;
    if (opening) {
        // Both marks say that the run itself is replacing the scene: end_replaced_script leaves
        // the run alone while either is set. The all-ones id stands in until the real job is
        // known.
        run.opening_job = ~uint64_t(0);
        s.script_step_open = true;
    }
    // The run's own batches are not refused as busy.
    std::shared_ptr<ScriptRun> held = std::move(s.control->script);
    // The folder is lent to the batch for this one call and cleared straight after, so that later
    // batches from elsewhere do not inherit it.
    s.control->batch_script_folder = run.script_folder;
    const ControlAnswer a = control_edit(s, window, request);
    s.control->batch_script_folder.clear();
    // The run goes back into the session before any return below, since the stepping and the job
    // ends find it there.
    s.control->script = std::move(held);
    if (opening) {
        run.opening_job = 0;
        s.script_step_open = false;
    }
    const std::string body(a.body.begin(), a.body.end());
    if (a.status != uint32_t(ControlStatus::Ok)) return run.fail(step.line, strip_line_prefix(body));
    // An Ok answer can still hold a refused line, recognised by "line " at the start of the text
    // or of a later line. Its own prefix is stripped, because fail puts the script's line number
    // in front.
    if (body.rfind("line ", 0) == 0 || body.find("\nline ") != std::string::npos) {
        const size_t at = body.rfind("line ", 0) == 0 ? 0 : body.find("\nline ") + 1;
        return run.fail(step.line, script::describe_script_error(
                                       "missed", strip_line_prefix(body.substr(at))));
    }
    // A statement counts as at least one applied line even when the answer reports 0. The count is
    // thus above 0 after the first success, which is what makes a later open a refused one.
    run.applied += std::max<int32_t>(1, int32_t(a.aux0));
    run.transcript += body;
    // A node given a new id keeps its names.
    if (const size_t id_at = text.find(".id = "); id_at != std::string::npos) {
        // For "#12.id = 40" the old reference is "#12" and the new one "#40", so a name that held
        // "#12" now holds "#40".
        const size_t hash = text.rfind('#', id_at);
        if (hash != std::string::npos) {
            const std::string old_ref = text.substr(hash, id_at - hash);
            const std::string new_ref = "#" + std::to_string(number_after(text.substr(id_at), ".id = "));
            for (ScriptName& n : run.names)
                if (n.kind == kScriptNameNode && n.value == old_ref) n.value = new_ref;
        }
    }
    std::vector<uint64_t> jobs;
    // Lines of the answer such as "job 7 ..." tell which jobs the statement started; here 7 is
    // kept.
    for (const script::Line& l : script::split_lines(body))
        if (l.text.rfind("job ", 0) == 0) jobs.push_back(number_after(l.text, "job "));
    if (opening) {
        std::vector<std::string> words;
        std::string error;
        script::split_words(text, words, error);
        run.opened_scene_file = words.size() >= 2 && std::filesystem::path(widen(words[1])).extension() == L".twscene";
        // Only a job that still runs holds the run back. If there is none, or it has already
        // ended, the restore point is taken here; otherwise script_job_ended takes it when the job
        // ends well.
        run.opening_job = !jobs.empty() && job_running(s, jobs[0]) ? jobs[0] : 0;
        // The state from before the open is no longer the one to return to. Until a new restore
        // point is taken, a failure restores nothing.
        s.script_undo_step.reset();
        if (run.opening_job == 0) take_restore_point(s, run);
    }
    for (uint64_t id : jobs) {
        const ControlJob* job = find_control_job(*s.control, id);
        if (!job) continue;
        // Running jobs are noted for wait, for each and the run's end. A job already ended in a
        // state other than 1 fails the run at once.
        if (job->state == 0) run.waited_jobs.push_back(id);
        else if (job->state != 1)
            return run.fail(step.line, script::describe_script_error("job-failed", std::to_string(id), job->message));
    }
    if (step.name.empty()) return;
    // Without a job the made thing is looked for in three steps: a "+ #" in the answer, then a "+
    // camera ", and last a node whose id was not there before.
    if (jobs.empty()) {
        if (const size_t made = body.find("+ #"); made != std::string::npos)
            return set_name(run, step.name, kScriptNameNode, "#" + std::to_string(number_after(body, "+ #")));
        if (const size_t cam = body.find("+ camera "); cam != std::string::npos) {
            // From "+ camera 3 Front view" the text after the head is "3 Front view"; what follows
            // its first space, in quotes, becomes the name's value.
            const std::string rest = first_line_of(body.substr(cam + 9));
            const size_t space = rest.find(' ');
            if (space != std::string::npos)
                return set_name(run, step.name, kScriptNameQuoted, "\"" + rest.substr(space + 1) + "\"");
        }
        give_script_ids(s.content_kind, s.objects, s.composition);
        for (const script::ControlNode& n : control_nodes(s))
            if (std::find(before.begin(), before.end(), n.id) == before.end())
                return set_name(run, step.name, kScriptNameNode, script::node_id_text(n.id));
    } else if (const ControlJob* job = find_control_job(*s.control, jobs[0])) {
        // The node is not there yet, so the name stands for the job. Lines that use it stay queued
        // until script_job_ended puts the node in its place.
        if (job->state == 0) {
            run.name_jobs.emplace_back(jobs[0], step.name);
            return set_name(run, step.name, kScriptNameJob, "job " + std::to_string(jobs[0]));
        }
        if (job->message.find("+ #") != std::string::npos)
            return set_name(run, step.name, kScriptNameNode, "#" + std::to_string(number_after(job->message, "+ #")));
    }
    // Reached when none of the ways above found a made thing: a statement that sets a name must
    // make something to name.
    run.fail(step.line, script::describe_script_error("made-nothing", step.name));
}

// Acts on the run's first step; false when the step stays queued and the
// run waits.
bool run_one_step(ViewerState& s, HWND window, ScriptRun& run) {
    // This is a reference into the queue. Branches that pop the step must move out what they still
    // need first.
    script::ScriptStep& step = run.steps.front();
    if (step.kind == script::Wait) {
        // Ended jobs are taken off the list by step_script_run and script_job_ended, so the wait
        // passes once the list is empty.
        if (!run.waited_jobs.empty()) return false;
        run.steps.pop_front();
        return true;
    }
    if (step.kind == script::EachQuery) {
        // The items are read from the scene when the step is reached, so jobs started by earlier
        // lines must have ended or their nodes would be missed.
        if (!run.waited_jobs.empty()) return false;
        const script::ScriptStep each = std::move(step);
        run.steps.pop_front();
        // The items: (the name a where test reads, the value the loop name
        // stands for).
        std::vector<std::pair<std::string, std::string>> items;
        if (each.query == "bones") {
            // A bone without a name is named by its index, as "list bones"
            // numbers it and bone lines take it.
            for (size_t i = 0; i < s.scene.bones.size(); ++i) {
                const std::string& name = s.scene.bones[i].name;
                // An unnamed bone with index 3 gives the pair ("", "3"): a where test sees the
                // empty name, while the body's lines get the index.
                items.emplace_back(name, name.empty() ? std::to_string(i) : script::quote_word(name));
            }
        } else if (each.query == "cameras") {
            for (const AnimCamera& c : s.animation.cameras) items.emplace_back(c.name, script::quote_word(c.name));
        } else {
            give_script_ids(s.content_kind, s.objects, s.composition);
            for (const script::ControlNode& n : control_nodes(s)) {
                const std::string_view kind = n.kind;
                const bool fits = each.query == "objects" || (each.query == "models" && kind == "model") ||
                                  (each.query == "lights" && kind == "light") ||
                                  (each.query == "groups" && kind == "group");
                if (fits) items.emplace_back(n.display_name, script::node_id_text(n.id));
            }
        }
        // Each item that passes the test gets its own copy of the body: two lights and a body of
        // three lines make six steps, the first light's three before the second's.
        std::vector<script::ScriptStep> expanded;
        for (const auto& [name, value] : items) {
            if (!each.op.empty() && !script::where_name_matches(each.op, each.match, name)) continue;
            for (const script::Line& body : each.body) {
                script::ScriptStep one;
                one.line = body.number;
                one.depth = each.depth;
                // A bare "wait" becomes a step of its own kind, as it is not an edit line that
                // could be applied.
                if (body.text == "wait") one.kind = script::Wait;
                else one.text = script::substitute_loop_name(body.text, each.name, value);
                expanded.push_back(std::move(one));
            }
        }
        // The count is checked before the steps enter the queue. The failure returns true because
        // the step was acted on; the loop then sees the failure and ends the run.
        if (!run.add_unrolled(expanded.size()))
            return run.fail(each.line, script::describe_script_error("cap", std::to_string(kScriptUnrollCap))), true;
        // The steps go in front of the queue, so the whole loop runs before the line that follows
        // it.
        run.steps.insert(run.steps.begin(), std::make_move_iterator(expanded.begin()),
                         std::make_move_iterator(expanded.end()));
        return true;
    }
    std::string text, error;
    bool pending = false;
    // Nodes need their script ids before the line's references are worked out.
    give_script_ids(s.content_kind, s.objects, s.composition);
    if (!script::expand_line(step.text, scene_evaluator(s, &run.names), text, error, pending)) {
        // A name that still stands for a running job leaves the step queued, to be expanded afresh
        // on a later call.
        if (pending) return false;
        run.fail(step.line, error);
        return true;
    }
    std::vector<std::string> words;
    if (!script::split_words(text, words, error)) return run.fail(step.line, error), true;
    if (words.empty()) return run.fail(step.line, script::describe_script_error("empty-line")), true;
    const std::optional<EditVerb> verb = script::edit_verb_named(words[0]);
    // A line that captures waits while a capture runs or an export job
    // still writes its file, and runs once they have ended (their ends step
    // the run again).
    if ((s.capture_job.state || s.captures.export_job.id != 0) && is_capture_line(words)) return false;
    // Only an open before anything is applied or waited for may replace the scene. Any later open,
    // like undo and redo, is refused below, since it would replace the state the run is built on.
    const bool opening = verb == EditVerb::open && run.applied == 0 && run.waited_jobs.empty();
    if (verb == EditVerb::template_) return run.fail(step.line, script::describe_script_error("template-save")), true;
    if (verb == EditVerb::undo || verb == EditVerb::redo || (verb == EditVerb::open && !opening))
        return run.fail(step.line, script::describe_script_error("replaces", words[0])), true;
    if (verb == EditVerb::run) {
        std::vector<script::ScriptStep> made;
        // A template call is not applied itself: it is swapped for the lines it makes, which then
        // pass through this function one by one.
        if (!expand_template_call(s, run, step, words, made, error)) return run.fail(step.line, error), true;
        if (!run.add_unrolled(made.size()))
            return run.fail(step.line, script::describe_script_error("cap", std::to_string(kScriptUnrollCap))), true;
        // The name set by the call goes to the last made line, unless that line sets a name
        // itself.
        if (!step.name.empty() && !made.empty() && made.back().name.empty()) made.back().name = step.name;
        run.steps.pop_front();
        run.steps.insert(run.steps.begin(), std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
        return true;
    }
    // The step leaves the queue before it is applied, so that it cannot be taken twice and the
    // reference above is not used after the pop.
    const script::ScriptStep taken = std::move(step);
    run.steps.pop_front();
    apply_statement(s, window, run, taken, text, opening);
    return true;
}

}  // namespace

void ScriptRun::fail(int32_t line, const std::string& message, ControlStatus with) {
    if (!failure.empty()) return;
    failure = line > 0 ? "line " + std::to_string(line) + ": " + message + "\n" : message + "\n";
    status = with;
    failed_line = line;
}

// A count that would pass the cap adds nothing and gives false; landing exactly on the cap is
// allowed.
bool ScriptRun::add_unrolled(uint64_t count) {
    if (unrolled + count > kScriptUnrollCap) return false;
    unrolled += count;
    return true;
}

// The closures keep a reference to the state and the pointer to the names, so both must outlive
// the evaluator. Null `names` means that no name is known.
script::Evaluator scene_evaluator(const ViewerState& s, const std::vector<ScriptName>* names) {
    script::Evaluator e;
    e.value = [names](std::string_view name) -> std::optional<script::NameValue> {
        if (!names) return std::nullopt;
        for (const ScriptName& n : *names)
            if (n.name == name) {
                script::NameValue v;
                // A job name is pending, which makes the line wait; kind 1 is a number, and what
                // is neither of these nor quoted text counts as a node.
                v.kind = n.kind == kScriptNameJob ? script::NameValue::Pending
                         : n.kind == kScriptNameQuoted ? script::NameValue::Text
                         : n.kind == 1 ? script::NameValue::Number
                                       : script::NameValue::Node;
                v.text = n.value;
                return v;
            }
        return std::nullopt;
    };
    e.point = [&s](std::string_view node, std::string_view anchor, script::Vec3& out, std::string& error) {
        // A quoted name such as "Lamp" loses its quotes before it is read as a reference.
        if (node.size() >= 2 && node.front() == '"' && node.back() == '"') node = node.substr(1, node.size() - 2);
        script::NodeRef ref;
        if (!script::parse_node_ref(node, ref)) {
            error = script::describe_script_error("not-a-node", node);
            return false;
        }
        const std::vector<script::ControlNode> nodes = control_nodes(s);
        const int32_t row = script::resolve_node_ref(nodes, ref, error);
        if (row < 0) return false;
        const Bounds box = control_node_box(s, nodes[size_t(row)].id);
        // A node without a valid box is refused for every anchor, even "pivot", which does not use
        // the box.
        if (!box.valid()) {
            error = script::describe_script_error("no-box", script::node_id_text(nodes[size_t(row)].id));
            return false;
        }
        // The model shown alone is no placed object: its origin is the world's.
        Vec3 pivot{0, 0, 0};
        for (size_t i = 0; i < s.objects.size(); ++i)
            if (uint32_t(s.objects[i].id) == nodes[size_t(row)].id) {
                pivot = object_world_matrix(s.objects, i).translation();
                break;
            }
        if (point_of_box(box, s.scene.z_up != 0, pivot, anchor, out)) return true;
        error = script::describe_script_error("anchor", node, anchor);
        return false;
    };
    e.terrain = [&s](std::string_view terrain, double x, double z, double& height, std::string& error) {
        return terrain_elevation_at(s.objects, terrain, GroundPoint{x, z}, &height, &error);
    };
    return e;
}

void script_checked(ViewerState& s, HWND window, std::unique_ptr<ScriptParsed> parsed) {
    // The count goes down before the record is tested, so a check that brings no record is counted
    // off too. The test above 0 keeps the count from running below it.
    if (s.control && s.control->checks_in_flight->load() > 0) s.control->checks_in_flight->fetch_sub(1);
    if (!parsed) return;
    const std::shared_ptr<platform::ControlCall> caller = parsed->caller;
    // No answer means that a run began and will answer its caller itself when it finishes. An
    // answer means that no run started, so the caller or the card is told here.
    std::optional<ControlAnswer> answer = start_script_run(s, window, *parsed);
    // A section refused before its run began is noted under its title; a
    // busy window is no outcome of the section.
    if (answer && parsed->panel_log && answer->status != uint32_t(ControlStatus::Busy))
        note_section_refused(s.display_panel, window, parsed->log_label,
                             std::string(answer->body.begin(), answer->body.end()));
    if (answer && caller) {
        answer_control_call(s, *caller, std::move(*answer));
    } else if (answer && parsed->job == 0) {
        // A run from the card or the notebook that did not start.
        const std::string text(answer->body.begin(), answer->body.end());
        // The card and the notebook are told only when neither a caller nor a control job waits
        // for the outcome.
        note_script_outcome(s.display_panel, s.scripts, window, parsed->card_script, {false, 0, text});
        report_script_run_on_card(s.display_panel, s.scripts, window,
                                  {text.substr(0, text.find('\n')), false, parsed->card_script}, thumb_window_of(s));
    }
    // Calls that waited for the check run now.
    nudge_control_calls(window);
}

// The tests run in a fixed order: errors of the check, then a check without a run, then a busy
// window, then a missing model. A check alone is therefore answered even while the window is busy.
std::optional<ControlAnswer> start_script_run(ViewerState& s, HWND window, ScriptParsed& p) {
    if (!s.control) s.control = make_control_session();
    if (!s.control) return answer_of(ControlStatus::InternalError, "the control session could not be made");
    if (!p.ok) {
        end_job(s, p.job, 2, first_line_of(p.error));
        // The refused count is the number of line breaks in the error text, so three error lines
        // count as 3.
        return answer_of(ControlStatus::Refused, p.error, 0, uint32_t(std::count(p.error.begin(), p.error.end(), '\n')));
    }
    if (p.check_only)
        return answer_of(ControlStatus::Ok, script::describe_script_error("checked", std::to_string(p.steps.size())) + "\n");
    if (const auto busy = control_busy_reason(s)) {
        end_job(s, p.job, 2, *busy);
        return answer_of(ControlStatus::Busy, *busy);
    }
    // A window without a model can still run a script whose very first step opens a file.
    const bool opens = !p.steps.empty() && p.steps[0].kind == script::Statement && p.steps[0].text.rfind("open ", 0) == 0;
    if (s.content_kind != ContentKind::model && !opens) {
        const std::string text = script::describe_script_error("no-model");
        end_job(s, p.job, 2, text);
        return answer_of(ControlStatus::Refused, text, 0, 1);
    }
    auto run = std::make_shared<ScriptRun>();
    // A script that came with a control job goes on under it; otherwise the run gets a job of its
    // own.
    run->job = p.job ? p.job : add_control_job(*s.control, "script").id;
    run->caller = p.caller;
    run->script_folder = p.script_folder;
    run->card_report = p.card_report;
    run->card_script = p.card_script;
    run->panel_log = p.panel_log;
    run->log_label = p.log_label;
    run->names = std::move(p.names);
    for (script::ScriptStep& step : p.steps) {
        // Loop steps are not counted here, because their lines are counted when the loop is
        // unrolled.
        if (step.kind != script::EachQuery) ++run->unrolled;
        run->steps.push_back(std::move(step));
    }
    // Edits made before the run are committed first, so they stay an undo step of their own. The
    // baseline is then the state that a failed run returns to.
    commit_history_step(s);
    s.script_undo_step = s.baseline;
    s.script_running = 1;
    // The run must be in the session before the first slice, since step_script_run looks for it
    // there.
    s.control->script = run;
    step_script_run(s, window);
    // A short script can finish within this first slice, and a finished run must not stay
    // installed.
    if (run->finished && s.control && s.control->script == run) s.control->script.reset();
    return std::nullopt;
}

void step_script_run(ViewerState& s, HWND window) {
    if (!s.control || !s.control->script) return;
    // This copy keeps the run alive through the slice, as finishing drops the session's own
    // pointer.
    const std::shared_ptr<ScriptRun> run = s.control->script;
    const auto start = std::chrono::steady_clock::now();
    std::erase_if(run->waited_jobs, [&](uint64_t id) { return !job_running(s, id); });
    if (run->finished) return;
    while (true) {
        if (composition_in_flight(s)) return;
        // While the opening job runs there is no scene to edit yet, so the run waits; a failure
        // goes on to the end below.
        if (run->opening_job != 0 && run->failure.empty()) return;
        if (run->reset_before_next) {
            // The flag is cleared first, so the reset happens once, and a run that has already
            // failed skips it.
            run->reset_before_next = false;
            if (run->failure.empty()) reset_scene_state(s);
        }
        if (!run->failure.empty() || run->steps.empty()) {
            // Even a failed run waits for the jobs it started. Otherwise such a job could still
            // land in the scene after the restore.
            if (run->waited_jobs.empty()) finish_script_run(s, window, *run);
            return;
        }
        if (std::chrono::steady_clock::now() - start > kSlice) {
            // The rest of the run goes on in a later call, which leaves the window time for its
            // own messages in between.
            nudge_control_calls(window);
            return;
        }
        // A step that stays queued ends the slice without a nudge; the end of what it waits for
        // has to step the run again.
        if (!run_one_step(s, window, *run)) return;
        if (run->finished) return;
    }
}

void finish_script_run(ViewerState& s, HWND window, ScriptRun& run) {
    if (run.finished) return;
    // Set before anything else, so that a call coming back in through the restore or the answers
    // below returns at once.
    run.finished = true;
    if (s.control && s.control->script.get() == &run) s.control->script.reset();
    const bool ok = run.failure.empty();
    if (ok) {
        // The flag is lowered before the commit, which makes all edits of the run one undo step.
        s.script_running = 0;
        commit_history_step(s);
    } else if (s.script_undo_step) {
        // The step is copied, since the stored one is cleared below. The restored state also
        // becomes the baseline, so that the restore is not taken for a new edit.
        const HistoryStep back = *s.script_undo_step;
        restore_step(s, window, back);
        s.baseline = back;
        s.baseline_set = true;
    }
    s.script_running = 0;
    s.script_undo_step.reset();
    if (!ok) {
        platform::ActivityEntry entry;
        entry.kind = script::activity_refused;
        // Cuts the final line break; the failure is never empty in this branch.
        std::string why = run.failure.substr(0, run.failure.size() - 1);
        entry.phrase = run.failed_line > 0 ? script::script_line_refused_sentence(run.failed_line)
                                           : script::refused_sentence(why);
        entry.detail = run.failure;
        entry.job = run.job;
        push_activity(s, std::move(entry));
    }
    // A failed run reports 0 applied and 1 refused however far it got, and sends the failure in
    // place of the transcript.
    ControlAnswer answer = ok ? answer_of(ControlStatus::Ok, run.transcript, uint32_t(run.applied))
                              : answer_of(run.status, run.failure, 0, 1);
    answer.job_id = run.job;
    if (run.caller) answer_control_call(s, *run.caller, std::move(answer));
    // The job's code is set before the job is ended, so it is there when the end is reported.
    if (s.control)
        if (ControlJob* job = find_control_job(*s.control, run.job)) job->code = int32_t(run.status);
    if (ok) end_job(s, run.job, 1, std::to_string(run.applied) + " lines");
    else end_job(s, run.job, run.status == ControlStatus::Cancelled ? 3 : 2, first_line_of(run.failure));
    // A notebook section's names serve the next section run.
    if (ok && run.panel_log) s.scripts.section_names = run.names;
    note_script_run(s.display_panel, s.scripts, window, run, ok);
    if (run.panel_log) note_section_run(s.display_panel, s.scripts, window, run, ok);
    // On success the card gets the bare count of applied lines, otherwise the first line of the
    // failure.
    if (run.card_report)
        report_script_run_on_card(s.display_panel, s.scripts, window,
                                  {ok ? std::to_string(run.applied) : first_line_of(run.failure), ok, run.card_script},
                                  thumb_window_of(s));
    InvalidateRect(window, nullptr, FALSE);
}

void end_replaced_script(ViewerState& s, HWND window) {
    if (!s.control || !s.control->script) return;
    const std::shared_ptr<ScriptRun> run = s.control->script;
    // The run's own opening open replaces the scene it then begins from.
    if (run->finished || s.script_step_open || run->opening_job != 0) return;
    // Dropped before the run is failed: finish_script_run would otherwise restore the old scene
    // over the one that has just replaced it.
    s.script_undo_step.reset();
    run->fail(0, script::describe_script_error("replaced"));
    finish_script_run(s, window, *run);
    if (window) nudge_control_calls(window);
}

void script_job_ended(ViewerState& s, uint64_t job, int32_t job_state, const std::string& message) {
    if (!s.control || !s.control->script) return;
    const std::shared_ptr<ScriptRun> run = s.control->script;
    // Ending the run's own job comes back through this function and must not count as the end of a
    // job it waits for.
    if (job == run->job) return;
    const bool waited = std::find(run->waited_jobs.begin(), run->waited_jobs.end(), job) != run->waited_jobs.end();
    const auto naming = std::find_if(run->name_jobs.begin(), run->name_jobs.end(),
                                     [job](const auto& p) { return p.first == job; });
    // A job that the run neither waits for, names a node by nor opened with is none of its
    // business.
    if (!waited && naming == run->name_jobs.end() && job != run->opening_job) return;
    std::erase(run->waited_jobs, job);
    bool go_on = job_state == 1;
    if (job == run->opening_job) {
        // The restore point is taken only when the open ended well. After a failed open there is
        // none, and finish_script_run restores nothing.
        run->opening_job = 0;
        if (go_on) take_restore_point(s, *run);
    }
    if (!go_on) {
        run->fail(0, script::describe_script_error("job-failed", std::to_string(job), message));
    } else if (naming != run->name_jobs.end()) {
        // The name is copied out before its entry is erased. A message with "+ #40" then turns the
        // name from a job into the node "#40", and lines that waited on it can be expanded.
        const std::string name = naming->second;
        run->name_jobs.erase(naming);
        if (message.find("+ #") != std::string::npos)
            set_name(*run, name, kScriptNameNode, "#" + std::to_string(number_after(message, "+ #")));
        else
            run->fail(0, script::describe_script_error("made-nothing", name));
    }
    // The run is not stepped from here: the nudge lets it go on in a later call, outside the code
    // that is ending the job.
    if (s.hwnd) nudge_control_calls(s.hwnd);
}

ControlAnswer control_script(ViewerState& s, HWND window, const std::vector<script::Line>& lines,
                             const std::vector<std::string>& words, bool dry_run) {
    (void)window;
    if (lines.size() > 1)
        return answer_of(ControlStatus::Refused, "line 1: a script file is opened or run in a batch of its own\n", 0, 1);
    if (words.size() != 3)
        return answer_of(ControlStatus::Refused,
                         "line 1: script open <file> | script run <file> | script save <stem>\n", 0, 1);
    const bool run = words[1] == "run";
    // A relative name is taken in the shown file's folder, as a
    // destination's, and else in the export folder, where "script save"
    // writes: a script is run by the name it was saved under.
    std::filesystem::path path(destination_path(words[2], s.file_path));
    // With the error code passed in, a path that cannot be examined counts as no file instead of
    // throwing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        const std::wstring exports = export_folder();
        // The "-" stands in for a file name, because destination_path takes the folder of the file
        // it is given; here that is the export folder.
        const std::filesystem::path saved =
            exports.empty() ? path : std::filesystem::path(destination_path(words[2], exports + L"\\-"));
        if (saved != path && std::filesystem::is_regular_file(saved, ec)) {
            path = saved;
        } else {
            std::string why = "line 1: no script file " + narrow(path.filename().wstring()) + " in " +
                              narrow(path.parent_path().wstring());
            if (saved != path) why += " or in the export folder " + narrow(saved.parent_path().wstring());
            return answer_of(ControlStatus::Refused, why + "\n", 0, 1);
        }
    }
    if (run) {
        // Only a run is refused while the window is busy; a script can still be opened into the
        // notebook.
        if (const auto busy = control_busy_reason(s)) return answer_of(ControlStatus::Busy, *busy);
    }
    // The dry run comes after the file and busy tests, so it gives the same refusals as the real
    // call, but it makes no job and reads nothing.
    if (dry_run)
        return would_apply_answer(1, std::string(run ? "would run the script " : "would open the script ") +
                                         narrow(path.filename().wstring()));
    ControlJob& job = add_control_job(*s.control, run ? "script" : "script open");
    // From here on the job is known by its id alone, which is also what the worker's record
    // carries back.
    const uint64_t id = job.id;
    // The file is read on a worker through the disk reader; its landing
    // checks and runs it, or opens it.
    if (!read_script_file_detached(s, window, path.wstring(), run, id, {}))
        return answer_of(ControlStatus::InternalError, std::string(script_no_thread_error));
    // The text begins with "job ", the form that apply_statement looks for when it gathers the
    // jobs a line has started.
    ControlAnswer a = answer_of(ControlStatus::Ok,
                                "job " + std::to_string(id) + " script " + (run ? "run " : "open ") +
                                    narrow(path.filename().wstring()) + "\n",
                                1);
    a.job_id = id;
    return a;
}

namespace {

// A script read from its file: checked, then run (the script files' hook).
std::optional<ControlAnswer> start_script_from_file(ViewerState& s, HWND window, const ScriptRunStart& start) {
    // The record carries no caller, so the outcome reaches the job or the card.
    auto parsed = std::make_unique<ScriptParsed>();
    parsed->text = start.text;
    parsed->job = start.job;
    parsed->script_folder = start.script_folder;
    parsed->card_report = start.card_report;
    parsed->card_script = start.card_script;
    return check_script_detached(s, window, std::move(parsed));
}

// The constant exists for its initializer, which installs the hook before the window code runs;
// script_file_landed reaches the runner through it.
const bool g_runner_installed = (set_script_run_hook(&start_script_from_file), true);
// A job's end reaches the run that waits on it from every folder of the
// window.
const bool g_job_end_installed = (set_control_job_end_action(&script_job_ended), true);

}  // namespace

}  // namespace tarnwick::dopus
