/*
 * Serves the template verb and turns run lines into the lines of the templates they name. File
 * work runs on detached threads that see no viewer state: each posts a TemplateResult to the
 * window, where template_result_landed takes it, may replace the session's list, and ends the job.
 * Save and drop change that list at once, ahead of their file jobs. A batch is expanded whole by
 * expand_batch_templates, while a script run expands one call at a time through
 * expand_template_call, which also renames the names the template sets.
 */
#include "viewer_window/verbs/control_templates.h"

#include <algorithm>
#include <filesystem>
#include <memory>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/base/log.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/script/answer_names.h"
#include "tarnwick/script/controls.h"
#include "tarnwick/script/grammar.h"
#include "tarnwick/script/line_expansion.h"
#include "tarnwick/script/script_errors.h"
#include "tarnwick/ui/embedded_resources.h"
#include "tarnwick/viewer/help_resources.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/template_files.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/lists/template_rules.h"
#include "tarnwick/wire/text.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/tasks/template_listing.h"
#include "viewer_window/verbs/control_edit.h"
#include "viewer_window/verbs/control_verbs.h"
#include "viewer_window/verbs/script_runs.h"

namespace tarnwick::dopus {
namespace {

using script::ScriptTemplate;
using platform::ControlAnswer;
using platform::ControlStatus;

// The message's lparam owns a heap record; this deletes one that template_result_landed never
// takes.
void free_result(WPARAM, LPARAM lparam) { delete reinterpret_cast<TemplateResult*>(lparam); }

// The flag exists for its initializer, which registers the freer during static initialization,
// without a call from elsewhere.
const bool g_template_freer_installed = [] {
    set_payload_freer(VWM_TEMPLATE_RESULT, &free_result);
    return true;
}();

ControlAnswer answer(ControlStatus status, const std::string& text, uint64_t job = 0, uint32_t applied = 0) {
    ControlAnswer a = platform::make_control_answer(status, text);
    a.job_id = job;
    a.aux0 = applied;
    // A refusal carries its number of lines, counted by line ends: "a\nb\n" gives 2, and a text
    // without a line end still counts as 1.
    if (status == ControlStatus::Refused) a.aux1 = uint32_t(std::max<ptrdiff_t>(1, std::count(text.begin(), text.end(), '\n')));
    return a;
}

ControlAnswer refused(const std::string& text) { return answer(ControlStatus::Refused, text); }

std::string no_template_text(std::string_view word) {
    return "no template is called " + script::answer_name(word) + "; template list names them";
}

// The text of a message's first line after its first ": ".
std::string after_reference(std::string_view text) {
    text = text.substr(0, text.find('\n'));
    const size_t colon = text.find(": ");
    return std::string(colon == std::string_view::npos ? text : text.substr(colon + 2));
}

void post_result(HWND window, std::unique_ptr<TemplateResult> result) {
    post_record(window, VWM_TEMPLATE_RESULT, std::move(result));
}

// The job that writes a saved template's file.
void save_job(HWND window, uint64_t job, const ScriptTemplate& tpl) {
    auto result = std::make_unique<TemplateResult>();
    result->job = job;
    result->ok = save_template_file(tpl);
    result->message =
        result->ok ? "saved " + tpl.name + " to " + narrow(template_file_path(tpl.name)) : "the template could not be written";
    post_result(window, std::move(result));
}

// The job that removes a dropped template's file, then reads the list again.
void drop_job(HWND window, uint64_t job, const std::string& name) {
    const std::wstring path = template_file_path(name);
    // A file that is already gone counts as removed. GetLastError has to follow DeleteFileW
    // directly, before another call can change the error. An empty path is a failure.
    const bool removed = !path.empty() && (DeleteFileW(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND ||
                                           GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES);
    // Read after the removal, so a deleted file is no longer listed. The read sets its own ok and
    // message, which the lines below overwrite with the outcome of the drop. The list is replaced
    // even when the removal failed.
    auto result = std::make_unique<TemplateResult>(read_all_templates(job));
    result->ok = removed;
    const std::string shown = script::answer_name(name);
    result->message = removed ? "dropped " + shown : "the file of " + shown + " could not be removed";
    post_result(window, std::move(result));
}

// The first line is the header, the last is "end", and those between are the body. All checks come
// before the list is touched, so a refused save changes nothing.
ControlAnswer template_save(ViewerState& s, HWND window, const std::vector<script::Line>& lines, bool dry_run) {
    ScriptTemplate tpl;
    std::string error;
    if (!script::parse_template_header(lines[0].text, tpl, error)) return refused("line 1: " + error + "\n");
    if (!wire::is_plain_name(tpl.name))
        return refused("line 1: " + script::answer_name(tpl.name) + " cannot name a file\n");
    // Header, one body line and "end" make three lines, the least that passes.
    if (lines.size() <= 2 || lines.back().text != "end")
        return refused("a template's lines end with a line end, and it holds at least one\n");
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        std::vector<std::string> words;
        // A line may split without an error and still hold no word; it then gets a text of its
        // own, as the splitter left none.
        if (!script::split_words(lines[i].text, words, error) || words.empty()) {
            if (words.empty() && error.empty()) error = "the line holds no word";
            return refused("line " + std::to_string(lines[i].number) + ": " + error + "\n");
        }
        if (script::is_verb_word(words[0], script::EditVerb::template_))
            return refused("line " + std::to_string(lines[i].number) + ": a template does not save templates\n");
        // The line is kept as written; its split words served only for the checks.
        tpl.lines.push_back(lines[i].text);
    }
    // A trial binding with "0" for every parameter, so that a body that cannot be bound is refused
    // now and not at its first run. The bound lines are thrown away.
    const std::vector<std::string> zeros(tpl.params.size(), "0");
    std::vector<std::string> bound;
    if (!script::instantiate_template(tpl, zeros, bound, error)) return refused(error + "\n");
    // The template is passed both as the one to walk and as the one to look for, since it is not
    // in the list yet. Counting starts at 1, so a template that calls no other has depth 1.
    const int32_t depth = template_depth(s, tpl, tpl, 1);
    if (depth < 0) return refused("the template " + tpl.name + " runs itself\n");
    if (depth > kTemplateDepthLimit)
        return refused("the template " + tpl.name + " runs templates more than " + std::to_string(kTemplateDepthLimit) +
                       " deep\n");

    // A dry run stops only here, so it gives the same refusals as a real save.
    if (dry_run)
        return would_apply_answer(lines.size(), (find_template(s, tpl.name) ? "would replace the template " : "would save the template ") +
                                                    script::answer_name(tpl.name));
    // The list changes before the file is written, so a following line can already run the
    // template.
    save_control_template(s.control->templates, tpl);
    const uint64_t id = add_control_job(*s.control, "template").id;
    // The thread gets its own copy of the template. If it cannot start, the job ends in state 2,
    // but the answer still names the job and the list keeps the template.
    if (!run_detached([window, id, tpl] { save_job(window, id, tpl); })) update_control_job(s, id, 2, "no thread");
    return answer(ControlStatus::Ok, "job " + std::to_string(id) + " template save " + tpl.name + "\n", id, 1);
}

}  // namespace

std::vector<std::string> shipped_template_texts() {
    std::vector<std::string> out;
    for (const IndexedResource& r : load_template_index())
        if (!r.text.empty()) out.emplace_back(r.text.begin(), r.text.end());
    return out;
}

TemplateResult read_all_templates(uint64_t job) {
    const std::vector<std::string> texts = shipped_template_texts();
    // These views point into texts, which has to outlive the listing below.
    const std::vector<std::string_view> shipped(texts.begin(), texts.end());
    TemplateListing listing;
    const std::wstring folder = template_folder();
    // A folder that is missing is made, with its parents.
    std::error_code ignored;
    // The overload with an error code reports a failure there instead of throwing, and the listing
    // goes ahead either way.
    if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
    list_shot_templates(listing, shipped, folder);
    TemplateResult result;
    result.job = job;
    result.replace_list = true;
    result.templates = std::move(listing.templates);
    result.message = std::move(listing.text);
    result.ok = true;
    return result;
}

// Job 0 means that nobody waits for an answer: a failure to start is then only logged.
void read_templates_detached(ViewerState& s, HWND window, uint64_t job) {
    const bool started = run_detached(
        [window, job] { post_result(window, std::make_unique<TemplateResult>(read_all_templates(job))); });
    if (started) return;
    TW_WARN("control: no thread to read the templates");
    if (job) update_control_job(s, job, 2, "no thread");
}

void template_result_landed(ViewerState& s, LPARAM lparam) {
    // Ownership is taken first, so the record is freed on every way out, also when the control
    // session is gone.
    std::unique_ptr<TemplateResult> result = take_record<TemplateResult>(VWM_TEMPLATE_RESULT, lparam);
    if (!result) return;
    // Only a result that has read the templates replaces the list; the others just end their job.
    if (s.control && result->replace_list) s.control->templates = std::move(result->templates);
    if (result->job) update_control_job(s, result->job, result->ok ? 1 : 2, result->message);
}

// The pointer leads into the session's list and is good only until a save, a drop or a landed
// result changes it. Null means no session or no match.
const ScriptTemplate* find_template(const ViewerState& s, std::string_view name) {
    if (!s.control) return nullptr;
    for (const ScriptTemplate& t : s.control->templates)
        if (script::words_match(t.name, name)) return &t;
    return nullptr;
}

// Gives the greatest depth reached from tpl, or -1 when some call leads back to saved. If A calls
// B and B calls C, saving A counts 1, 2, 3 and gives 3.
int32_t template_depth(const ViewerState& s, const ScriptTemplate& tpl, const ScriptTemplate& saved, int32_t depth) {
    // Also ends a loop among other templates that never meets saved: the depth comes back above
    // the limit, and the save is refused for that.
    if (depth > kTemplateDepthLimit) return depth;
    int32_t deepest = depth;
    for (const std::string& called : script::templates_called(tpl)) {
        // Compared by name before the lookup, so when a template is being replaced its old body is
        // never followed.
        if (script::words_match(called, saved.name)) return -1;
        const ScriptTemplate* inner = find_template(s, called);
        // A call to a template not in the list adds no depth, so templates can be saved before the
        // ones they call. The missing name is reported when it is run.
        if (!inner) continue;
        const int32_t d = template_depth(s, *inner, saved, depth + 1);
        if (d < 0) return -1;
        deepest = std::max(deepest, d);
    }
    return deepest;
}

ControlAnswer control_template(ViewerState& s, HWND window, const std::vector<script::Line>& lines, bool dry_run) {
    if (!s.control || lines.empty()) return refused("template save | list | show | drop\n");
    std::vector<std::string> words;
    std::string error;
    if (!script::split_words(lines[0].text, words, error)) return refused("line 1: " + error + "\n");
    const std::string form = words.size() >= 2 ? words[1] : std::string();
    if (form == "list") {
        if (lines.size() != 1) return refused("template list stands alone\n");
        if (dry_run) return would_apply_answer(1, "would list the templates");
        const uint64_t id = add_control_job(*s.control, "template").id;
        // The answer only names the job; the listing itself becomes the job's message when the
        // result lands.
        read_templates_detached(s, window, id);
        return answer(ControlStatus::Ok, "job " + std::to_string(id) + " template list\n", id);
    }
    if (form == "show" || form == "drop") {
        if (words.size() != 3 || lines.size() != 1) return refused("template " + form + " \"<name>\"\n");
        const ScriptTemplate* found = find_template(s, words[2]);
        if (!found) return refused(no_template_text(words[2]) + "\n");
        if (form == "show")
            return dry_run ? would_apply_answer(1, "would show the template " + script::answer_name(found->name))
                           : answer(ControlStatus::Ok, script::write_template_text(*found));
        // Copied because found points into the list that the drop is about to change.
        const std::string name = found->name;
        // A dry run drops from a copy: the list and the file stay.
        std::vector<ScriptTemplate> copy;
        if (dry_run) copy = s.control->templates;
        // The drop is tried in a dry run too, on the copy, so a template that ships with the
        // program is refused either way.
        if (drop_control_template(dry_run ? copy : s.control->templates, words[2]) == TemplateDrop::Built_In)
            return refused(script::answer_name(name) + " ships with Tarnwick and cannot be dropped\n");
        if (dry_run) return would_apply_answer(1, "would drop the template " + script::answer_name(name));
        // The template has left the list by now; the job removes its file and reads the list
        // again.
        const uint64_t id = add_control_job(*s.control, "template").id;
        if (!run_detached([window, id, name] { drop_job(window, id, name); })) update_control_job(s, id, 2, "no thread");
        const std::string shown = script::answer_name(name);
        return answer(ControlStatus::Ok, "job " + std::to_string(id) + " template drop " + shown + "\n", id);
    }
    if (form == "save") return template_save(s, window, lines, dry_run);
    return refused("template save | list | show | drop\n");
}

// True when a run line names a template with a line that only a script can carry out. It looks at
// that template's own lines and does not follow the run lines inside it.
bool runs_script_template(const ViewerState& s, std::string_view text) {
    for (const script::Line& line : script::split_lines(text)) {
        std::vector<std::string> words;
        std::string split_error;
        if (!script::split_words(line.text, words, split_error) || words.size() < 2 ||
            !script::is_verb_word(words[0], script::EditVerb::run))
            continue;
        const ScriptTemplate* tpl = find_template(s, words[1]);
        if (!tpl) continue;
        for (const std::string& l : tpl->lines) {
            const std::string_view t = script::trim_blanks(l);
            if (t.starts_with("each ") || t.starts_with("twd ") || t == "wait") return true;
            // An assignment to a plain name counts, one to a member does not: "$r = 2" has no dot
            // before the equals sign and gives true, while "$r.x = 2" is passed over.
            const size_t eq = t.find('=');
            if (t.starts_with('$') && eq != std::string_view::npos && t.substr(0, eq).find('.') == std::string_view::npos)
                return true;
        }
    }
    return false;
}

bool expand_batch_templates(const ViewerState& s, std::string_view text, std::string& out, std::string& errors,
                            int32_t depth, std::vector<std::pair<std::string, std::string>>* runs) {
    // A bad line does not stop the loop, so errors ends up with one line for each failure. On
    // false, out holds only the lines that did expand.
    bool ok = true;
    for (const script::Line& line : script::split_lines(text)) {
        std::vector<std::string> words;
        std::string split_error;
        const bool split = script::split_words(line.text, words, split_error);
        // A line that does not split is copied as it stands and raises no error here.
        if (!split || words.empty() || !script::is_verb_word(words[0], script::EditVerb::run)) {
            out += line.text + "\n";
            continue;
        }
        std::string error;
        const ScriptTemplate* tpl = words.size() >= 2 ? find_template(s, words[1]) : nullptr;
        std::vector<std::string> bound;
        // This test comes first because the later branches read words[1] and take the arguments
        // from words[2] on.
        if (words.size() < 2) {
            error = "run \"<name>\" [<argument> ...]";
        } else if (depth >= kTemplateDepthLimit) {
            error = "templates run more than " + std::to_string(kTemplateDepthLimit) + " deep";
        } else if (!tpl) {
            error = no_template_text(words[1]);
        } else if (!script::instantiate_template(*tpl, std::span(words).subspan(2), bound, error)) {
            // the binder's text is the error
        } else {
            std::string lines_text;
            for (const std::string& b : bound) lines_text += b + "\n";
            // The inner call writes to strings of its own, so a template that fails halfway adds
            // none of its lines to out.
            std::string expanded, inner_errors;
            if (expand_batch_templates(s, lines_text, expanded, inner_errors, depth + 1, nullptr)) {
                // Only calls in the outermost text are recorded, each with its full expansion,
                // because the recursion passes null for runs.
                if (runs) runs->emplace_back(line.text, expanded);
                out += expanded;
                continue;
            }
            // The inner line number is cut off, as it counts lines of the template and would
            // mislead beside the caller's own. Nested failures read "inside A, inside B, ...".
            error = "inside " + script::answer_name(tpl->name) + ", " + after_reference(inner_errors);
        }
        errors += "line " + std::to_string(line.number) + ": " + error + "\n";
        ok = false;
    }
    return ok;
}

bool expand_template_call(const ViewerState& s, ScriptRun& run, const script::ScriptStep& step,
                          const std::vector<std::string>& words, std::vector<script::ScriptStep>& steps,
                          std::string& error) {
    // Cleared first, so a failed call leaves the caller no steps from an earlier one.
    steps.clear();
    if (words.size() < 2) return error = script::describe_script_error("run-form"), false;
    // A step one below the limit may still call; the steps it brings in sit at the limit and may
    // not.
    if (step.depth > kTemplateDepthLimit - 1)
        return error = script::describe_script_error("template-deep", std::to_string(kTemplateDepthLimit)), false;
    const ScriptTemplate* tpl = find_template(s, words[1]);
    if (!tpl) return error = script::describe_script_error("no-template", script::answer_name(words[1])), false;
    std::vector<std::string> bound;
    if (!script::instantiate_template(*tpl, std::span(words).subspan(2), bound, error)) return false;
    // Each call takes a new number, which keeps its names apart from those of other calls of the
    // same template. A call that fails to parse uses its number up.
    const int32_t call = ++run.template_calls;
    std::string text;
    for (const std::string& b : bound) text += b + "\n";
    // Names the run already has are given to the parser, so a template may refer to them without
    // setting them itself.
    std::vector<std::string> outside;
    for (const ScriptName& n : run.names) outside.push_back(n.name);
    std::vector<script::ScriptStep> parsed;
    std::string parse_errors;
    if (!script::parse_script(text, parsed, parse_errors, {}, outside))
        return error = script::describe_script_error("inside", script::answer_name(tpl->name),
                                                      after_reference(parse_errors)),
               false;
    // Only names that the template's own statements set are renamed; a name from outside keeps
    // pointing at the caller's value.
    std::vector<std::string> own;
    for (const script::ScriptStep& p : parsed)
        if (p.kind == script::Statement && !p.name.empty()) own.push_back(p.name);
    // In the third call of a run, a name "box" becomes "t3_box", and "$box" in the text becomes
    // "$t3_box".
    const std::string prefix = "t" + std::to_string(call) + "_";
    auto localise = [&](std::string t) {
        for (const std::string& name : own) t = script::substitute_loop_name(t, name, "$" + prefix + name);
        return t;
    };
    for (script::ScriptStep& p : parsed) {
        // The steps take the line of the run step, so messages about them point into the script
        // that was sent and not into the template.
        p.line = step.line;
        p.depth = uint8_t(step.depth + 1);
        p.text = localise(std::move(p.text));
        // The body lines need the same renaming as the step's text, or they would ask for names
        // that no statement sets any more.
        for (script::Line& body : p.body) {
            body.number = step.line;
            body.text = localise(std::move(body.text));
        }
        // Renamed in step with the references in the text; a statement without a name stays
        // nameless.
        if (p.kind == script::Statement && std::find(own.begin(), own.end(), p.name) != own.end())
            p.name = prefix + p.name;
        steps.push_back(std::move(p));
    }
    return true;
}

}  // namespace tarnwick::dopus
