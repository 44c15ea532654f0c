// "add model", "add light", "aim" and "open": the checks of their words, the
// placed light made or turned, and the jobs of opening and adding files.
#include "viewer_window/verbs/edit_add_verbs.h"

#include "viewer_window/state/history_stacks.h"
#include "viewer_window/state/viewer_state.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>

#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/scene_files/scene_file.h"
#include "tarnwick/import/mesh_registry.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/script/answer_names.h"
#include "tarnwick/script/grammar.h"
#include "tarnwick/viewer/registry.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/input/gizmo_drag.h"
#include "viewer_window/open/open_file.h"
#include "viewer_window/open/open_scene.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/scene_edits/add_objects.h"
#include "viewer_window/scene_edits/clipboard_objects.h"
#include "viewer_window/scene_edits/light_edits.h"
#include "viewer_window/scene_edits/place_lights.h"
#include "viewer_window/state/control_session.h"
#include "viewer_window/state/object_list.h"
#include "viewer_window/state/open_options.h"
#include "viewer_window/state/script_nodes.h"
#include "viewer_window/verbs/control_edit.h"
#include "viewer_window/verbs/control_nodes.h"
#include "viewer_window/verbs/control_verbs.h"
#include "viewer_window/verbs/edit_ground_verbs.h"

namespace tarnwick::dopus {
namespace {

using Node = script::ControlNode;
using platform::ControlAnswer;
using platform::ControlStatus;

// The four forms double as refusals: a check whose line does not fit returns its form, so editing
// one changes the answer a client reads.
constexpr const char* kAddModelForm = "add model <path> [as <name>] [at x y z]";
constexpr const char* kAddLightForm = "add light point|spot|sun|area [as <name>] [at x y z] [aim x y z | aim <node>]";
constexpr const char* kAimForm = "aim <light> at x y z, or aim <light> at <node>";
constexpr const char* kOpenForm = "open <path> [replace]";
constexpr const char* kSceneExtension = ".twscene";

// The pointer leads into the caller's span and is good only as long as that list stands; null when
// no node has the id.
const Node* node_with(std::span<const Node> nodes, uint32_t id) {
    for (const Node& n : nodes)
        if (n.id == id) return &n;
    return nullptr;
}

// An id that no node carries counts as not a light, so a caller needs no separate test for a
// missing node.
bool is_light_node(std::span<const Node> nodes, uint32_t id) {
    const Node* n = node_with(nodes, id);
    return n && std::string_view(n->kind) == "light";
}

// "library:" and a name: a piece of the online library, never a path.
bool is_library_name(std::string_view path) { return path.size() > 8 && path.substr(0, 8) == "library:"; }

// Both separators count, since a written path may use either; resolved_path turns them into
// backslashes when it joins a folder.
bool is_slash(wchar_t c) { return c == L'\\' || c == L'/'; }

// A drive, a colon and a separator, or a root name such as a server share.
bool is_absolute_path(const std::wstring& p) {
    // The separator after the colon is required: "C:\a.glb" is absolute here, while "C:a.glb" is
    // not.
    if (p.size() >= 3 && std::iswalpha(p[0]) && p[1] == L':' && is_slash(p[2])) return true;
    return p.size() >= 2 && is_slash(p[0]) && is_slash(p[1]);
}

// "<path> is a device, not a file" for a path that names a device or a pipe
// (CON, LPT1.glb, \\.\PhysicalDrive0, \\.\pipe\...), found from its text before
// any job touches it; empty otherwise.
std::string device_refusal(const std::string& written) {
    // An empty string means no device, so callers return the text only when it holds something.
    return is_device_path(std::wstring_view(widen(written))) ? written + " is a device, not a file" : std::string();
}

// The folder of the script that sends the batch, when one runs.
std::wstring script_folder(const ViewerState& s) { return s.control ? s.control->batch_script_folder : std::wstring(); }

}  // namespace

// The text alone decides the result: the disk is not asked, and a path to a file that does not
// exist resolves just the same.
std::wstring resolved_path(const ViewerState& s, const std::string& written, bool script_only) {
    std::wstring path = widen(written);
    if (is_library_name(written) || is_absolute_path(path)) return path;
    std::filesystem::path folder = script_folder(s);
    // The script's folder wins over the shown file's. With script_only the second choice is
    // skipped, so without a script a relative path comes back as written.
    if (folder.empty() && !script_only && !s.file_path.empty()) folder = std::filesystem::path(s.file_path).parent_path();
    if (folder.empty()) return path;
    // Normalising folds the dots away: "../props/chair.glb" in C:\work\scenes becomes
    // C:\work\props\chair.glb.
    std::wstring joined = (folder / std::filesystem::path(path)).lexically_normal().wstring();
    std::replace(joined.begin(), joined.end(), L'/', L'\\');
    return joined;
}

namespace {

// Only A to Z change. The other bytes of a UTF-8 text pass through untouched, so a name outside
// ASCII stays valid.
std::string lower_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

std::string plan_add_model(const ViewerState& s, const std::vector<std::string>& w, VerbPlan& plan) {
    // The options start at word 3, after the verb, "model" and the path; read_name_and_point puts
    // the name and the point into the plan.
    if (w.size() < 3 || w[1] != "model" || !read_name_and_point(w, 3, plan)) return kAddModelForm;
    if (w[2].empty()) return "add names the model's path";
    if (std::string device = device_refusal(w[2]); !device.empty()) return device;
    plan.path = resolved_path(s, w[2], false);
    // An add joins an open model and does not start a scene, so other content, or a model without
    // geometry, refuses the line before any job is made.
    if (s.content_kind != ContentKind::model || !mesh_has_geometry(s.scene)) return "no model is open to add to";
    return {};
}

std::string plan_add_light(const std::vector<std::string>& w, std::span<const Node> nodes, VerbPlan& plan) {
    // The position in this list becomes plan.light_kind, which apply_light_line hands on as the
    // new light's kind: "sun" gives 2. Reordering the words would make other lights.
    static constexpr std::string_view kinds[] = {"point", "spot", "sun", "area"};
    if (w.size() < 3) return kAddModelForm;
    const auto kind = std::find(std::begin(kinds), std::end(kinds), w[2]);
    if (kind == std::end(kinds)) return kAddLightForm;
    plan.light_kind = int32_t(kind - std::begin(kinds));
    size_t i = 3;
    // Options come in any order and a repeated one overwrites the earlier. The two branches with
    // read_point_words do not move i themselves; the loop relies on that call to step past the
    // words it read.
    while (i < w.size()) {
        if (w[i] == "as" && i + 1 < w.size()) {
            plan.name = w[i + 1];
            i += 2;
        } else if (w[i] == "at" && read_point_words(w, i, plan.point)) {
            plan.has_point = true;
        } else if (w[i] == "aim" && read_point_words(w, i, plan.aim_point)) {
            plan.has_aim = true;
            // Zero means the aim is a point. It also clears a node named earlier on the line,
            // which light_target would otherwise prefer to this point.
            plan.aim_node = 0;
        } else if (w[i] == "aim" && i + 1 < w.size()) {
            std::string why;
            // The point form is tried first, so a word after "aim" is looked up as a node only
            // when three numbers could not be read there.
            if (!word_as_node(nodes, w[i + 1], plan.aim_node, why)) return why;
            plan.has_aim = true;
            i += 2;
        } else {
            return kAddLightForm;
        }
    }
    return {};
}

std::string plan_aim(const std::vector<std::string>& w, std::span<const Node> nodes, VerbPlan& plan) {
    std::string why;
    // The word count picks the form: six words carry three numbers, four carry one node. A
    // six-word line with a bad number gets the form back, not a node lookup.
    if (w.size() == 6 && w[2] == "at" && take_numbers(w, 3, 3, plan.aim_point.data())) {
        plan.aim_node = 0;
    } else if (w.size() == 4 && w[2] == "at") {
        if (!word_as_node(nodes, w[3], plan.aim_node, why)) return why;
    } else {
        return kAimForm;
    }
    uint32_t light = 0;
    // The light is looked up after its target, so when both words are wrong the refusal speaks of
    // the target.
    if (!word_as_node(nodes, w[1], light, why)) return why;
    if (!is_light_node(nodes, light)) return script::node_id_text(light) + " is not a light";
    if (plan.aim_node == light) return "a light cannot aim at itself";
    plan.has_aim = true;
    // apply_light_line finds the light to turn as the first entry of plan.nodes, and the target in
    // aim_node or aim_point.
    plan.nodes = {light};
    return {};
}

std::string plan_open(const ViewerState& s, const std::vector<std::string>& w, VerbPlan& plan) {
    if (!(w.size() == 2 || (w.size() == 3 && w[2] == "replace"))) return kOpenForm;
    const std::string& path = w[1];
    if (path.empty()) return "open names the file's path";
    if (std::string device = device_refusal(path); !device.empty()) return device;
    plan.replace = w.size() == 3;
    // Only a running script's folder resolves an open's relative path; a
    // client's path stays as written.
    plan.path = resolved_path(s, path, true);
    // A library name has no file extension to judge, so the type check is left out for it.
    if (!is_library_name(path)) {
        const std::wstring extension = std::filesystem::path(plan.path).extension().wstring();
        // The extension is compared exactly as written. start_open makes the same comparison to
        // choose between the scene and the model route, so the two belong together.
        if (extension != widen(kSceneExtension)) {
            const std::string lower = lower_ascii(narrow(extension));
            const std::vector<std::string_view> known = mesh_decoders().all_extensions();
            // A path without an extension is refused as well, with "this file" standing in the
            // message where the extension would be.
            if (lower.empty() || std::find(known.begin(), known.end(), lower) == known.end())
                return "open takes a model or a scene file, and " + (lower.empty() ? std::string("this file") : lower) +
                       " is neither";
        }
    }
    // This test comes last, so a wrong path is reported before the unsaved work is. The message
    // spells out the line that goes ahead anyway.
    if (s.content_kind == ContentKind::model && !s.objects.empty() && scene_holds_work(s) && !plan.replace)
        return "the scene holds work an open would replace; open " + path + " replace opens over it";
    return {};
}

// An invalid box gives the origin, so a light can still be aimed when there is nothing to measure.
Vec3 centre_of_box(const Bounds& b) {
    if (!b.valid()) return {0, 0, 0};
    return {0.5f * (b.min_x + b.max_x), 0.5f * (b.min_y + b.max_y), 0.5f * (b.min_z + b.max_z)};
}

// The floor of 1e-4 keeps the radius above zero, so default_light_place still sets the light apart
// from its target when the box is a point or invalid.
float radius_of_box(const Bounds& b) { return std::max(1e-4f, b.valid() ? bounding_sphere(b) : 0.0f); }

// Looked up by id at the time of use, because adding or removing objects can shift an index; -1
// when no object has the id any more.
int32_t object_index(const ViewerState& s, uint32_t id) {
    for (size_t i = 0; i < s.objects.size(); ++i)
        if (uint32_t(s.objects[i].id) == id) return int32_t(i);
    return -1;
}

// What a light line aims at: the centre of the aim node's box (the model's
// when the node went earlier in the batch), else the aim point, else the
// model's centre; with the radius of the box the aim stands in.
void light_target(const ViewerState& s, const VerbPlan& plan, Vec3& target, float& radius) {
    Bounds box = s.scene.bounds;
    if (plan.has_aim && plan.aim_node != 0) {
        const int32_t at = object_index(s, plan.aim_node);
        if (at >= 0) box = object_world_bounds(s, at);
    }
    target = centre_of_box(box);
    radius = radius_of_box(box);
    // An aim point replaces only the target. The radius stays that of the whole model, as a bare
    // point has no size to set the light's distance by.
    if (plan.has_aim && plan.aim_node == 0) target = {plan.aim_point[0], plan.aim_point[1], plan.aim_point[2]};
}

// Where a light goes when the line gives no place: in front of the target
// toward the viewer and above it.
Vec3 default_light_place(const ViewerState& s, HWND window, const Vec3& target, float radius) {
    uint32_t width = 1, height = 1;
    pane_size(window, width, height);
    // A pane without width or height, such as a minimised one, counts as one pixel, so the camera
    // is not built with a zero size.
    const Camera camera = orbit_camera_for(s, std::max(width, 1u), std::max(height, 1u));
    const Vec3 up = swap_up_axis(Vec3{0, 1, 0}, s.scene.z_up != 0);
    Vec3 toward{camera.eye.x - target.x, camera.eye.y - target.y, camera.eye.z - target.z};
    // Taking away the part of the direction that runs along the up axis leaves the level direction
    // toward the viewer, so the light's height does not depend on how steeply the camera looks
    // down.
    const float along = toward.x * up.x + toward.y * up.y + toward.z * up.z;
    toward = {toward.x - along * up.x, toward.y - along * up.y, toward.z - along * up.z};
    const float length = std::sqrt(toward.x * toward.x + toward.y * toward.y + toward.z * toward.z);
    // A camera straight above or below the target leaves no level direction to scale to length 1.
    // The fixed axis then stands in, turned for scenes whose up axis is Z.
    toward = std::isfinite(length) && length > 1e-12f ? Vec3{toward.x / length, toward.y / length, toward.z / length}
                                                      : swap_up_axis(Vec3{0, 0, 1}, s.scene.z_up != 0);
    // With Y up, the target at the origin, radius 2 and the eye at (0, 5, 10), the level direction
    // is (0, 0, 1) and the light goes to (0, 2.4, 3).
    return {target.x + toward.x * 1.5f * radius + up.x * 1.2f * radius,
            target.y + toward.y * 1.5f * radius + up.y * 1.2f * radius,
            target.z + toward.z * 1.5f * radius + up.z * 1.2f * radius};
}

std::string file_name_text(const std::wstring& path) { return narrow(file_name_of(path)); }

}  // namespace

std::string plan_add_line(const ViewerState& s, const std::vector<std::string>& w, std::span<const Node> nodes,
                          VerbPlan& plan) {
    // The words must not be empty, as w[0] is read at once. Lines that match none of these tests
    // end in plan_add_model, whose form is the refusal for an unknown kind of add.
    if (script::is_verb_word(w[0], script::EditVerb::aim)) return plan_aim(w, nodes, plan);
    if (script::is_verb_word(w[0], script::EditVerb::open)) return plan_open(s, w, plan);
    if (w.size() >= 2 && w[1] == "light") return plan_add_light(w, nodes, plan);
    if (w.size() >= 2 && w[1] == "terrain") return plan_terrain_line(s, w, plan);
    return plan_add_model(s, w, plan);
}

bool apply_light_line(ViewerState& s, HWND window, const script::EditLine& line, const VerbPlan& plan,
                      std::string& body) {
    const std::string& verb = line.words[0];
    const bool adding = script::is_verb_word(verb, script::EditVerb::add) && line.words.size() >= 2 &&
                        line.words[1] == "light";
    // False tells the caller that the line is another verb's. From here on the result is true even
    // when the work fails, and the failure goes to the body as a note.
    if (!adding && !script::is_verb_word(verb, script::EditVerb::aim)) return false;
    const auto note = [&](std::string_view text) {
        body += "line " + std::to_string(line.line) + ": " + std::string(text) + "\n";
    };
    Vec3 target{0, 0, 0};
    float radius = 1e-4f;
    // The target is worked out now and not in the check, so it takes in what earlier lines of the
    // batch moved or removed.
    light_target(s, plan, target, radius);
    if (adding) {
        const Vec3 place = plan.has_point ? Vec3{plan.point[0], plan.point[1], plan.point[2]}
                                          : default_light_place(s, window, target, radius);
        const int32_t made = add_light_at(s, window, {plan.light_kind, place, target, radius, std::nullopt}, plan.name);
        if (made < 0) {
            note("the light could not be added");
            return true;
        }
        // The new object gets its id before write_made_line reports it to the client.
        assign_object_ids(s.objects, s.composition.next_object_id);
        write_made_line(s, made, body);
        return true;
    }
    // The check saw the light before the batch began; an earlier line may have removed it since,
    // so it is found again and tested for still being a light.
    const int32_t at = plan.nodes.empty() ? -1 : object_index(s, plan.nodes[0]);
    if (at < 0 || !s.objects[size_t(at)].light) {
        note("the light stands where it would aim");
        return true;
    }
    // The light's place is the translation of its world matrix, so a light under a moved parent
    // aims from where it really stands.
    const Mat4 world = object_world_matrix(s.objects, size_t(at));
    const Vec3 from{world.m[12], world.m[13], world.m[14]};
    const Vec3 d{target.x - from.x, target.y - from.y, target.z - from.z};
    const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Written as a negated test so that a distance that is not a number is turned away too, before
    // the division below.
    if (!(distance > 1e-6f)) {
        note("the light stands where it would aim");
        return true;
    }
    // Working on a copy keeps the light's other settings; only the direction changes.
    PlacedLightSpec spec = *s.objects[size_t(at)].light;
    // The direction runs from the light to the target at length 1: from (0, 4, 3) to the origin
    // the distance is 5 and the direction (0, -0.8, -0.6).
    spec.direction[0] = d.x / distance;
    spec.direction[1] = d.y / distance;
    spec.direction[2] = d.z / distance;
    if (!set_object_light(s, window, at, spec)) note("the light could not be aimed");
    return true;
}

ControlAnswer start_open(ViewerState& s, HWND window, const VerbPlan& plan) {
    // The control session must exist here. The job is made before the file is touched, because
    // both routes report their end under its id.
    const uint64_t id = add_control_job(*s.control, "open").id;
    const std::string name = script::answer_name(file_name_text(plan.path));
    ControlAnswer answer =
        platform::make_control_answer(ControlStatus::Ok, "job " + std::to_string(id) + " open " + name + "\n");
    answer.job_id = id;
    answer.aux0 = 1;
    // A scene file goes its own way with the job's id; the options and the callback below serve
    // models only.
    if (std::filesystem::path(plan.path).extension() == widen(kSceneExtension)) {
        open_scene_for_job(s, window, plan.path, id);
        return answer;
    }
    OpenOptions options;
    options.options[Open_Keep_Mapping] = false;
    options.options[Open_Save_Leaving] = options.options[Open_Remember_Recent] = options.options[Open_Report_Zoom] = true;
    options.options[Open_Transient] = false;
    // A script's opening open starts it from the file alone.
    options.options[Open_Bare] = s.script_step_open;
    // The flag is used up by this open, so a later one does not start bare because of it.
    s.script_step_open = false;
    // The shown model goes only for a file that decoded: a file that cannot
    // be read or decoded fails the job and nothing the user had is lost.
    options.keep_shown = true;
    ViewerState* state = &s;
    // The callback can run after this function has returned, so it holds copies of the id and the
    // name. The state is held by pointer and must outlive the open.
    options.then = [state, id, name](bool ok) {
        if (!ok) {
            // Adopting the decoded file failed after the shown content went:
            // what is shown changed, and the revision says so.
            if (state->content_kind == ContentKind::nothing)
                raise_scene_revision(state->scene_revision, state->scene_content_serial);
            // State 2 ends a job as failed and state 1 as done.
            return update_control_job(*state, id, 2, name + " could not be opened");
        }
        // Ids are given before the nodes are listed, since the message names the first node by its
        // id.
        give_script_ids(state->content_kind, state->objects, state->composition);
        const std::vector<script::ControlNode> nodes = control_nodes(*state);
        std::string message = "opened " + name + ", " + std::to_string(nodes.size()) + " objects";
        if (!nodes.empty())
            message += "\n+ " + script::node_id_text(nodes[0].id) + " " + script::answer_name(nodes[0].display_name);
        update_control_job(*state, id, 1, message);
    };
    // A false return fails the job at once. The answer is still Ok with the job's id, so a client
    // learns of the failure from the job and not from this answer.
    if (!open_file(s, window, plan.path.c_str(), options)) update_control_job(s, id, 2, name + " could not be opened");
    return answer;
}

ControlAnswer start_adds(ViewerState& s, HWND window, const std::vector<script::EditLine>& lines,
                         const std::vector<VerbPlan>& plans) {
    std::string body;
    uint64_t first = 0;
    for (size_t i = 0; i < lines.size() && i < plans.size(); ++i) {
        const VerbPlan& plan = plans[i];
        const uint64_t id = add_control_job(*s.control, "add").id;
        // The first job's id is kept for the answer; zero means none has been made yet.
        if (first == 0) first = id;
        PendingAdd add;
        add.name = plan.name;
        add.at = plan.has_point;
        add.position = {plan.point[0], plan.point[1], plan.point[2]};
        add.job = id;
        // The reason is asked for before the add, so it describes the scene as the add found it.
        const std::string refusal = add_refusal(s);
        // A refused add fails only its own job: the loop goes on, and the line still gets its
        // entry in the answer.
        if (!add_scene_object_path(s, window, plan.path, add)) update_control_job(s, id, 2, refusal);
        body += "job " + std::to_string(id) + " add " + script::answer_name(file_name_text(plan.path)) + "\n";
    }
    ControlAnswer answer = platform::make_control_answer(ControlStatus::Ok, body);
    // The answer has room for one id, so it carries the first and the number of lines: three lines
    // with jobs 7, 8 and 9 give 7 here and 3 in aux0, and the body names each job.
    answer.job_id = first;
    answer.aux0 = uint32_t(lines.size());
    return answer;
}

}  // namespace tarnwick::dopus
