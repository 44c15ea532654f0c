// Control lines of an edit batch: the display panel's card controls as the
// control grammar names them, and one set or press carried out on the
// panel's own widget and pressed through the panel-action dispatch, as a
// click on the control is.
#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "tarnwick/base/utf16.h"
#include "tarnwick/panels/cards/card_sheet.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/colour_picker.h"
#include "tarnwick/ui/slider.h"
#include "tarnwick/ui/stepper.h"
#include "tarnwick/ui/widget.h"
#include "tarnwick/viewer/shell_open.h"
#include "viewer_window/pane/panel_host.h"
#include "viewer_window/panel_actions/card_resets.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/state/window_hooks.h"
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
    d.resets_card = e.id == kDefaultsButtonId;
    return d;
}

// The widget whose child `child` is, under `w`; null when none.
const ui::Widget* parent_of(const ui::Widget* w, const ui::Widget* child) {
    if (!w || !child) return nullptr;
    for (const auto& c : w->children) {
        if (c.get() == child) return w;
        if (const ui::Widget* found = parent_of(c.get(), child)) return found;
    }
    return nullptr;
}

// The colour picker under `w` whose ids start at `base`; null when none.
ui::ColorPicker* find_picker(ui::Widget* w, uint32_t base) {
    if (!w) return nullptr;
    if (auto* picker = dynamic_cast<ui::ColorPicker*>(w); picker && picker->base_id == base) return picker;
    for (const auto& c : w->children)
        if (ui::ColorPicker* found = find_picker(c.get(), base)) return found;
    return nullptr;
}

// A press of `id` as a click released over the panel makes it: the panel's
// widgets are read, the window's side of the id runs, and the window takes
// what the press changed on the panel.
void press_control(ViewerState& s, HWND window, int32_t id) {
    s.display_panel.apply_edits();
    apply_panel_action(s, window, id);
    on_panel_edit(s, window);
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
    // Nothing a press asks the shell to open is opened for a script: the
    // stub counts the request instead, and the count says it was asked.
    const int32_t opens_before = shell_stub_open_count();
    const bool stub_was_on = shell_stub_enabled();
    set_shell_stub(true);
    DisplayPanel& panel = s.display_panel;
    float value = 0, rgb[3] = {0, 0, 0};
    if (!line.press) script::check_control_value(control, line.value, value, rgb);
    // The control by its widget and kind: a numbered label is not the
    // widget's own, and a choice shares its first tile's id.
    for (const ControlEntry& e : panel.list_controls()) {
        if (e.id != control.id || e.kind != int32_t(control.kind)) continue;
        // Every card's reset has the header's id: the page tells them apart.
        if (control.resets_card) {
            if (!e.card_key || control.page != e.card_key) continue;
            reset_panel_card(s, window, e.card_id);
            break;
        }
        CardSheet* sheet = panel.sheet(e.card_id);
        ui::Widget* root = sheet && sheet->root.root ? sheet->root.root.get() : nullptr;
        ui::Widget* w = root ? ui::find_widget(root, e.id) : nullptr;
        switch (control.kind) {
        case script::ControlKind::slider:
        case script::ControlKind::stepper: {
            bool changed = false;
            if (auto* slider = dynamic_cast<ui::Slider*>(w)) {
                const float v = std::clamp(value, slider->minimum, slider->maximum);
                changed = v != slider->value;
                slider->value = v;
            } else if (auto* stepper = dynamic_cast<ui::Stepper*>(w)) {
                const int32_t v = std::clamp(int32_t(std::lround(value)), stepper->minimum, stepper->maximum);
                changed = v != stepper->value;
                stepper->value = v;
            }
            if (!changed) break;
            panel.apply_edits();
            on_panel_edit(s, window);
            press_control(s, window, e.id);
            break;
        }
        case script::ControlKind::toggle: {
            const auto* toggle = dynamic_cast<const ui::Toggle*>(w);
            if (line.press || (toggle && toggle->on != (value >= 0.5f))) press_control(s, window, e.id);
            break;
        }
        case script::ControlKind::choice: {
            // The cells are the tiles of the grid the first tile stands in.
            const ui::Widget* grid = root ? parent_of(root, w) : nullptr;
            const long cell = std::lround(value);
            if (!grid || cell < 0 || size_t(cell) >= grid->children.size() || cell == std::lround(e.value)) break;
            const ui::Widget& tile = *grid->children[size_t(cell)];
            if (tile.visible && tile.enabled) press_control(s, window, tile.id);
            break;
        }
        case script::ControlKind::colour:
            if (ui::ColorPicker* picker = find_picker(root, uint32_t(e.id))) {
                picker->set_colour(ui::LinearRgb{rgb[0], rgb[1], rgb[2]});
                picker->pending = true;  // taken with the panel's edits
                panel.apply_edits();
                on_panel_edit(s, window);
            }
            break;
        default: press_control(s, window, e.id); break;
        }
        break;
    }
    set_shell_stub(stub_was_on);
    return shell_stub_open_count() != opens_before;
}

}  // namespace tarnwick::dopus
