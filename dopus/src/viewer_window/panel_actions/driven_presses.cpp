#include "viewer_window/panel_actions/driven_presses.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/panels/cards/control_values.h"
#include "tarnwick/ui/colour_picker.h"
#include "tarnwick/ui/stepper.h"
#include "tarnwick/ui/tiles.h"
#include "viewer_window/pane/panel_host.h"
#include "viewer_window/panel_actions/panel_dispatch.h"
#include "viewer_window/scene_edits/light_edits.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

bool is_on(float v) { return kDrivenToggleOn <= v; }
bool changed(float a, float b) { return std::fabs(a - b) > kDrivenChange; }

struct LightUpdate {
    int32_t light = 0, field = 0;
    float value = 0;
};

// A toggle switched as a click would show it, its state read back into the
// panel.
bool set_toggle(DisplayPanel& panel, int32_t id, bool on) {
    for (const auto& sheet : panel.card_sheets) {
        ui::Widget* root = sheet && sheet->root.root ? sheet->root.root.get() : nullptr;
        auto* toggle = root ? dynamic_cast<ui::Toggle*>(ui::find_widget(root, id)) : nullptr;
        if (!toggle) continue;
        toggle->on = on;
        panel.apply_edits();
        return true;
    }
    return false;
}

bool set_colour_component(DisplayPanel& panel, int32_t id, float value) {
    for (const auto& sheet : panel.card_sheets) {
        ui::Widget* root = sheet && sheet->root.root ? sheet->root.root.get() : nullptr;
        ui::ColorPicker* picker = root ? find_colour_picker(root, id) : nullptr;
        if (!picker) continue;
        const int32_t channel = int32_t(int64_t(id) - int64_t(picker->base_id)) - ui::ColorPicker::kRed;
        if (channel < 0 || channel > 2) return false;
        ui::LinearRgb c = picker->colour;
        c[size_t(channel)] = value;
        picker->set_colour(c);
        return true;
    }
    return false;
}

void write_light_field(PlacedLightSpec& l, int32_t channel, float raw) {
    const float v = std::max(0.0f, raw);
    switch (channel) {
    case 0: l.intensity = v; break;
    case 1: case 2: case 3: l.colour[channel - 1] = v; break;
    case 4:
        l.cone_outer = v;
        l.cone_inner = 0.7f * v;
        break;
    case 5: l.range = v; break;
    case 6:
        if (l.kind == placed_area) l.width = l.height = v;
        else l.radius = v;
        break;
    default: break;
    }
}

float* rig_light_field(RigLightOverride& l, int32_t field) {
    switch (field) {
    case 1: return &l.azimuth;
    case 2: return &l.elevation;
    case 3: return &l.distance;
    case 4: return &l.intensity;
    case 5: return &l.size;
    case 6: case 7: case 8: return &l.color[field - 6];
    default: return nullptr;
    }
}

}  // namespace

DrivenOutcome press_driven_values(ViewerState& s, HWND window, const std::vector<std::pair<int32_t, float>>& pairs) {
    DrivenOutcome out;
    DisplayPanel& panel = s.display_panel;
    std::vector<LightUpdate> rig, scene;
    bool edited = false;
    for (const auto& [id, value] : pairs) {
        if (!std::isfinite(value)) continue;
        if (id >= kDrivenSceneLightBase) {
            const int32_t t = id - kDrivenSceneLightBase;
            if (t % 16 < 7 && t / 16 != 0) {
                scene.push_back({t / 16, t % 16, value});
                continue;
            }
        } else if (id >= kDrivenRigLightBase) {
            const int32_t t = id - kDrivenRigLightBase;
            if (t / 16 < 3 && t % 16 < 9) {
                rig.push_back({t / 16, t % 16, value});
                continue;
            }
        }
        // A panel control, also an id of a light family out of its range.
        ControlValue current;
        if (id <= 0 || !panel.control_value(id, current)) continue;
        if (current.is_toggle) {
            if (is_on(value) != is_on(current.value)) {
                // The card that owns the toggle flips it when the press is
                // reported; a toggle nobody flips is set as the click shows
                // it, and pressed again for a dispatch that acts on the
                // state the panel shows.
                apply_panel_action_itself(s, window, uint32_t(id));
                ControlValue now;
                if (panel.control_value(id, now) && is_on(now.value) != is_on(value) &&
                    set_toggle(panel, id, is_on(value)))
                    apply_panel_action_itself(s, window, uint32_t(id));
                ++out.pressed;
                edited = true;
            }
        } else if (current.is_choice) {
            const long want = std::lround(value), have = std::lround(current.value);
            if (want != have && want >= 0 && want < 0x7FFFFFFF) {
                if (const int32_t item = panel.choice_item(id, int32_t(want))) {
                    apply_panel_action_itself(s, window, uint32_t(item));
                    ++out.pressed;
                }
            }
        } else if (current.is_colour) {
            if (changed(value, current.value) && set_colour_component(panel, id, value)) {
                ++out.moved;
                edited = true;
            }
        } else if (changed(value, current.value)) {
            panel.set_control_value(id, value);
            apply_panel_action_itself(s, window, uint32_t(id));
            ++out.moved;
            ++out.pressed;
            edited = true;
        }
    }
    if (edited) on_panel_edit(s, window);

    if (!rig.empty()) {
        LightRigRecord record = panel.lighting.rig;
        bool any = false;
        for (const LightUpdate& u : rig) {
            RigLightOverride& l = record.lights[size_t(u.light)];
            if (u.field == 0) {
                if (l.on != is_on(u.value)) {
                    l.on = is_on(u.value);
                    any = true;
                }
            } else if (float* f = rig_light_field(l, u.field); f && changed(*f, u.value)) {
                *f = u.value;
                any = true;
            }
        }
        if (any) {
            panel.apply_light_rig(record);
            on_panel_edit(s, window);
            out.rig_lights = true;
        }
    }

    // Placed lights: each light once, in the order first met; all its
    // updates in list order, so the last of one channel wins.
    std::vector<int32_t> done;
    for (const LightUpdate& first : scene) {
        if (std::find(done.begin(), done.end(), first.light) != done.end()) continue;
        done.push_back(first.light);
        int32_t index = -1;
        for (size_t i = 0; i < s.objects.size(); ++i)
            if (s.objects[i].id == first.light && s.objects[i].is_light()) index = int32_t(i);
        if (index < 0) continue;
        PlacedLightSpec copy = *s.objects[size_t(index)].light;
        for (const LightUpdate& u : scene)
            if (u.light == first.light) write_light_field(copy, u.field, u.value);
        if (copy == *s.objects[size_t(index)].light) continue;
        if (set_object_light(s, window, index, copy)) ++out.scene_lights;
    }
    return out;
}

}  // namespace tarnwick::dopus
