// Control lines of an edit batch: the display panel's card controls as the
// control grammar names them, one set or press carried out on the panel's
// own widget, and the panel's setup taken into the window afterwards.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/slider.h"
#include "tarnwick/ui/stepper.h"
#include "tarnwick/ui/widget.h"
#include "viewer_window/capture/shot_runs.h"
#include "viewer_window/history/history.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/verbs/control_edit.h"

namespace tarnwick::dopus {
namespace {

script::ControlDesc desc_of(const ControlEntry& e) {
    script::ControlDesc d;
    d.page = e.card_key ? e.card_key : "";
    d.page_title = utf16_to_utf8(e.card_title);
    d.section = utf16_to_utf8(e.section);
    d.label = utf16_to_utf8(e.name);
    d.id = e.id;
    d.kind = e.kind >= 0 && e.kind <= 7 ? script::ControlKind(e.kind) : script::ControlKind::button;
    d.value = e.value;
    d.low = e.minimum;
    d.high = e.maximum;
    for (int i = 0; i < 3; ++i) d.rgb[i] = e.colour[size_t(i)];
    for (const std::u16string& c : e.choices) d.names.push_back(utf16_to_utf8(c));
    d.enabled = e.enabled;
    d.visible = e.shown;
    return d;
}

}  // namespace

std::vector<script::ControlDesc> control_pages(const ViewerState& s) {
    std::vector<script::ControlDesc> out;
    for (const ControlEntry& e : s.display_panel.list_controls()) out.push_back(desc_of(e));
    // Controls of one page that share a section and a label (a row of
    // bookmark slots, two grids of the same sizes) are numbered in list
    // order, "Save 1", "Save 2", ..., so that each has a path of its own.
    std::vector<std::string> folded(out.size());
    std::map<std::string, int32_t> count, taken;
    for (size_t i = 0; i < out.size(); ++i) {
        folded[i] = out[i].page + "\n" + script::fold_label(out[i].section) + "\n" + script::fold_label(out[i].label);
        ++count[folded[i]];
    }
    for (size_t i = 0; i < out.size(); ++i)
        if (count[folded[i]] > 1) out[i].label += " " + std::to_string(++taken[folded[i]]);
    return out;
}

bool apply_control_line(ViewerState& s, HWND window, const script::ControlDesc& control,
                        const script::EditLine& line) {
    DisplayPanel& panel = s.display_panel;
    float value = 0, rgb[3] = {0, 0, 0};
    if (!line.press) script::check_control_value(control, line.value, value, rgb);
    // The control by its widget and kind: a numbered label is not the
    // widget's own, and a choice shares its first tile's id.
    for (const ControlEntry& e : panel.list_controls()) {
        if (e.id != control.id || e.kind != int32_t(control.kind)) continue;
        // Produce and a shot's own item start the window's run, and the shots
        // card takes its own presses (a template picked by name), as a click
        // does.
        if (line.press) {
            const int shot = shot_run_press(e.id);
            if (shot != kNotAShotRunPress) {
                start_shot_run(s, window, shot);
                return false;
            }
            if (is_shots_card_id(e.id)) {
                s.shots_card.on_templates_click(e.id);  // its refresh sets the card's widgets
                return false;
            }
        }
        CardSheet* sheet = panel.sheet(e.card_id);
        ui::Widget* w = sheet && sheet->root.root ? ui::find_widget(sheet->root.root.get(), e.id) : nullptr;
        if (auto* slider = dynamic_cast<ui::Slider*>(w); slider && !line.press) {
            slider->value = std::clamp(value, slider->minimum, slider->maximum);
        } else if (auto* toggle = dynamic_cast<ui::Toggle*>(w)) {
            const bool on = line.press ? !toggle->on : value >= 0.5f;
            if (on == toggle->on) return false;
            toggle->on = on;
        } else if (!panel.on_card_click(e.id)) {
            return false;
        }
        panel.apply_edits();
        return false;
    }
    return false;
}

}  // namespace tarnwick::dopus
