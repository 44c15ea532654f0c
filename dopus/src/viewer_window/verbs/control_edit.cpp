// The edit batch: busy and revision gates, the first line's hand-off, every
// line parsed and checked before anything changes, the rules on lines that
// stand alone, the dry run, and the edit proper as one undo step.
#include "viewer_window/verbs/control_edit.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tarnwick/base/log.h"
#include "tarnwick/composition/objects/compose.h"
#include "tarnwick/scene_state/scene_state.h"
#include "tarnwick/scene_state/scene_state_lists.h"
#include "tarnwick/script/answer_names.h"
#include "tarnwick/script/grammar.h"
#include "tarnwick/script/line_expansion.h"
#include "tarnwick/script/scene_script.h"
#include "tarnwick/script/script_text.h"
#include "tarnwick/viewer_records/lists/setup_line_rules.h"
#include "viewer_window/files/named_setups.h"
#include "viewer_window/galleries/window_libraries.h"
#include "viewer_window/history/history.h"
#include "viewer_window/input/turntable.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/pane/panel_settings.h"
#include "viewer_window/rig/paint_verb.h"
#include "viewer_window/rig/rig_binding.h"
#include "viewer_window/scene_edits/add_objects.h"
#include "viewer_window/scene_edits/pick_pose.h"
#include "viewer_window/scene_edits/scene_state_lines.h"
#include "viewer_window/state/object_list.h"
#include "viewer_window/state/small_texts.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
#include "viewer_window/verbs/control_files.h"
#include "viewer_window/verbs/control_nodes.h"
#include "viewer_window/verbs/control_templates.h"
#include "viewer_window/verbs/control_verbs.h"
#include "viewer_window/verbs/edit_add_verbs.h"
#include "viewer_window/verbs/edit_file_verbs.h"
#include "viewer_window/verbs/edit_light_verbs.h"
#include "viewer_window/verbs/edit_rig_verbs.h"
#include "viewer_window/verbs/script_runs.h"
#include "viewer_window/verbs/value_choices.h"
#include "viewer_window/verbs/verb_handlers.h"

namespace tarnwick::dopus {
namespace {

using script::EditLine;
using script::EditLineKind;
using script::EditVerb;
using platform::ControlAnswer;
using platform::ControlStatus;

// Client text echoed in a refusal stays on its line.
constexpr size_t kReasonBytes = 1024;

struct RefusalList {
    std::string text;
    uint32_t count = 0;
    void add(int32_t line, std::string_view reason) {
        note_line_error(text, count, line, script::answer_name(reason, kReasonBytes));
    }
};

ControlAnswer answer_of(ControlStatus status, std::string text, uint32_t applied = 0, uint32_t refused = 0) {
    ControlAnswer a = platform::make_control_answer(status, text);
    a.aux0 = applied;
    a.aux1 = refused;
    return a;
}

uint32_t newlines_in(std::string_view text) { return uint32_t(std::count(text.begin(), text.end(), '\n')); }

const SceneLine* find_line(const SceneLines& lines, std::string_view key) {
    const SceneLine* found = nullptr;
    for (const SceneLine& l : lines)
        if (l.key == key) found = &l;
    return found;
}

// The list that names the values of a choice key.
const char* choice_list(std::string_view key) {
    if (key == "env.id") return "envs";
    if (key == "scene.variant") return "variants";
    if (key == "scene.display_mode") return "modes";
    return "floors";
}

// The value a key has once the batch is applied, as far as its key lines
// say: the last line of the batch that sets it, else the current one.
std::string value_after(const std::vector<EditLine>& steps, const SceneLine* now, std::string_view key) {
    std::string value = now ? now->value : std::string();
    for (const EditLine& l : steps)
        if (l.kind == EditLineKind::key && script::canonical_key(l.key) == key)
            value = std::string(script::trim_blanks(l.value));
    return value;
}

// How many of the listed lights are the model's own (kind 1) or glowing
// parts (kind 2).
size_t listed_lights_of(const ViewerState& s, uint32_t kind) {
    size_t n = 0;
    for (const LightRef& l : listed_lights(s)) n += l.kind == kind;
    return n;
}

// Each number of a value as the shortest text that reads back as the same
// float ("0.01", not "0.00999999978"); other words as they are.
std::string shortest_numbers(const std::string& value) {
    std::istringstream words(value);
    std::string out, word;
    while (words >> word) {
        if (!out.empty()) out += ' ';
        char* end = nullptr;
        const double v = std::strtod(word.c_str(), &end);
        out += end && *end == 0 ? script::format_shortest(float(v)) : word;
    }
    return out;
}

// One key line checked against the setup as it stands: its choices by name,
// its form and range (a value the panel holds to a range is replaced by
// the value it takes, and `note` says so), the facts the value needs, and
// the round trip through the scene state.
std::string check_key_line(const ViewerState& s, const SceneLines& current, const std::vector<EditLine>& steps,
                           EditLine& line, std::string& note) {
    const SceneState& view = s.scene_state;
    line.key = std::string(script::canonical_key(line.key));
    const std::string& key = line.key;
    if (key == "env.id" && environments_still_listing(s)) return "the gallery is still being listed; ask again";
    if (const auto why = script::read_only_key_reason(key)) return key + " is read-only: " + std::string(*why);
    // The per-light switches follow the lights the model has.
    if (key.starts_with("lights.member."))
        return key + " is read-only: a light is switched with the light verb, as list lights names it";
    const SceneLine* now = find_line(current, key);
    if (!now) return "no key is called " + key;
    const std::string like = key + " holds a value like " + now->value;
    if (is_choice_key(key)) {
        std::string value, error;
        if (!script::resolve_named_value(key, scene_value_choices(s, key), line.value, value, error))
            return error + "; list " + choice_list(key) + " names them";
        line.value = value;
    }
    std::optional<SceneKeyRule> rule = scene_key_rule(key);
    if (rule) {
        // The ranges that follow the window's galleries.
        if (key == "gobo.image" && !s.libraries.gobos.empty()) rule->hi = double(s.libraries.gobos.size());
        if (key == "backdrop.image" && !s.libraries.backdrops.empty()) rule->hi = double(s.libraries.backdrops.size());
        // A clip is one of the model's.
        if (key == "anim.clip" && !s.scene.clips.empty()) rule->hi = double(s.scene.clips.size() - 1);
        const SceneKeyValue checked = check_scene_key_value(key, *rule, line.value, now->value);
        if (!checked.ok) return checked.refusal;
        // A value that reads back as given (0.01 at a range's end of 0.01,
        // a float a little below it) is not said to be taken as another.
        const std::string given(script::trim_blanks(line.value));
        const std::string taken = shortest_numbers(checked.value);
        if (checked.taken && taken != shortest_numbers(given))
            note += "line " + std::to_string(line.line) + ": " + key + " takes " + scene_key_form_text(*rule) +
                    ", so " + given + " is taken as " + taken + "\n";
        line.value = checked.value;
    }
    const std::string unlike = rule ? like + ": " + scene_key_form_text(*rule) : like;
    // The turntable's slowest turn is 3 degrees a second.
    if (key == "spin.rate" && std::strtod(line.value.c_str(), nullptr) > 0 &&
        std::strtod(line.value.c_str(), nullptr) < 3)
        return like + ": the pane turns at 3 to 180 degrees a second, and 0 stops it";
    // The panel lets go of a picture the gallery does not hold: once the
    // gallery is listed, the range above ends at its last picture, and an
    // empty one takes none.
    if (key == "gobo.image" && line.value != "0" && gobos_listed(s) && s.libraries.gobos.empty())
        return like + ": the gobo gallery holds no pictures";
    if (key == "backdrop.image" && line.value != "0" && backdrops_listed(s) && s.libraries.backdrops.empty())
        return like + ": the backdrop gallery holds no pictures";
    // A picture gobo shows a picture of the gobo gallery, and only a
    // picture gobo shows one: the panel drops either half alone.
    const auto after = [&](std::string_view other) { return value_after(steps, find_line(current, other), other); };
    if (key == "gobo.kind" && line.value == "1" && after("gobo.image") == "0")
        return like + ": 1 shows a picture of the gobo gallery, which gobo.image names in the same batch";
    if (key == "gobo.image" && line.value != "0" && after("gobo.kind") != "1")
        return like + ": a picture is shown by a picture gobo, which gobo.kind = 1 makes in the same batch";
    // A group switch needs the group's lights.
    if ((key == "lights.file" || key == "lights.glowing") && line.value != "-1" &&
        listed_lights_of(s, key == "lights.file" ? 1u : 2u) == 0)
        return like + (key == "lights.file" ? ": the model has no lights of its own"
                                            : ": the model has no glowing parts");
    if (!script::value_like(now->value, line.value)) return unlike;
    const SceneState tried = read_scene_state({{key, line.value}}, view);
    const SceneLines written = write_scene_state(tried);
    const SceneLine* back = find_line(written, key);
    if (back && !script::values_agree(line.value, back->value)) return unlike;
    return {};
}

int32_t index_of_object(const ViewerState& s, uint32_t id) {
    for (size_t i = 0; i < s.objects.size(); ++i)
        if (uint32_t(s.objects[i].id) == id) return int32_t(i);
    return -1;
}

bool is_whole_id(std::string_view v, uint32_t& id) {
    if (v.empty() || v.size() > 10) return false;
    uint64_t n = 0;
    for (char c : v) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + uint64_t(c - '0');
    }
    if (n < 1 || n > 2147483647) return false;
    id = uint32_t(n);
    return true;
}

bool is_structural(const EditLine& line) {
    const std::optional<EditVerb> verb = verb_of(line);
    return verb && verb_handler(*verb).structural;
}

bool writes_file(const EditLine& line) {
    const std::optional<EditVerb> verb = verb_of(line);
    return verb && verb_handler(*verb).writes_file;
}

bool is_history(const EditLine& line) { return verb_of(line) == EditVerb::undo || verb_of(line) == EditVerb::redo; }

bool adds_model(const EditLine& line) {
    return verb_of(line) == EditVerb::add && line.words.size() > 1 && line.words[1] == "model";
}

// The rules on lines that stand in a batch of their own, each broken one a
// refusal against the first line.
void check_batch_alone(const std::vector<EditLine>& steps, RefusalList& refusals) {
    size_t history = 0, open = 0, file = 0, autorig = 0, motion = 0, paint = 0, add_model = 0;
    for (const EditLine& l : steps) {
        const std::optional<EditVerb> v = verb_of(l);
        history += is_history(l);
        open += v == EditVerb::open;
        file += writes_file(l);
        autorig += v == EditVerb::autorig;
        motion += v == EditVerb::motion;
        paint += v == EditVerb::paint;
        add_model += adds_model(l);
    }
    const size_t n = steps.size();
    const int32_t first = steps.empty() ? 1 : steps[0].line;
    if (history && history != n) refusals.add(first, "undo and redo stand in a batch of their own");
    if (open && n > 1) refusals.add(first, "open stands in a batch of its own");
    if (file && n > 1) refusals.add(first, "a file is written in a batch of its own");
    if (autorig && n > 1) refusals.add(first, "autorig stands in a batch of its own");
    if (motion && motion != n) refusals.add(first, "motion lines stand in a batch of their own");
    if (paint && paint != n) refusals.add(first, "paint lines stand in a batch of their own");
    if (add_model && add_model != n) refusals.add(first, "add lines stand in a batch of their own");
}

// The steps in line order; the first one with nothing to step to ends the
// batch, and the lines after it are not run.
ControlAnswer run_history_lines(ViewerState& s, HWND window, const std::vector<EditLine>& steps) {
    RefusalList missed;
    uint32_t applied = 0;
    for (const EditLine& l : steps) {
        const bool undo = verb_of(l) == EditVerb::undo;
        if (!(undo ? undo_step(s, window) : redo_step(s, window))) {
            missed.add(l.line, std::string("nothing to ") + (undo ? "undo" : "redo"));
            break;
        }
        ++applied;
    }
    // The panel shows the setup the steps put back.
    if (applied > 0) s.display_panel.take_view(s.scene_state);
    const ControlStatus status = missed.count == 0 ? ControlStatus::Ok
                                 : applied == 0    ? ControlStatus::Refused
                                                   : ControlStatus::Partial;
    InvalidateRect(window, nullptr, FALSE);
    return answer_of(status, missed.text, applied, missed.count);
}

// The objects' fields that node lines set, taken back from their copies
// (the window's objects and its next object id).
void put_objects_back(std::vector<SceneObjectSource>& objects, int32_t& next_object_id,
                      std::vector<SceneObjectSource> kept, int32_t next_id) {
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i < objects.size()) {
            kept[i].model = objects[i].model;
            if (!kept[i].model && !kept[i].light) kept[i].scene = std::move(objects[i].scene);
        }
    }
    objects = std::move(kept);
    next_object_id = next_id;
}

}  // namespace

ControlAnswer would_apply_answer(size_t lines, std::string_view what) {
    std::string text = "would apply " + std::to_string(lines) + " lines\n";
    if (!what.empty()) text += std::string(what) + "\n";
    return answer_of(ControlStatus::Ok, std::move(text));
}

ControlAnswer control_edit(ViewerState& s, HWND window, const platform::ControlRequest& request,
                           platform::ControlCall* caller) {
    if (const auto busy = control_busy_reason(s)) return answer_of(ControlStatus::Busy, *busy);
    if ((request.mode & 2u) && request.base != s.scene_revision)
        return answer_of(ControlStatus::Stale, "the scene is at revision " + std::to_string(s.scene_revision));

    if (s.control) s.control->batch_template_runs.clear();

    // The first line may hand the whole batch to a verb of its own.
    std::vector<script::Line> lines = script::split_lines(request.text);
    if (!lines.empty()) {
        std::vector<std::string> words;
        std::string split_error;
        script::split_words(lines[0].text, words, split_error);
        const std::optional<EditVerb> verb = words.empty() ? std::nullopt : script::edit_verb_named(words[0]);
        // A dry run checks the verb and answers what it would do.
        const bool dry_run = request.mode & 1u;
        if (verb == EditVerb::template_) return control_template(s, window, lines, dry_run);
        if (verb == EditVerb::journal) return control_journal(s, window, lines.size(), words, dry_run);
        if (verb == EditVerb::destination) return control_destination(s, window, lines.size(), words, dry_run);
        if (verb == EditVerb::script && words.size() >= 2 && (words[1] == "open" || words[1] == "run"))
            return control_script(s, window, lines, words, dry_run);
    }

    // Run lines become their templates' lines.
    if (request.text.find(script::edit_verb_word(EditVerb::run)) != std::string::npos) {
        std::string expanded, errors;
        if (!expand_batch_templates(s, request.text, expanded, errors, 0,
                                    s.control ? &s.control->batch_template_runs : nullptr))
            return answer_of(ControlStatus::Refused, errors, 0, newlines_in(errors));
        lines = script::split_lines(expanded);
    }

    // Every line parsed; a statement that works something out first gets
    // its values put in.
    RefusalList parse_refusals;
    std::vector<EditLine> steps;
    give_script_ids(s.content_kind, s.objects, s.composition);
    const script::Evaluator evaluator = scene_evaluator(s, nullptr);
    for (const script::Line& line : lines) {
        script::Line read = line;
        if (is_template_call_line(line.text)) {
            std::string expanded, error;
            bool pending = false;
            if (!script::expand_line(line.text, evaluator, expanded, error, pending)) {
                parse_refusals.add(line.number, pending ? std::string("a name waits for a job") : error);
                continue;
            }
            read.text = expanded;
        }
        EditLine step;
        std::string error;
        if (!script::parse_edit_line(read, step, error)) {
            parse_refusals.add(line.number, error);
            continue;
        }
        steps.push_back(std::move(step));
    }
    if (steps.empty() && parse_refusals.count == 0) return answer_of(ControlStatus::BadRequest, "the batch holds no lines");
    const bool lone_open = steps.size() == 1 && parse_refusals.count == 0 && verb_of(steps[0]) == EditVerb::open;
    if (s.content_kind != ContentKind::model && !lone_open) return answer_of(ControlStatus::Refused, "no model is open", 0, 1);

    // Every step checked against the scene as it stands. Paint lines are
    // checked against the model alone: a batch of them needs neither the
    // setup's lines nor the node list.
    const bool paint_only = std::all_of(steps.begin(), steps.end(), [](const EditLine& l) { return verb_of(l) == EditVerb::paint; });
    const SceneLines current =
        s.content_kind == ContentKind::model && !paint_only ? current_setup_lines(shown_setup(s)) : SceneLines{};
    const std::vector<script::ControlNode> nodes =
        paint_only ? std::vector<script::ControlNode>() : control_nodes(s);
    std::vector<int32_t> resolved(steps.size(), -1);
    std::vector<VerbPlan> plans(steps.size());
    std::vector<script::ControlDesc> controls;
    std::vector<std::pair<uint32_t, std::string>> new_ids;  // node id, the id text given
    // A paint batch runs on the plans its check made: the points are read once.
    std::vector<PaintLinePlan> paint_plans;
    RefusalList refusals;
    // What the key lines' values became where the panel takes another.
    std::string notes;
    // The cameras the batch's "camera add" lines add, in line order: a later
    // line of the batch may name them.
    std::vector<std::string> batch_cameras;
    for (size_t i = 0; i < steps.size(); ++i) {
        EditLine& step = steps[i];
        std::string why;
        switch (step.kind) {
        case EditLineKind::key: why = check_key_line(s, current, steps, step, notes); break;
        case EditLineKind::node: {
            const int32_t row = script::resolve_node_ref(nodes, step.node, why);
            if (row < 0) break;
            resolved[i] = row;
            const script::ControlNode& node = nodes[size_t(row)];
            if (step.key != "id") {
                why = check_node_leaf(step, node);
                break;
            }
            uint32_t id = 0;
            if (!is_whole_id(step.value, id)) {
                why = "id takes a whole number from 1";
                break;
            }
            const bool other_holds = std::any_of(nodes.begin(), nodes.end(), [&](const script::ControlNode& n) {
                return n.id == id && n.id != node.id;
            });
            const bool given_twice = std::any_of(new_ids.begin(), new_ids.end(), [&](const auto& p) {
                return p.second == step.value && p.first != node.id;
            });
            if (other_holds || given_twice) why = "#" + std::to_string(id) + " is another node's";
            else new_ids.emplace_back(node.id, step.value);
            break;
        }
        case EditLineKind::verb:
            if (is_history(step)) break;
            if (verb_of(step) == EditVerb::paint) {
                if (paint_plans.empty()) paint_plans.resize(steps.size());
                why = check_paint_line(s, step, paint_plans[i]);
                break;
            }
            if (verb_of(step) == EditVerb::camera) plans[i].batch_cameras = batch_cameras;
            why = plan_edit_line(s, step, nodes, plans[i]);
            if (why.empty() && plans[i].camera_verb == "add") batch_cameras.push_back(plans[i].name);
            break;
        case EditLineKind::control: {
            if (controls.empty()) controls = control_pages(s);
            const int32_t at = script::resolve_control(controls, step.path, step.press, why);
            if (at < 0) break;
            resolved[i] = at;
            const script::ControlDesc& c = controls[size_t(at)];
            why = script::control_unavailable_reason(c);
            if (why.empty() && !step.press) {
                float value = 0, rgb[3] = {0, 0, 0};
                why = script::check_control_value(c, step.value, value, rgb);
            }
            break;
        }
        }
        if (!why.empty()) refusals.add(step.line, why);
    }
    check_batch_alone(steps, refusals);
    if (parse_refusals.count + refusals.count > 0)
        return answer_of(ControlStatus::Refused, parse_refusals.text + refusals.text, 0,
                         parse_refusals.count + refusals.count);
    if (request.mode & 1u) return would_apply_answer(steps.size());

    const std::optional<EditVerb> first_verb = verb_of(steps[0]);
    if (is_history(steps[0])) return run_history_lines(s, window, steps);
    // Painting keeps its own stroke history.
    if (first_verb == EditVerb::paint) return control_paint(s, window, steps, paint_plans);
    // A file line changes nothing in the scene: its job writes the file.
    if (writes_file(steps[0])) return start_export(s, window, plans[0].file);
    if (first_verb == EditVerb::open) return start_open(s, window, plans[0]);
    if (first_verb == EditVerb::motion) return start_motion_lines(s, window, steps, plans);
    // The fit lands later as an edit of its own.
    if (first_verb == EditVerb::autorig) {
        commit_history_step(s);
        return start_autorig(s, plans[0]);
    }
    if (adds_model(steps[0])) {
        // What came before is a step of its own; each model lands as one.
        commit_history_step(s);
        return start_adds(s, window, steps, plans);
    }

    // The edit proper: what came before the batch is a step of its own.
    commit_history_step(s);
    // What the batch is put back to when its caller's wait runs out.
    const std::optional<HistoryStep> before =
        caller && s.baseline_set ? std::optional<HistoryStep>(s.baseline) : std::nullopt;
    const uint64_t give_up_at =
        caller && caller->wait_ms() > 0 ? caller->handed_at() + caller->wait_ms() / 10 * 9 : UINT64_MAX;
    const auto out_of_time = [&] { return before && GetTickCount64() >= give_up_at; };
    const auto put_back = [&] {
        restore_step(s, window, *before);
        s.display_panel.take_view(s.scene_state);
        s.history_commit_pending = false;
        InvalidateRect(window, nullptr, FALSE);
        TW_WARN("control: a batch of {} lines was put back: its caller's wait of {} ms ran out", steps.size(),
                caller->wait_ms());
        return answer_of(ControlStatus::InternalError, kBatchTooLong, 0, 0);
    };
    const bool structural = std::any_of(steps.begin(), steps.end(), [](const EditLine& l) {
        return l.kind == EditLineKind::node || is_structural(l);
    });
    std::string body = notes;
    if (structural) {
        const bool was_empty = s.objects.empty();
        if (!seed_scene_objects(s.content_kind, s.file_path, s.scene, s.objects, s.composition))
            return answer_of(ControlStatus::InternalError, "the model has no node to edit");
        assign_object_ids(s.objects, s.composition.next_object_id);
        NodeLineEffects effects;
        if (was_empty) {
            size_t roots = 0;
            for (const SceneObjectSource& o : s.objects) roots += o.parent < 0;
            (roots == 1 ? effects.pose : effects.recompose) = true;
        }
        std::vector<SceneObjectSource> kept;
        kept.reserve(s.objects.size());
        for (const SceneObjectSource& o : s.objects) kept.push_back(model_without_scene(o));
        const int32_t next_id = s.composition.next_object_id;
        for (size_t i = 0; i < steps.size(); ++i) {
            const EditLine& step = steps[i];
            if (step.kind != EditLineKind::node) continue;
            const int32_t at = index_of_object(s, nodes[size_t(resolved[i])].id);
            if (at < 0) continue;
            SceneObjectSource& o = s.objects[size_t(at)];
            if (step.key == "id") {
                uint32_t id = 0;
                is_whole_id(step.value, id);
                o.id = int32_t(id);
                s.composition.next_object_id = std::max(s.composition.next_object_id, int32_t(id) + 1);
                if (reorder_after_renumber(s.objects, s.pointer.picked_object, size_t(at), kept)) effects.recompose = true;
            } else {
                apply_node_leaf(o, step, effects);
            }
        }
        if (effects.recompose) {
            if (!compose_and_adopt(s, window, nullptr)) {
                put_objects_back(s.objects, s.composition.next_object_id, std::move(kept), next_id);
                const bool none_left = std::none_of(s.objects.begin(), s.objects.end(),
                                                    [](const SceneObjectSource& o) { return o.parent < 0; });
                return answer_of(ControlStatus::Refused,
                                 none_left ? "nothing would be left to draw; nothing was changed"
                                           : "the models could not be composed; nothing was changed",
                                 0, 1);
            }
        } else if (effects.pose) {
            pose_scene_nodes(s.objects, s.scene);
            s.pane_frame.requested_key = 0;
            sync_pick_transform(s.pointer.picked_object, s.objects, s.display_panel);
        }
    }

    // The key lines in one pass, on top of the setup as it stands.
    SceneLines keys;
    for (const EditLine& step : steps)
        if (step.kind == EditLineKind::key) keys.push_back({step.key, step.value});
    const SceneLines setup_before = keys.empty() ? SceneLines{} : current_setup_lines(s.scene_state);
    apply_scene_state_lines(s, window, keys);
    // The pane turns at spin.rate; 0 stops it.
    if (std::any_of(keys.begin(), keys.end(), [](const SceneLine& l) { return l.key == "spin.rate"; }))
        set_continuous_motion(s, window, s.scene_state.spin_rate > 0);
    // The view, playback and the pane mode make no step, yet a line that
    // changes them (a clip, the skeleton shown) changes what a look shows:
    // a look kept from before is no longer one of this scene.
    if (!keys.empty() && !same_setup_lines(current_setup_lines(s.scene_state), setup_before)) ++s.scene_content_serial;
    // The window's environment follows the one the panel took.
    if (std::any_of(keys.begin(), keys.end(), [](const SceneLine& l) { return l.key == "env.id"; })) {
        s.libraries.environment_index = s.display_panel.environment_choice;
        sync_environment_choice(s.libraries, s.environment_choices, s.display_panel, s.environment_id);
    }

    // Control and verb lines in line order.
    bool pressed = false;
    for (size_t i = 0; i < steps.size(); ++i) {
        const EditLine& step = steps[i];
        if (out_of_time()) return put_back();
        if (step.kind == EditLineKind::control) {
            pressed = true;
            if (apply_control_line(s, window, controls[size_t(resolved[i])], step))
                body += "line " + std::to_string(step.line) +
                        ": the press asked for a file or a browser, which is not opened for a model\n";
        } else if (step.kind == EditLineKind::verb) {
            apply_scene_edit(s, window, step, plans[i], body);
        }
    }
    // The presses reach the window as a click's do: the setup, the
    // material variant chosen on its card, the mannequin's colours.
    if (pressed) adopt_panel_settings(s, window);
    // A press of the setups card's Load applies that setup to the pane.
    if (pressed) apply_panel_setup(s, window);

    // Once held, the caller waits for this answer; a caller that gave up
    // already was told the batch failed, so nothing of it may stay.
    if (out_of_time() || (before && !caller->hold())) return put_back();
    commit_history_step(s);
    // A skin bind the batch started (a reach, a falloff, the rigid switch, a
    // moved joint) weighs the skin after the answer: it is a job the caller
    // can wait on.
    uint64_t rebind = 0;
    if ((s.rig.bind_outstanding || s.rig.rebind_pending) && s.rig.fit_control_job == 0 &&
        s.rig.bind_control_job == 0 && s.control) {
        rebind = add_control_job(*s.control, "rebind").id;
        s.rig.bind_control_job = rebind;
        body += "job " + std::to_string(rebind) + " rebind\n";
        sync_rig_binding(s);
    }
    InvalidateRect(window, nullptr, FALSE);
    ControlAnswer answer = answer_of(ControlStatus::Ok, body, uint32_t(steps.size()));
    answer.job_id = rebind;
    return answer;
}

}  // namespace tarnwick::dopus
