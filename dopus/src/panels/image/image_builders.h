// The image panel's row builders, shared by its construction and by the
// setters that rebuild layer and clip grids. Each makes one widget, hands it
// to its parent and returns a plain pointer to it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/grid.h"
#include "tarnwick/ui/layout.h"
#include "tarnwick/ui/slider.h"
#include "tarnwick/ui/stepper.h"
#include "tarnwick/ui/tiles.h"

namespace tarnwick::dopus::image::builders {

using Formatter = std::function<std::u16string(float)>;

// A Card (id 3000) whose content column receives the rows.
std::unique_ptr<ui::Card> make_image_card();
// Style 0 body, 1 readout, 2 section heading; alignment 0 left, 1 centre,
// 2 right; width 0 = natural.
ui::Label* make_image_label(ui::Widget& parent, std::u16string text, int32_t style, int32_t alignment, int32_t width);
// A section heading: style 2, left, 28 px high.
ui::Label* add_heading(ui::Widget& parent, std::u16string text);
ui::Tile* make_image_tile(ui::Widget& parent, int32_t id, std::u16string caption);
ui::Slider* make_image_slider(ui::Widget& parent, int32_t id, std::u16string label, float minimum, float maximum,
                              ui::Color track, Formatter format);
ui::Slider* add_value_slider(ui::Widget& parent, int32_t id, std::u16string label, float minimum, float maximum,
                             float value, Formatter format);
// Label column 140 px, 26 px high, value "-".
ui::StatRow* add_stat_row(ui::Widget& parent, std::u16string label);
// Off, 32 px high.
ui::Toggle* add_image_toggle(ui::Widget& parent, int32_t id, std::u16string text);
ui::Button* add_image_button(ui::Widget& parent, int32_t id, std::u16string text);
// A row of buttons: the given height, the theme's small gap.
ui::Row* add_button_row(ui::Widget& parent, int32_t height);
// A grid of 32 px minimum cells, 34 px high, at most `columns` columns.
ui::Grid* add_tile_grid(ui::Widget& parent, int32_t min_cell, int32_t columns);
// Selects an id and marks it as the value a reset returns to.
void select_default(ui::Grid& grid, int32_t id);
// A heading (28 px) and a grid with one tile per choice, as many columns as
// choices; the default id is selected and marked.
ui::Grid* add_choice_grid(ui::Widget& parent, std::u16string heading,
                          const std::vector<std::pair<int32_t, std::u16string>>& choices, int32_t default_id);

}  // namespace tarnwick::dopus::image::builders
