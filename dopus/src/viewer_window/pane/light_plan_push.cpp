#include "viewer_window/pane/light_plan_push.h"

#include <algorithm>
#include <string>
#include <utility>

#include "tarnwick/composition/lights/light_table.h"
#include "tarnwick/composition/objects/object_rows.h"
#include "tarnwick/panels/display/light_rows.h"
#include "tarnwick/viewer/frame_lights.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/pane/panel_host.h"
#include "viewer_window/pane/repaint_regions.h"
#include "viewer_window/state/file_stem.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

constexpr const char* kRigLightNames[3] = {"Key", "Fill", "Rim"};

std::u16string as_u16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

// The object whose node the light hangs on (its own node, else the scene's
// light-to-node entry); -1 for a model shown without objects or a light on
// no node. `by_node` keeps each node's answer (-2 not yet asked): finding
// the object of a node walks the whole list.
int32_t carrier_of(const ViewerState& s, const Scene& scene, size_t i, std::vector<int32_t>& by_node) {
    if (s.objects.empty()) return -1;
    int32_t node = scene.lights[i].node;
    if (node < 0 && i < scene.light_nodes.size()) node = scene.light_nodes[i];
    if (node < 0 || size_t(node) >= scene.nodes.size()) return -1;
    int32_t& carrier = by_node[size_t(node)];
    if (carrier == -2) carrier = int32_t(object_at_row(s.objects, node));
    return carrier;
}

}  // namespace

std::vector<PlanLight> plan_lights_of(const Scene& scene, const ViewerState& s) {
    std::vector<PlanLight> out;
    out.reserve(3 + scene.lights.size());
    for (size_t i = 0; i < 3; ++i) {
        PlanLight p;
        p.light = {0, kRigLightNames[i], 0};
        p.on = s.scene_state.rig.lights[i].on;
        p.flags = i == 0 ? 2u : 0u;  // the key light casts the rig's shadow
        p.wire_index = int32_t(i);
        out.push_back(std::move(p));
    }
    const std::vector<LightKey> keys = scene_light_keys(scene);
    std::vector<int32_t> carriers(scene.nodes.size(), -2);
    for (size_t i = 0; i < scene.lights.size(); ++i) {
        const SceneLight& l = scene.lights[i];
        PlanLight p;
        p.light = {l.source == 2 ? 2u : 1u, l.name, int32_t(keys[i].occurrence)};
        p.type = int32_t(l.type);
        p.flags = l.enabled != 0 ? 2u : 0u;  // a scene light's enabled byte is its shadow switch
        p.wire_index = int32_t(3 + i);
        p.carrier = carrier_of(s, scene, i, carriers);
        out.push_back(std::move(p));
    }
    return out;
}

int32_t main_caster_of(const LightKeyTable& table, const RenderLights& lights) {
    // Record 0 is the main shadow's slot: the rig's first light, or the
    // file's sun that took its place.
    if (lights.records.empty() || (lights.records[0].flags & 3u) != 3u) return -1;
    const LightKey& key = lights.keys[0];
    if (lights.sun_slot == 0) {
        for (int32_t k = 0; k < 3; ++k)
            if (key.name == kRigLightNames[k]) return k;
        return -1;
    }
    for (size_t i = 0; i < table.keys.size(); ++i)
        if (table.keys[i] == key) return int32_t(3 + i);
    return -1;
}

void current_light_rows(const ViewerState& s, HWND window, std::vector<PlanLight>& rows) {
    rows.clear();
    if (s.content_kind != ContentKind::model) return;
    const std::vector<PlanLight>& held = s.display_panel.scene_list.plan_lights;
    if (window && IsWindowVisible(window) && held.size() == 3 + s.scene.lights.size()) {
        rows = held;
        return;
    }
    rows = plan_lights_of(s.scene, s);
}

ShownLightPlan shown_light_plan(const ViewerState& s) {
    const LightPlan plan = summarize_scene_tables(s.scene);
    LightPlanSummary summary;
    summary.groups = {plan.rig, plan.file, plan.glowing};
    summary.gain = plan.gain;
    summary.sun_ev = plan.sun_ev;
    // The main shadow as the pane's frame casts it, with the setup's
    // switches, for the pane's view.
    uint32_t width = 0, height = 0;
    if (s.hwnd) pane_size(s.hwnd, width, height);
    // The lights' choice never reads the near plane: the camera is taken
    // before its fit, which would search the surfaces of a new composition.
    const Camera camera = view_camera_before_near_fit(s, std::max<uint32_t>(width, 1), std::max<uint32_t>(height, 1));
    LightKeyTable table;
    RenderLights lights;
    frame_render_lights(s.scene, s.scene_state, camera, table, light_selection::kNow, lights);
    summary.value = main_caster_of(table, lights);
    return {plan_lights_of(s.scene, s), summary, as_u16(file_stem(s.file_path))};
}

void push_light_plan(DisplayPanel& panel, const ShownLightPlan& plan) {
    panel.set_light_plan(plan.lights, plan.summary, plan.scene_name);
}

void follow_main_caster(ViewerState& s, HWND window, const RenderLights& lights) {
    // The lighting card names what the frame had to leave out.
    if (s.display_panel.lights_left_out_text() !=
        lights_over_limit_text(lights.file_left_out, lights.glowing_left_out)) {
        record_panel_before_change(hosted_panel(s), s.display_panel);
        s.display_panel.set_lights_left_out(lights.file_left_out, lights.glowing_left_out);
        mark_panel_changes(s.display_panel, s.captures.sprite, panel_layout_facts(s), window);
    }
    const SceneList& list = s.display_panel.scene_list;
    if (!list.plan || list.plan_lights.size() != 3 + s.scene.lights.size()) return;
    const int32_t caster = main_caster_of(s.pane_frame.light_keys, lights);
    if (caster == list.plan->value) return;
    LightPlanSummary moved = *list.plan;
    moved.value = caster;
    record_panel_before_change(hosted_panel(s), s.display_panel);
    s.display_panel.set_light_plan_summary(moved);
    mark_panel_changes(s.display_panel, s.captures.sprite, panel_layout_facts(s), window);
}

}  // namespace tarnwick::dopus
