// Default marks and value lists of the display panel's cards. Once the
// panel holds its starting values every control marks its value; a card's
// "Back to this card's defaults" button is offered while one of its controls
// differs from its mark, and a press on it returns the card to its marks.
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/slider.h"
#include "tarnwick/ui/stepper.h"

namespace tarnwick::dopus {

namespace {

void collect(const ui::Widget& w, const GridNames& names, std::vector<DisplayPanel::IdValuePair>& out) {
    if (const auto* picker = dynamic_cast<const ui::ColorPicker*>(&w)) {
        const int32_t first = int32_t(picker->base_id) + ui::ColorPicker::kRed;
        if (!never_reported(first))
            for (int32_t c = 0; c < 3; ++c) out.push_back({first + c, picker->colour[size_t(c)]});
        return;
    }
    if (const auto* grid = dynamic_cast<const ui::Grid*>(&w)) {
        const auto named = names.find(grid);
        if (named != names.end() && is_named_choice(named->second)) {
            const int32_t index = grid->selected_id != 0 ? grid->index_of(grid->selected_id) : -1;
            if (index >= 0 && !grid->children.empty()) out.push_back({grid->children.front()->id, float(index)});
            return;
        }
    }
    if (w.id != 0 && !never_reported(w.id)) {
        if (const auto* slider = dynamic_cast<const ui::Slider*>(&w))
            out.push_back({w.id, slider->value});
        else if (const auto* toggle = dynamic_cast<const ui::Toggle*>(&w))
            out.push_back({w.id, toggle->on ? 1.0f : 0.0f});
    }
    for (const auto& child : w.children) collect(*child, names, out);
}

}  // namespace

void DisplayPanel::mark_defaults() {
    for (const auto& s : card_sheets)
        if (s) ui::mark_all(s->root.root.get());
    default_setup = take_view_state();
    defaults_marked = true;
    refresh_defaults_button();
}

void DisplayPanel::collect_values(const ui::Widget& widget, std::vector<IdValuePair>& out) const {
    GridNames names;
    name_choice_grids(widget, names);
    collect(widget, names, out);
}

void DisplayPanel::refresh_defaults_button() {
    CardSheet* open = sheet(open_card);
    if (!open || !open->defaults_button || !open->root.root) return;
    open->defaults_button->enabled = defaults_marked && !tree_unchanged(*open->root.root);
}

}  // namespace tarnwick::dopus
