/*
 * Builds the English sentences that report edits, reads, looks, picks, jobs, captures and script
 * runs. Edit verbs go through a table that holds the text before and after a subject; the other
 * functions join fixed text to their arguments. Nothing is kept between calls, so their order does
 * not matter. Arguments go in unquoted as fragments, and the sentence adds the closing full stop,
 * except that the detail of a stopped run must bring its own.
 */
#include "tarnwick/script/sentences.h"

namespace tarnwick::script {

namespace {

// The spaces and full stops inside `before` and `after` are part of the sentence, because the
// parts are joined with nothing between them.
struct StepRow {
    EditVerb verb;
    std::string_view before;  // text before the subject
    std::string_view after;   // text after it; a row without subject has only `before`
    // When false, `before` must be a complete sentence, and a subject passed by the caller is
    // dropped.
    bool subject;
};

// Searched from the top and the first match wins, so a second row for a verb would never be
// reached. Select has no row because step_sentence answers it before the search. The verb `on`
// with the subject Lamp gives "Set Lamp on the floor."
constexpr StepRow STEPS[] = {
    {EditVerb::undo, "Undid the last step.", "", false},
    {EditVerb::redo, "Redid the step.", "", false},
    {EditVerb::remove, "Removed ", ".", true},
    {EditVerb::set, "Set a control on a card.", "", false},
    {EditVerb::press, "Pressed a control on a card.", "", false},
    {EditVerb::duplicate, "Duplicated ", ".", true},
    {EditVerb::scatter, "Scattered copies of ", ".", true},
    {EditVerb::group, "Grouped ", ".", true},
    {EditVerb::ungroup, "Ungrouped ", ".", true},
    {EditVerb::attach, "Attached ", ".", true},
    {EditVerb::detach, "Detached ", ".", true},
    {EditVerb::on, "Set ", " on the floor.", true},
    {EditVerb::place, "Placed ", ".", true},
    {EditVerb::turn, "Turned ", ".", true},
    {EditVerb::lay, "Laid the model flat.", "", false},
    {EditVerb::add, "Started adding ", ".", true},
    {EditVerb::open, "Started opening ", ".", true},
    {EditVerb::aim, "Aimed ", ".", true},
    {EditVerb::promote, "Made ", " a placed light.", true},
    {EditVerb::light, "Switched ", ".", true},
    {EditVerb::key, "Keyed ", ".", true},
    {EditVerb::unkey, "Took keys off ", ".", true},
    {EditVerb::time, "Moved the clock to ", ".", true},
    {EditVerb::camera, "Changed the camera ", ".", true},
    {EditVerb::frame, "Framed ", ".", true},
    {EditVerb::autorig, "Started fitting a skeleton.", "", false},
    {EditVerb::joint, "Moved the joint ", ".", true},
    {EditVerb::bone, "Changed the bones at ", ".", true},
    {EditVerb::rig, "Changed the rig.", "", false},
    {EditVerb::motion, "Started putting a motion on ", ".", true},
    {EditVerb::actor, "Set ", "'s clock.", true},
    {EditVerb::play, "Played the timeline.", "", false},
    {EditVerb::stop, "Stopped the timeline.", "", false},
    {EditVerb::range, "Set the timeline's range.", "", false},
    {EditVerb::layer, "Changed the layer ", ".", true},
    {EditVerb::drive, "Drove ", ".", true},
    {EditVerb::still, "Started rendering the still ", ".", true},
    {EditVerb::screenshot, "Started a screenshot ", ".", true},
    {EditVerb::record, "Started recording ", ".", true},
    {EditVerb::sprite, "Started rendering the sprite sheet ", ".", true},
    {EditVerb::save, "Started saving the scene to ", ".", true},
    {EditVerb::export_, "Started exporting the model to ", ".", true},
    {EditVerb::template_, "The saved templates changed.", "", false},
    {EditVerb::run, "Ran the template ", ".", true},
    {EditVerb::paint, "Painted the weights.", "", false},
    {EditVerb::script, "Started a script of ", " lines.", true},
    {EditVerb::destination, "Picked the destination in ", ".", true},
    {EditVerb::journal, "Started a journal of every step taken, written as script lines to ", ".twds.", true},
};

// The unit words bring their own leading space: 1 with " line" and " lines" gives "1 line", and 0
// gives "0 lines".
std::string count_text(uint64_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + std::string(n == 1 ? one : many);
}

// Changes a leading a to z only; a digit, a capital or the first byte of a non-ASCII letter stays
// as it is, whatever the locale. Empty text stays empty.
std::string capitalised(std::string_view text) {
    std::string out(text);
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = char(out[0] - 'a' + 'A');
    return out;
}

}  // namespace

std::string step_sentence(EditVerb verb, std::string_view subject) {
    // Tested ahead of the table because the wording depends on the subject: a plain row would turn
    // an empty one into "Picked ."
    if (verb == EditVerb::select) return subject.empty() ? "Picked nothing." : "Picked " + std::string(subject) + ".";
    for (const StepRow& row : STEPS) {
        if (row.verb != verb) continue;
        if (!row.subject) return std::string(row.before);
        return std::string(row.before) + std::string(subject) + std::string(row.after);
    }
    // A verb without a row still gets a sentence, made of its script word and a full stop.
    return std::string(edit_verb_word(verb)) + ".";
}

// A word that names no verb is repeated with a full stop and its subject is left out.
std::string step_sentence(std::string_view word, std::string_view subject) {
    if (const std::optional<EditVerb> verb = edit_verb_named(word)) return step_sentence(*verb, subject);
    return std::string(word) + ".";
}

std::string refused_sentence(std::string_view text) { return "Refused: " + std::string(text) + "."; }

std::string status_sentence() { return "Read the status."; }

// The line count appears for "changed" and for requests with no wording of their own; "list ..."
// and "status" leave it out.
std::string read_sentence(std::string_view request, uint64_t lines) {
    const std::string count = count_text(lines, " line", " lines");
    // Five characters is the length of "list ", so a bare "list" falls through to the general
    // form. "list cameras" gives "Listed the cameras."
    if (request.size() > 4 && request.substr(0, 5) == "list ") return "Listed the " + std::string(request.substr(5)) + ".";
    if (request == "changed") return "Asked what changed: " + count + ".";
    if (request == "status") return status_sentence();
    return "Read " + count + ": " + std::string(request) + ".";
}

// With 3 lines and a first line of "undo" this gives "Applied 3 lines: undo."; without a first
// line the colon goes too.
std::string applied_sentence(uint64_t lines, std::string_view first) {
    const std::string count = count_text(lines, " line", " lines");
    if (first.empty()) return "Applied " + count + ".";
    return "Applied " + count + ": " + std::string(first) + ".";
}

// A negative camera stands for the pane's own camera, and `name` is then ignored.
std::string look_sentence(uint32_t width, uint32_t height, int32_t camera, std::string_view name) {
    // A width of 0 means no size was given; the height is then ignored and the fixed width is
    // named instead.
    const std::string size = width ? std::to_string(width) + " by " + std::to_string(height) : "768 wide";
    if (camera < 0) return "Looked at the scene, " + size + ", from the pane's camera.";
    return "Looked at the scene, " + size + ", through the camera " + std::string(name) + ".";
}

// The size is used only when the look came back and `why` only when it did not, so the unused
// arguments may hold anything.
std::string look_answer_sentence(uint32_t width, uint32_t height, bool came_back, std::string_view why) {
    if (came_back) return "The look came back, " + std::to_string(width) + " by " + std::to_string(height) + ".";
    return "The look did not come back: " + std::string(why) + ".";
}

std::string pick_sentence(std::string_view look, int32_t x, int32_t y, std::string_view answer) {
    return "Asked what is at " + std::to_string(x) + ", " + std::to_string(y) + " in look " + std::string(look) + ": " +
           std::string(answer) + ".";
}

// An action other than "list" or "cancel" is worded as a wait. The state is used only there, and
// an empty one is left out.
std::string job_sentence(std::string_view action, uint64_t id, std::string_view state) {
    if (action == "list") return "Listed the jobs.";
    const std::string job = "job " + std::to_string(id);
    if (action == "cancel") return "Cancelled " + job + ".";
    if (!state.empty()) return "Waited for " + job + ": " + std::string(state) + ".";
    return "Waited for " + job + ".";
}

std::string connection_sentence(bool connected, std::string_view name) {
    return (name.empty() ? std::string("A model") : std::string(name)) + (connected ? " connected." : " disconnected.");
}

// The order of the tests decides: a written file is reported even if `cancelled` is set, and a
// cancelled capture never shows its reason.
std::string capture_result_sentence(std::string_view what, std::string_view written, bool cancelled,
                                    std::string_view reason) {
    if (!written.empty()) return "Wrote " + std::string(written) + " to the export folder.";
    if (cancelled) return "Stopped " + std::string(what) + " before it finished. Nothing was written.";
    std::string out = capitalised(what) + " was not written.";
    if (!reason.empty()) {
        out += " " + capitalised(reason);
        // A reason may come with or without its full stop; one is added only if missing, so it is
        // never doubled.
        if (out.back() != '.') out += '.';
    }
    return out;
}

std::string progress_sentence(std::string_view name, uint64_t done, uint64_t total) {
    return "Wrote " + std::string(name) + ", " + std::to_string(done) + " of " + std::to_string(total) + ".";
}

// An empty `where` ends the sentence after the count: 2 files give "2 files." and not "2 files in
// ."
std::string run_finished_sentence(std::string_view what, uint64_t files, std::string_view where) {
    return "Finished " + std::string(what) + ": " + count_text(files, " file", " files") +
           (where.empty() ? std::string(".") : " in " + std::string(where) + ".");
}

std::string run_stopped_sentence(std::string_view what, std::string_view detail) {
    if (detail.empty()) return "Stopped " + std::string(what) + ".";
    // The detail is appended as a finished sentence, so no full stop follows it.
    return "Stopped " + std::string(what) + ": " + std::string(detail);
}

// Forms the words only; undoing the earlier lines is the caller's work.
std::string script_line_refused_sentence(int64_t line) {
    return "Refused line " + std::to_string(line) + " of the script and undid everything it had done.";
}

std::string checked_sentence(uint64_t lines) {
    return "Checked " + std::to_string(lines) + " lines without applying them.";
}

}  // namespace tarnwick::script
