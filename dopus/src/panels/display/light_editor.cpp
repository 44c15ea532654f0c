// The scene card's LIGHT section, the editor of one placed light: shown
// with a light's record, its clicks (kind, pattern, shadow, colour) and the
// record handed back whenever the editor holds something other than what
// was handed out last.
#include <algorithm>
#include <cmath>

#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/panels/display/panel_utils.h"
#include "tarnwick/panels/ids/scene_ids.h"

namespace tarnwick::dopus {

namespace {

bool pattern_id(int32_t id) {
    const int32_t g = id - kSceneLightPatternBase;
    return g == 0 || (g >= 2 && g <= 6);
}

}  // namespace

void DisplayPanel::show_light_editor(const LightEditRecord& light) {
    light_edit = light;
    light_edit.kind = std::clamp(light.kind, 0, 3);
    if (!pattern_id(kSceneLightPatternBase + light_edit.pattern)) light_edit.pattern = 0;
    light_edit_shown = true;
    light_handed_out = light_edit;
    refresh_light_editor();
}

void DisplayPanel::hide_light_editor() {
    light_edit_shown = false;
    if (lists.light_section) lists.light_section->visible = false;
}

void DisplayPanel::refresh_light_editor() {
    ListCardControls& l = lists;
    if (l.light_section) l.light_section->visible = light_edit_shown;
    if (!light_edit_shown) return;
    if (l.light_kinds) l.light_kinds->select(kSceneLightKindBase + light_edit.kind);
    if (l.light_patterns) l.light_patterns->select(kSceneLightPatternBase + light_edit.pattern);
    set_slider_clamped(l.light_brightness, light_edit.brightness);
    set_slider_clamped(l.light_cone, light_edit.cone);
    set_slider_clamped(l.light_size, light_edit.size);
    // A cone and a pattern only for a spot.
    if (l.light_cone) l.light_cone->enabled = light_edit.kind == 1;
    if (l.light_patterns) l.light_patterns->enabled = light_edit.kind == 1;
    if (l.light_shadow) l.light_shadow->on = light_edit.shadow;
    if (l.light_colour) l.light_colour->set_colour({light_edit.colour[0], light_edit.colour[1], light_edit.colour[2]});
}

bool DisplayPanel::on_light_edit_click(int32_t id) {
    if (!light_edit_shown) return false;
    ListCardControls& l = lists;
    if (id >= kSceneLightKindBase && id < kSceneLightKindBase + 4) {
        light_edit.kind = id - kSceneLightKindBase;
    } else if (id >= kSceneLightPatternBase && id < kSceneLightPatternBase + 7 && pattern_id(id)) {
        light_edit.pattern = id - kSceneLightPatternBase;
    } else if (id == scene_ids::kShadow) {
        light_edit.shadow = !light_edit.shadow;
    } else if (ui::ColorPicker* p = l.light_colour;
               p && id >= int32_t(p->base_id) && id <= int32_t(p->base_id) + ui::ColorPicker::kLastId) {
        if (!p->press(id)) return false;
        p->take_changes();
        for (int i = 0; i < 3; ++i) light_edit.colour[i] = p->colour[size_t(i)];
    } else {
        return false;
    }
    light_edit.changed = true;
    refresh_light_editor();
    return true;
}

bool DisplayPanel::take_light_edit(LightEditRecord& out) {
    if (!light_edit_shown) return false;
    ListCardControls& l = lists;
    auto read = [](const ui::Slider* s, float& field) {
        if (s && std::isfinite(s->value)) field = s->value;
    };
    read(l.light_brightness, light_edit.brightness);
    read(l.light_cone, light_edit.cone);
    read(l.light_size, light_edit.size);
    if (l.light_colour) {
        l.light_colour->take_changes();
        for (int i = 0; i < 3; ++i) light_edit.colour[i] = l.light_colour->colour[size_t(i)];
    }
    if (l.light_shadow) light_edit.shadow = l.light_shadow->on;
    if (light_edit.same_values(light_handed_out)) return false;
    light_handed_out = light_edit;
    out = light_edit;
    return true;
}

bool LightEditRecord::same_values(const LightEditRecord& o) const {
    return number == o.number && kind == o.kind && pattern == o.pattern && shadow == o.shadow &&
           brightness == o.brightness && cone == o.cone && size == o.size && colour[0] == o.colour[0] &&
           colour[1] == o.colour[1] && colour[2] == o.colour[2];
}

}  // namespace tarnwick::dopus
