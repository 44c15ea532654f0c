// "light" lines: which light a line names, and its switch and shadow set.
#include "viewer_window/verbs/edit_light_verbs.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "viewer_window/state/viewer_state.h"

#include "tarnwick/base/log.h"
#include "tarnwick/composition/lights/rig_place.h"
#include "tarnwick/panels/display/look_cards.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/script/controls.h"
#include "tarnwick/viewer_records/composition/composition_records.h"
#include "viewer_window/anim/light_drivers.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/pane/light_plan_push.h"
#include "viewer_window/scene_edits/light_edits.h"
#include "viewer_window/scene_edits/place_lights.h"
#include "viewer_window/verbs/control_edit.h"
#include "viewer_window/verbs/light_refs.h"

namespace tarnwick::dopus {
namespace {

constexpr const char* kLightForm = "light <name> on|off, or light <name> shadow on|off";

// The rig's lights as they draw: the rig's own, or the three-point lights
// that stand in for the automatic rig once one of them is changed.
std::array<RigLightOverride, 3> drawn_rig_lights(const LightRigRecord& rig) {
    // Returned as a copy, so reading the drawn lights never changes the record; switch_row writes
    // the same three-point lights into the rig when one of them goes off.
    return rig.master ? rig.lights : lighting_setups()[0].lights;
}

// Bounds that are not valid give the origin, so callers get a usable point for an empty scene.
Vec3 box_centre(const Bounds& b) {
    if (!b.valid()) return {0, 0, 0};
    return {0.5f * (b.min_x + b.max_x), 0.5f * (b.min_y + b.max_y), 0.5f * (b.min_z + b.max_z)};
}

float distance_between(const Vec3& a, const Vec3& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

// Scales `v` to length 1, or gives `otherwise` when it has no usable direction. The test is
// written as !(l > 1e-12f) so that it also covers zero and near-zero lengths, where the divisions
// below would give huge or NaN parts; isfinite catches squares that overflowed.
Vec3 unit_or(const Vec3& v, const Vec3& otherwise) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!std::isfinite(l) || !(l > 1e-12f)) return otherwise;
    return {v.x / l, v.y / l, v.z / l};
}

// A node's matrix in the scene: its own local transform and those of the
// nodes carrying it (a node's parent is the bone that carries it).
Mat4 node_matrix(const Scene& scene, int32_t node) {
    Mat4 m;
    // Walks from the node up through its carriers. The loop ends at an index outside the node
    // list, and the step limit ends it if the carriers form a loop. A light without a node (a
    // negative index) does not enter it, so the matrix stays at its starting value.
    for (int32_t at = node, steps = 0; at >= 0 && size_t(at) < scene.nodes.size() && steps < 4096; ++steps) {
        // The carrier's transform goes on the left, so a point is moved by the node's own
        // transform first and by the outermost carrier last.
        m = mat4_mul(scene.nodes[size_t(at)].local_transform, m);
        at = carrier_node(scene.nodes, size_t(at));
    }
    return m;
}

// The placed light a row's light becomes, its place and name; false for a
// row that is no light of the rig or the file.
bool promoted_spec(const ViewerState& s, const LightRef& row, PlacedLightSpec& spec, Vec3& place, std::string& name) {
    const Bounds& bounds = s.scene.bounds;
    const Vec3 centre = box_centre(bounds);
    // The radius sizes everything derived below. The floor keeps it above zero for a scene without
    // valid bounds or with a single point.
    const float radius = std::max(1e-4f, bounds.valid() ? bounding_sphere(bounds) : 0.0f);
    const bool z_up = s.scene.z_up != 0;
    spec = PlacedLightSpec{};
    std::vector<int32_t> scene_index;
    const std::vector<LightRef> lights = listed_lights(s, &scene_index);
    const auto at = std::find(lights.begin(), lights.end(), row);
    // A row missing from the list gives false, and so does a light of group 2, which
    // plan_promote_line refuses as a glowing part.
    if (at == lights.end() || light_group(row.kind) == 2) return false;
    const size_t i = size_t(at - lights.begin());
    // listed_lights puts the three rig lights first, so a position below 3 is also the light's
    // slot in the rig.
    if (i < 3) {
        const RigLightOverride light = drawn_rig_lights(s.scene_state.rig)[i];
        place = orbit_light_position(light, centre, radius, z_up);
        // Floored because the cone below divides by it and the intensity is scaled by its square.
        const float d = std::max(1e-4f, distance_between(place, centre));
        spec.kind = placed_point;
        for (int c = 0; c < 3; ++c) spec.colour[c] = light.color[c];
        // The rig's intensity is taken as the strength at the scene's centre, so it is multiplied
        // by the squared distance. A light of intensity 3 at distance 2 becomes 12, and
        // inverse-square falloff brings that back to 12 / 4 = 3 at the centre.
        spec.intensity = light.intensity * d * d;
        spec.radius = radius * light.size;
        spec.casts = i == 0 ? 1 : 0;
        const Vec3 dir = unit_or({centre.x - place.x, centre.y - place.y, centre.z - place.z}, {0, 0, 1});
        spec.direction[0] = dir.x, spec.direction[1] = dir.y, spec.direction[2] = dir.z;
        // The half angle that takes in 1.25 radii around the centre as seen from the light. With a
        // radius of 1 and a distance of 2 it is atan(0.625), about 0.56 radians or 32 degrees, and
        // the inner cone is 0.7 of that.
        spec.cone_outer = std::atan(1.25f * radius / d);
        spec.cone_inner = 0.7f * spec.cone_outer;
        spec.width = spec.height = 0.8f * radius;
        name = row.name;
        return true;
    }
    // From here on the row is a light of the file. scene_index runs parallel to the list and holds
    // -1 for the rig's three entries, which have returned above, so the index is a real one.
    const SceneLight& light = s.scene.lights[size_t(scene_index[i])];
    const Mat4 m = node_matrix(s.scene, light.node);
    // The position goes in with w = 1 and the direction below with w = 0, so the node's
    // translation moves the place but does not bend the direction.
    const Vec4 p = mat4_mul_vec4(m, {light.position.x, light.position.y, light.position.z, 1});
    const Vec4 d = mat4_mul_vec4(m, {light.direction.x, light.direction.y, light.direction.z, 0});
    const Vec3 dir = unit_or({d.x, d.y, d.z}, {0, 0, -1});
    place = {p.x, p.y, p.z};
    const auto length = [](const Vec3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); };
    const float u = length(light.half_edge_u), v = length(light.half_edge_v);
    // Spot and sun are decided by type before the edges are looked at; of the rest, a light with
    // both half edges longer than zero is an area and any other a point.
    spec.kind = light.type == 3 ? placed_spot : light.type == 1 ? placed_sun : u > 0 && v > 0 ? placed_area : placed_point;
    // A sun is put at a place worked out from the scene instead of its own: 1.5 radii back from
    // the centre against its direction. With a radius of 2 and a direction of (0, 0, -1) that is 3
    // units above the centre in z.
    if (spec.kind == placed_sun) place = {centre.x - dir.x * 1.5f * radius, centre.y - dir.y * 1.5f * radius,
                                          centre.z - dir.z * 1.5f * radius};
    spec.colour[0] = light.color.x, spec.colour[1] = light.color.y, spec.colour[2] = light.color.z;
    spec.intensity = light.intensity;
    spec.range = std::max(0.0f, light.range);
    spec.radius = light.radius;
    if (spec.kind == placed_spot) spec.cone_inner = light.cone_inner, spec.cone_outer = light.cone_outer;
    // The file gives half edges, so a half edge of 0.5 makes a width of 1.
    if (spec.kind == placed_area) spec.width = 2 * u, spec.height = 2 * v;
    spec.casts = light.enabled != 0 ? 1 : 0;
    spec.direction[0] = dir.x, spec.direction[1] = dir.y, spec.direction[2] = dir.z;
    name = !light.name.empty() ? light.name : placed_light_name(spec.kind);
    return true;
}

// The row's own light switched on or off in `state`: a rig light in the
// lighting (the automatic rig giving way to the three-point lights when one
// goes off), any other as a per-light override.
void switch_row(SceneState& state, const LightRef& light, size_t rig_slot, bool on) {
    if (light_group(light.kind) == 0) {
        // Copying the lights must come before the flag is written, or the copy would overwrite it.
        // Switching one on while the rig is automatic leaves `master` as it is, so the rig stays
        // automatic.
        if (!on && !state.rig.master) {
            state.rig.lights = lighting_setups()[0].lights;
            state.rig.master = true;
        }
        // `rig_slot` is read only for rig lights, where the position in listed_lights is 0 to 2;
        // callers may pass any position for other lights.
        state.rig.lights[rig_slot].on = on;
        return;
    }
    auto m = std::find_if(state.light_members.begin(), state.light_members.end(), [&](const LightMember& x) {
        return x.source == light.kind && x.name == light.name && x.index == light.index;
    });
    if (m == state.light_members.end()) {
        // The new override starts with both settings empty, so that switching a light does not
        // also fix its shadow. The iterator is taken again because push_back may move the vector's
        // storage.
        state.light_members.push_back({light.kind, light.name, light.index, std::nullopt, std::nullopt});
        m = state.light_members.end() - 1;
    }
    m->enabled = on;
}

}  // namespace

// The order is a rule other functions here lean on: Key, Fill and Rim at 0 to 2, then the lights
// of the file. When `scene_lights` is given it gets one entry for each row, the index in the
// scene's lights or -1 for a rig light.
std::vector<LightRef> listed_lights(const ViewerState& s, std::vector<int32_t>* scene_lights) {
    std::vector<LightRef> out;
    for (const char* name : {"Key", "Fill", "Rim"}) out.push_back({0, name, 0});
    if (scene_lights) scene_lights->assign(3, -1);
    // The placed lights' nodes, from one row table of the list (a table a
    // light made each scene with many lights slow to list).
    std::vector<uint64_t> placed;
    const bool any_placed =
        std::any_of(s.objects.begin(), s.objects.end(), [](const SceneObjectSource& o) { return bool(o.light); });
    const RowTable table = any_placed ? row_table(s.objects) : RowTable{};
    for (size_t i = 0; i < s.objects.size(); ++i)
        if (s.objects[i].light) collect_object_nodes(s.objects, table, s.scene.nodes.size(), int64_t(i), placed);
    // Sorted for the binary_search below.
    std::sort(placed.begin(), placed.end());
    // Named and numbered as the window's light list keys them: a number
    // counts the earlier lights of the family with that name, placed lights
    // among them, so that a line's switch is the one the frame's lights read.
    std::vector<PlanLight> rows;
    current_light_rows(s, s.hwnd, rows);
    for (const PlanLight& row : rows) {
        // Wire indices 0 to 2 are the rig lights already added, and those from 3 on count the
        // scene's lights, so 5 is scene light 2. Testing for below 3 first keeps the subtraction
        // from wrapping.
        if (row.wire_index < 3 || size_t(row.wire_index - 3) >= s.scene.lights.size()) continue;
        const size_t i = size_t(row.wire_index - 3);
        const SceneLight& light = s.scene.lights[i];
        // A light under a placed light's object is left out, since it is switched through that
        // object in apply_light_switch. A light without a node cannot belong to one and stays.
        if (light.node >= 0 && std::binary_search(placed.begin(), placed.end(), uint64_t(light.node))) continue;
        out.push_back(row.light);
        if (scene_lights) scene_lights->push_back(int32_t(i));
    }
    return out;
}

// A placed light found among the nodes ends in `plan.nodes`, and a rig or file light in
// `plan.light_row`.
std::string plan_light_line(const ViewerState& s, const std::vector<std::string>& w,
                            std::span<const script::ControlNode> nodes, VerbPlan& plan) {
    if (w.size() < 3 || (w.back() != "on" && w.back() != "off")) return kLightForm;
    const bool on = w.back() == "on";
    // "shadow" counts as the option only with a name before it: "light shadow on" has three words
    // and switches a light called shadow.
    const bool shadow = w.size() >= 4 && w[w.size() - 2] == "shadow";
    (shadow ? plan.shadow_on : plan.switch_on) = on;
    (shadow ? plan.shadow_set : plan.switch_set) = true;
    // The count of words in the name, after the verb and before the options. "light Desk Lamp
    // shadow off" has 5 words, so 5 - 3 = 2.
    const size_t names = w.size() - (shadow ? 3 : 2);
    if (names == 1) {
        const std::string& word = w[1];
        for (const script::ControlNode& n : nodes) {
            if (std::string_view(n.kind) == "light" && script::words_match(n.display_name, word)) {
                plan.nodes = {n.id};
                return {};
            }
        }
        // A word starting with # is settled here as a node id, with a refusal or a node, and is
        // never looked up as a light's name.
        if (!word.empty() && word[0] == '#') {
            uint32_t id = 0;
            std::string why;
            if (!word_as_node(nodes, word, id, why)) return why;
            for (const script::ControlNode& n : nodes)
                if (n.id == id && std::string_view(n.kind) != "light") return script::node_id_text(id) + " is not a light";
            plan.nodes = {id};
            return {};
        }
    }
    const std::vector<LightRef> lights = listed_lights(s);
    std::string why;
    const int32_t row = find_light(lights, std::span<const std::string>(w).subspan(1, names), why);
    if (row < 0) return why;
    plan.light_row = lights[size_t(row)];
    plan.has_light_row = true;
    return {};
}

// Works on a copy and returns it, so the window's own state is unchanged here. The row is looked
// up again because the list may differ from the one the check saw.
std::optional<SceneState> light_row_state(const ViewerState& s, const script::EditLine& line, const VerbPlan& plan,
                                          std::string& body) {
    const LightRef& light = plan.light_row;
    const std::vector<LightRef> lights = listed_lights(s);
    if (std::find(lights.begin(), lights.end(), light) == lights.end()) {
        body += "line " + std::to_string(line.line) + ": that light has left the list\n";
        return std::nullopt;
    }
    SceneState state = s.scene_state;
    const auto slot = size_t(std::find(lights.begin(), lights.end(), light) - lights.begin());
    if (plan.switch_set) switch_row(state, light, slot, plan.switch_on);
    if (plan.shadow_set) {
        auto m = std::find_if(state.light_members.begin(), state.light_members.end(), [&](const LightMember& x) {
            return x.source == light.kind && x.name == light.name && x.index == light.index;
        });
        if (m == state.light_members.end()) {
            state.light_members.push_back({light.kind, light.name, light.index, std::nullopt, std::nullopt});
            m = state.light_members.end() - 1;
        }
        m->casts = plan.shadow_on;
    }
    return state;
}

void apply_light_switch(ViewerState& s, HWND window, const script::EditLine& line, const VerbPlan& plan,
                        int32_t index, std::string& body) {
    const auto note = [&](std::string_view text) {
        body += "line " + std::to_string(line.line) + ": " + std::string(text) + "\n";
    };
    if (index < 0 || size_t(index) >= s.objects.size() || !s.objects[size_t(index)].light) return;
    // set_object_light is called only when the shadow really changes. If it fails, the switch
    // below is still tried.
    if (plan.shadow_set && (s.objects[size_t(index)].light->casts != 0) != plan.shadow_on) {
        PlacedLightSpec spec = *s.objects[size_t(index)].light;
        spec.casts = plan.shadow_on ? 1 : 0;
        if (!set_object_light(s, window, index, spec)) note("the light could not be switched");
    }
    if (!plan.switch_set) return;
    SceneObjectSource& o = s.objects[size_t(index)];
    if (o.hidden != !plan.switch_on) {
        o.hidden = !plan.switch_on;
        if (!compose_and_adopt(s, window, nullptr)) {
            // The old value is put back when the scene cannot be composed. As `hidden` was changed
            // to !switch_on, the old value equals switch_on.
            s.objects[size_t(index)].hidden = plan.switch_on;
            note("the light could not be switched");
            return;
        }
    }
    // Clearing the light's own flag does not show it while a group above it is hidden, so this is
    // noted even when the flag was already clear.
    if (plan.switch_on && is_hidden_on_chain(s.objects, size_t(index)))
        note("the light is in a hidden group; show the group to light it");
}

}  // namespace tarnwick::dopus

namespace tarnwick::dopus {

std::string plan_promote_line(const ViewerState& s, const std::vector<std::string>& w, VerbPlan& plan) {
    const std::vector<LightRef> lights = listed_lights(s);
    std::string why;
    const int32_t row = find_light(lights, std::span<const std::string>(w).subspan(1), why);
    if (row < 0) return why;
    if (light_group(lights[size_t(row)].kind) == 2) return "a glowing part is a surface and is not promoted";
    plan.light_row = lights[size_t(row)];
    plan.has_light_row = true;
    return {};
}

void apply_promote_line(ViewerState& s, HWND window, const script::EditLine& line, const VerbPlan& plan,
                        std::string& body) {
    const auto note = [&](std::string_view text) {
        body += "line " + std::to_string(line.line) + ": " + std::string(text) + "\n";
    };
    PlacedLightSpec spec;
    Vec3 place{0, 0, 0};
    std::string name;
    const std::vector<LightRef> lights = listed_lights(s);
    // The slot is taken before the new light is added. For a row that has left the list it is past
    // the end, but promoted_spec then fails before it is used.
    const auto slot = size_t(std::find(lights.begin(), lights.end(), plan.light_row) - lights.begin());
    if (!promoted_spec(s, plan.light_row, spec, place, name)) return note("the light could not be promoted");
    const int32_t made = add_light_node_at(s, window, spec, place, name, nullptr);
    if (made < 0) return note("the light could not be promoted");
    // The old light goes off only once the placed one exists, so a failed add leaves it lit. The
    // state is copied after the add, keeping whatever that call changed in it.
    SceneState state = s.scene_state;
    switch_row(state, plan.light_row, slot, false);
    s.scene_state = std::move(state);
    s.display_panel.take_view(s.scene_state);
    TW_INFO("lights: {} promoted to a placed light", name);
    assign_object_ids(s.objects, s.composition.next_object_id);
    write_made_line(s, made, body);
}

}  // namespace tarnwick::dopus

namespace tarnwick::dopus {

std::string plan_drive_line(const ViewerState& s, const std::vector<std::string>& w,
                            std::span<const script::ControlNode> nodes, VerbPlan& plan) {
    constexpr const char* kDriveForm =
        "drive light.<n> by <node> [near d] [far d] [at-near v] [at-far v], or drive light.<n> off";
    constexpr const char* kDriveBy = "drive light.<n> by <node> [near d] [far d] [at-near v] [at-far v]";
    if (w.size() < 3 || w[1].rfind("light.", 0) != 0) return kDriveForm;
    const std::string_view n = std::string_view(w[1]).substr(6);
    if (n.size() != 1 || n[0] < '0' || n[0] > '2') return "the rig's lights are light.0 to light.2";
    plan.index = n[0] - '0';
    // The drive's present values fill the plan first, so an option left out keeps its value: with
    // near 1 and far 4, a line giving "near 2" leaves far at 4.
    const LightDrive& now = s.display_panel.lighting.drives[size_t(plan.index)];
    plan.drive_object = now.driver;
    plan.drive_near = now.near_distance, plan.drive_far = now.far_distance;
    plan.drive_at_near = now.at_near, plan.drive_at_far = now.at_far;
    if (w.size() == 3) {
        if (w[2] != "off") return kDriveBy;
        plan.drive_object = -1;
        plan.drive_near = 1, plan.drive_far = 4, plan.drive_at_near = 4, plan.drive_at_far = 0;
        return {};
    }
    if (w[2] != "by") return kDriveBy;
    uint32_t id = 0;
    std::string why;
    if (!word_as_node(nodes, w[3], id, why)) return why;
    int32_t object = -1;
    // The drive refers to an object by its index in the list, not by its id. Placed lights are
    // passed over, so a light cannot be named as the driver.
    for (size_t i = 0; i < s.objects.size(); ++i)
        if (uint32_t(s.objects[i].id) == id && !s.objects[i].light) object = int32_t(i);
    if (object < 0) return script::node_id_text(id) + " draws no object of its own";
    plan.drive_object = object;
    // Options come in pairs of name and value; an unknown name, a missing value or one that does
    // not read refuses the line. An option given twice keeps its last value.
    for (size_t i = 4; i < w.size(); i += 2) {
        float* field = w[i] == "near"      ? &plan.drive_near
                       : w[i] == "far"     ? &plan.drive_far
                       : w[i] == "at-near" ? &plan.drive_at_near
                       : w[i] == "at-far"  ? &plan.drive_at_far
                                           : nullptr;
        if (!field || i + 1 >= w.size() || !parse_numbers(w[i + 1], 1, field))
            return "drive ... near d far d at-near v at-far v";
    }
    return {};
}

void apply_drive_line(ViewerState& s, HWND window, const VerbPlan& plan) {
    // The drives are indexed directly below, so an index outside the three rig lights changes
    // nothing.
    if (plan.index < 0 || plan.index > 2) return;
    LightDrive& d = s.display_panel.lighting.drives[size_t(plan.index)];
    d.driver = plan.drive_object;
    d.near_distance = plan.drive_near, d.far_distance = plan.drive_far;
    d.at_near = plan.drive_at_near, d.at_far = plan.drive_at_far;
    s.display_panel.refresh_lighting();
    apply_light_drivers(s, window);  // runs the drivers at once
}

}  // namespace tarnwick::dopus
