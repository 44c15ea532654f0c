#include "viewer_window/pane/light_plan_push.h"

#include <map>
#include <string>
#include <utility>

#include "composition/lights/light_table.h"
#include "viewer_window/files/file_stem.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

constexpr const char* kRigLightNames[3] = {"Key", "Fill", "Rim"};

std::u16string as_u16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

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
    std::map<std::pair<bool, std::string>, int32_t> seen;
    for (size_t i = 0; i < scene.lights.size(); ++i) {
        const SceneLight& l = scene.lights[i];
        const bool glowing = l.source == 2;
        PlanLight p;
        p.light = {glowing ? 2u : 1u, l.name, seen[{glowing, l.name}]++};
        p.type = int32_t(l.type);
        p.flags = l.enabled != 0 ? 2u : 0u;  // a scene light's enabled byte is its shadow switch
        p.wire_index = int32_t(3 + i);
        out.push_back(std::move(p));
    }
    return out;
}

void push_light_plan(ViewerState& s) {
    const LightPlan plan = summarize_scene_tables(s.scene);
    LightPlanSummary summary;
    summary.groups = {plan.rig, plan.file, plan.glowing};
    summary.gain = plan.gain;
    summary.sun_ev = plan.sun_ev;
    s.display_panel.set_light_plan(plan_lights_of(s.scene, s), summary, as_u16(file_stem(s.file_path)));
}

}  // namespace tarnwick::dopus
