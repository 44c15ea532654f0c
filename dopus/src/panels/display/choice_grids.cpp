// The named choice grids looked up by one of their items: a control line or
// a driven value that names a choice by index finds the tile to press here.
#include <vector>

#include "tarnwick/panels/cards/control_values.h"
#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/grid.h"

namespace tarnwick::dopus {

namespace {

// The grids under `w` in tree order.
void grids_in_order(const ui::Widget& w, std::vector<const ui::Grid*>& out) {
    if (const auto* grid = dynamic_cast<const ui::Grid*>(&w)) out.push_back(grid);
    for (const auto& child : w.children) grids_in_order(*child, out);
}

}  // namespace

// A grid is a choice when its caption names it, as for the values a card
// reports (control_value): the same grids answer here.
ui::Grid* DisplayPanel::choice_grid_of(int32_t id, ui::Widget** item) const {
    if (item) *item = nullptr;
    if (id == 0) return nullptr;
    for (const auto& s : card_sheets) {
        if (!s || !s->root.root) continue;
        GridNames names;
        name_choice_grids(*s->root.root, names);
        if (names.empty()) continue;
        std::vector<const ui::Grid*> order;
        grids_in_order(*s->root.root, order);
        for (const ui::Grid* grid : order) {
            if (!names.count(grid)) continue;
            for (const auto& child : grid->children)
                if (child->id == id) {
                    if (item) *item = child.get();
                    return const_cast<ui::Grid*>(grid);
                }
        }
    }
    return nullptr;
}

int32_t DisplayPanel::choice_item(int32_t id, int32_t index) const {
    const ui::Grid* grid = choice_grid_of(id);
    const int32_t item = grid ? grid->id_at(index) : 0;
    if (item == 0) return 0;
    for (const auto& child : grid->children)
        if (child->id == item) return child->visible && child->enabled ? item : 0;
    return 0;
}

}  // namespace tarnwick::dopus
