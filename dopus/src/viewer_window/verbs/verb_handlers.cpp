// The window's table of EDIT verb handlers and its lookups: the row of a
// verb, the check of a verb line and the applying of a checked line.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/script/grammar.h"
#include "tarnwick/script/script_text.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/verbs/control_edit.h"
#include "viewer_window/verbs/edit_add_verbs.h"
#include "viewer_window/verbs/edit_camera_verbs.h"
#include "viewer_window/verbs/edit_file_verbs.h"
#include "viewer_window/verbs/edit_ground_verbs.h"
#include "viewer_window/verbs/edit_key_verbs.h"
#include "viewer_window/verbs/edit_light_verbs.h"
#include "viewer_window/verbs/edit_node_verbs.h"
#include "viewer_window/verbs/edit_rig_verbs.h"
#include "viewer_window/verbs/edit_timeline_verbs.h"
#include "viewer_window/verbs/verb_handlers.h"

namespace tarnwick::dopus {

using Node = script::ControlNode;
using script::EditLine;

namespace {

using Words = std::vector<std::string>;
using Found = std::span<const int32_t>;

}  // namespace

namespace {

using script::EditVerb;

// A handler's check or applier made from a function that takes less.
template <std::string (*F)(const ViewerState&, const Words&, VerbPlan&)>
std::string without_nodes(const ViewerState& s, const Words& w, std::span<const Node>, VerbPlan& plan) {
    // F is a template argument, so each use is a plain function of its own whose address fits the
    // table's PlanVerb pointer. The nodes are dropped here: such a verb is checked from its words
    // and the state alone.
    return F(s, w, plan);
}

// Drops only the found objects; the wrapped applier still gets the line and can write to the body.
template <void (*F)(ViewerState&, HWND, const EditLine&, const VerbPlan&, std::string&)>
void with_body(ViewerState& s, HWND window, const EditLine& line, const VerbPlan& plan, Found, std::string& body) {
    F(s, window, line, plan, body);
}

// For appliers that neither look at found objects nor report anything: the body stays as it was.
template <void (*F)(ViewerState&, HWND, const EditLine&, const VerbPlan&)>
void without_body(ViewerState& s, HWND window, const EditLine& line, const VerbPlan& plan, Found, std::string&) {
    F(s, window, line, plan);
}

// The plan has to carry all that F needs, since the line itself is not passed on.
template <void (*F)(ViewerState&, HWND, const VerbPlan&)>
void plan_only(ViewerState& s, HWND window, const EditLine&, const VerbPlan& plan, Found, std::string&) {
    F(s, window, plan);
}

// Later lines of the verbs that take their batch whole are accepted and do
// nothing here.
std::string accept_later_line(const ViewerState&, const Words&, std::span<const Node>, VerbPlan&) { return {}; }

std::string plan_file_line(const ViewerState& s, const Words& w, std::span<const Node>, VerbPlan& plan) {
    // Only the plan's file part is handed over, so a file verb's check leaves the other plan
    // fields untouched.
    return plan_export_line(s, w, plan.file);
}

// "add light" and "add terrain"; a batch of "add model" lines lands its own way.
void apply_add(ViewerState& s, HWND window, const EditLine& line, const VerbPlan& plan, Found, std::string& body) {
    // The light applier is asked first and tells by its result whether the line was its own; only
    // when it declines does the ground applier get the line.
    if (!apply_light_line(s, window, line, plan, body)) apply_ground_line(s, window, line, plan, body);
}

void apply_aim(ViewerState& s, HWND window, const EditLine& line, const VerbPlan& plan, Found, std::string& body) {
    // "aim" shares its check with "add" but goes to the light applier alone, so the result is not
    // needed.
    apply_light_line(s, window, line, plan, body);
}

void apply_scatter(ViewerState& s, HWND window, const EditLine& line, const VerbPlan& plan, Found,
                   std::string& body) {
    apply_ground_line(s, window, line, plan, body);
}

// A row of the light list, or a placed light's node.
void apply_light(ViewerState& s, HWND window, const EditLine& line, const VerbPlan& plan, Found at,
                 std::string& body) {
    if (plan.has_light_row) {
        // Without a new state the scene state and the panel both stay as they are; the body is
        // passed along for what there is to tell.
        if (std::optional<SceneState> state = light_row_state(s, line, plan, body)) {
            s.scene_state = std::move(*state);
            // Must follow the assignment, because the panel takes its view from the state just
            // stored.
            s.display_panel.take_view(s.scene_state);
        }
        return;
    }
    apply_light_switch(s, window, line, plan, first_found(at), body);
}

// The columns are verb, check, applier, then the flags structural, writes_file and own_clock,
// which are false where a row leaves them out. The "actor" row therefore spells out two false
// values to reach own_clock. A null check makes plan_edit_line refuse the line; a null applier
// makes apply_scene_edit change nothing. A new verb needs its row at the same position as in the
// enumeration.
constexpr VerbHandler kHandlers[] = {
    {EditVerb::undo, nullptr, nullptr},
    {EditVerb::redo, nullptr, nullptr},
    {EditVerb::remove, plan_remove, apply_remove, true},
    {EditVerb::duplicate, plan_duplicate, apply_duplicate, true},
    {EditVerb::group, plan_group, apply_group, true},
    {EditVerb::ungroup, plan_ungroup, apply_ungroup, true},
    {EditVerb::attach, plan_attach, apply_attach, true},
    {EditVerb::detach, plan_detach, apply_detach, true},
    {EditVerb::place, plan_place, apply_place, true},
    {EditVerb::turn, plan_turn, apply_turn, true},
    {EditVerb::on, plan_on_floor, apply_on_floor, true},
    {EditVerb::lay, plan_lay_flat, apply_lay_flat, true},
    {EditVerb::select, plan_select, apply_select, true},
    {EditVerb::add, plan_add_line, apply_add},
    {EditVerb::scatter, plan_scatter_line, apply_scatter, true},
    {EditVerb::aim, plan_add_line, apply_aim, true},
    {EditVerb::promote, without_nodes<plan_promote_line>, with_body<apply_promote_line>, true},
    {EditVerb::light, plan_light_line, apply_light},
    {EditVerb::key, without_nodes<plan_key_line>, with_body<apply_key_line>},
    {EditVerb::unkey, without_nodes<plan_key_line>, with_body<apply_key_line>},
    {EditVerb::time, without_nodes<plan_timeline_line>, without_body<apply_timeline_line>},
    {EditVerb::play, without_nodes<plan_timeline_line>, without_body<apply_timeline_line>},
    {EditVerb::stop, without_nodes<plan_timeline_line>, without_body<apply_timeline_line>},
    {EditVerb::range, without_nodes<plan_timeline_line>, without_body<apply_timeline_line>},
    {EditVerb::layer, without_nodes<plan_timeline_line>, without_body<apply_timeline_line>},
    {EditVerb::drive, plan_drive_line, plan_only<apply_drive_line>},
    {EditVerb::camera, plan_camera_line, with_body<apply_camera_edit>},
    {EditVerb::frame, plan_frame, apply_frame, true},
    {EditVerb::autorig, without_nodes<plan_autorig_line>, nullptr},
    {EditVerb::joint, without_nodes<plan_rig_line>, with_body<apply_rig_line>},
    {EditVerb::bone, without_nodes<plan_rig_line>, with_body<apply_rig_line>},
    {EditVerb::motion, plan_motion_line, nullptr},
    {EditVerb::actor, plan_actor_line, plan_only<apply_actor_line>, false, false, true},
    {EditVerb::rig, without_nodes<plan_rig_line>, with_body<apply_rig_line>},
    {EditVerb::open, plan_add_line, nullptr},
    {EditVerb::still, plan_file_line, nullptr, false, true},
    {EditVerb::screenshot, plan_file_line, nullptr, false, true},
    {EditVerb::record, plan_file_line, nullptr, false, true},
    {EditVerb::sprite, plan_file_line, nullptr, false, true},
    {EditVerb::save, plan_file_line, nullptr, false, true},
    {EditVerb::destination, accept_later_line, nullptr},
    {EditVerb::journal, accept_later_line, nullptr},
    {EditVerb::script, plan_file_line, nullptr, false, true},
    {EditVerb::export_, plan_file_line, nullptr, false, true},
    {EditVerb::paint, nullptr, nullptr},
    {EditVerb::template_, accept_later_line, nullptr},
    {EditVerb::run, nullptr, nullptr},
    {EditVerb::set, nullptr, nullptr},
    {EditVerb::press, nullptr, nullptr},
};

// One row a verb, in the verbs' order, so that a verb finds its row by its
// number.
constexpr bool one_row_a_verb() {
    // The count is compared first: a missing last row would otherwise pass, since the rows before
    // it still match their numbers.
    if (std::size(kHandlers) != script::edit_verb_count) return false;
    for (size_t i = 0; i < std::size(kHandlers); ++i)
        if (size_t(kHandlers[i].verb) != i) return false;
    return true;
}
// Evaluated while compiling, so a verb added or moved in the grammar without its row stops the
// build instead of sending lines to a neighbour's handler.
static_assert(one_row_a_verb());

}  // namespace

// The span points into the constant table, which lives as long as the program, so callers may keep
// it.
std::span<const VerbHandler> verb_handlers() { return kHandlers; }

// Indexes without a search or a range check. That holds because the table's order is asserted
// above and the argument is one of the grammar's verbs.
const VerbHandler& verb_handler(EditVerb verb) { return kHandlers[size_t(verb)]; }

// Looks at the line's kind before its first word, so a key, node or control line that happens to
// begin with a verb's word still gives none.
std::optional<EditVerb> verb_of(const EditLine& line) {
    if (line.kind != script::EditLineKind::verb || line.words.empty()) return std::nullopt;
    return script::edit_verb_named(line.words[0]);
}

std::string plan_edit_line(const ViewerState& s, const EditLine& line, std::span<const Node> nodes,
                           VerbPlan& plan) {
    if (line.words.empty()) return script::control_error("no-verb", "");
    const std::optional<EditVerb> verb = script::edit_verb_named(line.words[0]);
    // An unknown word and a verb whose row has no check end up alike: "undo" is in the table, but
    // its null check gives the same "no-verb" refusal, naming the word.
    const PlanVerb check = verb ? verb_handler(*verb).plan : nullptr;
    if (!check) return script::control_error("no-verb", line.words[0]);
    // The check gets the whole word list, the verb itself still at index 0. Its answer is passed
    // on unchanged: empty means the plan is filled.
    return check(s, line.words, nodes, plan);
}

// Expects a plan filled by plan_edit_line for this same line. The plan names nodes by id, and the
// ids are turned into object positions only now, because earlier lines of the batch may have
// removed or moved objects.
void apply_scene_edit(ViewerState& s, HWND window, const EditLine& line, const VerbPlan& plan, std::string& body) {
    const std::optional<EditVerb> verb = line.words.empty() ? std::nullopt : script::edit_verb_named(line.words[0]);
    if (!verb) return;
    const VerbHandler& handler = verb_handler(*verb);
    // A character's clock is kept by its skeleton, also for a model shown
    // alone, which has no object to find.
    if (handler.own_clock) return handler.apply(s, window, line, plan, {}, body);
    // Filled in the order of the plan's nodes, so at[k] is the object of plan.nodes[k]. A plan
    // that names no nodes leaves it empty and the applier still runs.
    std::vector<int32_t> at;
    for (uint32_t id : plan.nodes) {
        int32_t found = -1;
        // The search runs to the end of the list, so the last object with the id would count.
        for (size_t i = 0; i < s.objects.size(); ++i)
            if (uint32_t(s.objects[i].id) == id) found = int32_t(i);
        // One lost node drops the whole line, before its applier has changed anything. With nodes
        // 5 and 9 planned and 9 removed by an earlier line, 5 is left alone too and the body gets
        // a note with the line's number.
        if (found < 0) {
            body += "line " + std::to_string(line.line) + ": a node it names went earlier in the batch\n";
            return;
        }
        at.push_back(found);
    }
    // Positions hold only for this call: an applier that adds or removes objects can shift them,
    // which is why they are found anew for each line.
    if (handler.apply) handler.apply(s, window, line, plan, at, body);
}

}  // namespace tarnwick::dopus
