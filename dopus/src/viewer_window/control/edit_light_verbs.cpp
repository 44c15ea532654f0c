// "light" lines: which light a line names, and its switch and shadow set.
#include "viewer_window/control/edit_light_verbs.h"

#include <algorithm>

#include "viewer_window/state/viewer_state.h"

#include "control/controls.h"
#include "panels/display/look_cards.h"
#include "viewer_window/control/control_edit.h"
#include "viewer_window/control/light_refs.h"
#include "viewer_window/open/compose_scene_job.h"
#include "viewer_window/scene_edits/light_edits.h"

namespace tarnwick::dopus {
namespace {

constexpr const char* kLightForm = "light <name> on|off, or light <name> shadow on|off";

}  // namespace

// The rig's three lights come first, so a rig light's row is also its slot in the rig. The index
// tells scene lights of one name apart: Lamp, Lamp, Sun get 0, 1, 0. Counting starts at row 3, so
// a scene light called Key still gets 0, and it runs across both scene kinds.
std::vector<LightRef> listed_lights(const ViewerState& s) {
    std::vector<LightRef> out;
    for (const char* name : {"Key", "Fill", "Rim"}) out.push_back({0, name, 0});
    for (const SceneLight& light : s.scene.lights) {
        const uint32_t kind = light.source == 2 ? 2 : 1;
        int32_t repeats = 0;
        for (size_t i = 3; i < out.size(); ++i) repeats += out[i].name == light.name;
        out.push_back({kind, light.name, repeats});
    }
    return out;
}

std::string plan_light_line(const ViewerState& s, const std::vector<std::string>& w,
                            std::span<const control::ControlNode> nodes, VerbPlan& plan) {
    // The shortest line is the verb, one name word and on or off.
    if (w.size() < 3 || (w.back() != "on" && w.back() != "off")) return kLightForm;
    const bool on = w.back() == "on";
    // Four words are required so that "light shadow on" means a light named shadow, not a shadow
    // switch without a name.
    const bool shadow = w.size() >= 4 && w[w.size() - 2] == "shadow";
    (shadow ? plan.shadow_on : plan.switch_on) = on;
    (shadow ? plan.shadow_set : plan.switch_set) = true;
    // Takes off the verb, the final word and, if present, "shadow": "light Desk Lamp shadow off"
    // has five words and leaves two for the name.
    const size_t names = w.size() - (shadow ? 3 : 2);
    if (names == 1) {
        const std::string& word = w[1];
        // A single word is tried as a light node's name first, then as a # id, and last against
        // the listed lights. A name of several words goes straight to the list.
        for (const control::ControlNode& n : nodes) {
            if (std::string_view(n.kind) == "light" && control::words_match(n.display_name, word)) {
                plan.nodes = {n.id};
                return {};
            }
        }
        if (!word.empty() && word[0] == '#') {
            uint32_t id = 0;
            std::string why;
            // A # word that names no node is refused here and does not fall through to the list.
            if (!word_as_node(nodes, word, id, why)) return why;
            for (const control::ControlNode& n : nodes)
                if (n.id == id && std::string_view(n.kind) != "light") return control::node_id_text(id) + " is not a light";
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

void apply_light_row(ViewerState& s, const control::EditLine& line, const VerbPlan& plan, std::string& body) {
    const LightRef& light = plan.light_row;
    const std::vector<LightRef> lights = listed_lights(s);
    // The list is built again because the scene may have changed between the check and this step.
    if (std::find(lights.begin(), lights.end(), light) == lights.end()) {
        body += "line " + std::to_string(line.line) + ": that light has left the list\n";
        return;
    }
    SceneState state = s.scene_state;
    const int32_t group = light_group(light.kind);
    if (group == 0 && plan.switch_set) {
        // The automatic rig lights all three; a light of it switched off
        // puts the rig's own three-point lights in its place, less that one.
        const auto slot = size_t(std::find(lights.begin(), lights.begin() + 3, light) - lights.begin());
        // With the master off, "light Fill off" copies the first setup's lights, turns the master
        // on and clears slot 1. Switching a light on leaves the master as it was.
        if (!plan.switch_on && !state.rig.master) {
            state.rig.lights = lighting_setups()[0].lights;
            state.rig.master = true;
        }
        state.rig.lights[slot].on = plan.switch_on;
    }
    // A rig light's switch lives in the rig above, but its shadow is kept as a member record like
    // that of other lights.
    if ((group != 0 && plan.switch_set) || plan.shadow_set) {
        auto m = std::find_if(state.light_members.begin(), state.light_members.end(), [&](const LightMember& x) {
            return x.source == light.kind && x.name == light.name && x.index == light.index;
        });
        if (m == state.light_members.end()) {
            // Both settings start unset, so the record overrides only what a line has named. The
            // iterator is taken anew because push_back may move the elements.
            state.light_members.push_back({light.kind, light.name, light.index, std::nullopt, std::nullopt});
            m = state.light_members.end() - 1;
        }
        if (group != 0 && plan.switch_set) m->enabled = plan.switch_on;
        if (plan.shadow_set) m->casts = plan.shadow_on;
    }
    s.scene_state = std::move(state);
    s.display_panel.take_view(s.scene_state);
}

void apply_light_switch(ViewerState& s, HWND window, const control::EditLine& line, const VerbPlan& plan,
                        int32_t index, std::string& body) {
    const auto note = [&](std::string_view text) {
        body += "line " + std::to_string(line.line) + ": " + std::string(text) + "\n";
    };
    // An index out of range or an object that is not a light is passed over without a note.
    if (index < 0 || size_t(index) >= s.objects.size() || !s.objects[size_t(index)].light) return;
    if (plan.shadow_set && (s.objects[size_t(index)].light->casts != 0) != plan.shadow_on) {
        PlacedLightSpec spec = *s.objects[size_t(index)].light;
        spec.casts = plan.shadow_on ? 1 : 0;
        if (!set_object_light(s, window, index, spec)) note("the light could not be switched");
    }
    if (!plan.switch_set) return;
    // The reference is taken only after the shadow step, which was handed the whole state.
    SceneObjectSource& o = s.objects[size_t(index)];
    if (o.hidden != !plan.switch_on) {
        o.hidden = !plan.switch_on;
        if (!compose_and_adopt(s, window, nullptr)) {
            // Hidden differed from the wanted value, so its old value equals switch_on: a failed
            // "off" restores false. The object is indexed again so that the rollback does not rely
            // on the reference surviving the compose.
            s.objects[size_t(index)].hidden = plan.switch_on;
            note("the light could not be switched");
            return;
        }
    }
    // The light's own flag can be clear while a group above it is hidden, so it would still stay
    // dark.
    if (plan.switch_on && is_hidden_on_chain(s.objects, size_t(index)))
        note("the light is in a hidden group; show the group to light it");
}

}  // namespace tarnwick::dopus
