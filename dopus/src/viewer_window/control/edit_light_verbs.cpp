// "light" lines: which light a line names, and its switch and shadow set.
#include "viewer_window/control/edit_light_verbs.h"

#include "viewer_window/state/viewer_state.h"

#include "control/controls.h"
#include "viewer_window/control/control_edit.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/scene_edits/light_edits.h"

namespace tarnwick::dopus {
namespace {

constexpr const char* kLightForm = "light <name> on|off, or light <name> shadow on|off";

}  // namespace

std::string plan_light_line(const std::vector<std::string>& w, std::span<const control::ControlNode> nodes,
                            VerbPlan& plan) {
    if (w.size() < 3 || (w.back() != "on" && w.back() != "off")) return kLightForm;
    const bool on = w.back() == "on";
    const bool shadow = w.size() >= 4 && w[w.size() - 2] == "shadow";
    (shadow ? plan.shadow_on : plan.switch_on) = on;
    (shadow ? plan.shadow_set : plan.switch_set) = true;
    const size_t names = w.size() - (shadow ? 3 : 2);
    if (names == 1) {
        const std::string& word = w[1];
        for (const control::ControlNode& n : nodes) {
            if (std::string_view(n.kind) == "light" && control::words_match(n.display_name, word)) {
                plan.nodes = {n.id};
                return {};
            }
        }
        if (!word.empty() && word[0] == '#') {
            uint32_t id = 0;
            std::string why;
            if (!word_as_node(nodes, word, id, why)) return why;
            for (const control::ControlNode& n : nodes)
                if (n.id == id && std::string_view(n.kind) != "light") return control::node_id_text(id) + " is not a light";
            plan.nodes = {id};
            return {};
        }
    }
    return "only placed lights are switched by a line here";
}

void apply_light_switch(ViewerState& s, HWND window, const control::EditLine& line, const VerbPlan& plan,
                        int32_t index, std::string& body) {
    const auto note = [&](std::string_view text) {
        body += "line " + std::to_string(line.line) + ": " + std::string(text) + "\n";
    };
    if (index < 0 || size_t(index) >= s.objects.size() || !s.objects[size_t(index)].light) return;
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
            s.objects[size_t(index)].hidden = plan.switch_on;
            note("the light could not be switched");
            return;
        }
    }
    if (plan.switch_on && is_hidden_on_chain(s.objects, size_t(index)))
        note("the light is in a hidden group; show the group to light it");
}

}  // namespace tarnwick::dopus
