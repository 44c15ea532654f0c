/*
 * Makes the image panel's widgets with one set of sizes and gaps, so rows built at different times
 * match. Apart from make_image_card, which returns ownership to its caller, the functions pass the
 * widget to the parent and return a pointer that must not be deleted. add_choice_grid is assembled
 * from the heading, grid, tile and default-selection helpers.
 */
#include "panels/image/image_builders.h"

#include "tarnwick/panels/cards/control_makers.h"
#include "tarnwick/panels/image/image_panel.h"

namespace tarnwick::dopus::image::builders {

namespace {

// The default theme's small gap: between buttons of a row and grid cells.
constexpr int32_t kSmallGap = ui::Theme{}.control_gap;

}  // namespace

std::unique_ptr<ui::Card> make_image_card() {
    auto card = std::make_unique<ui::Card>();
    card->id = image_ids::kCard;
    return card;
}

ui::Label* make_image_label(ui::Widget& parent, std::u16string text, int32_t style, int32_t alignment, int32_t width) {
    return parent.add(make_label(text, style, alignment, width));
}

ui::Label* add_heading(ui::Widget& parent, std::u16string text) {
    ui::Label* label = make_image_label(parent, std::move(text), 2, 0, 0);
    label->fixed_height = 28;
    return label;
}

ui::Tile* make_image_tile(ui::Widget& parent, int32_t id, std::u16string caption) {
    return parent.add(make_tile(id, caption));
}

// Fixes the height at 30 for sliders made here, including those from add_value_slider, which goes
// through this function.
ui::Slider* make_image_slider(ui::Widget& parent, int32_t id, std::u16string label, float minimum, float maximum,
                              ui::Color track, Formatter format) {
    ui::Slider* slider = parent.add(make_slider(id, label, minimum, maximum, track, std::move(format)));
    slider->fixed_height = 30;
    return slider;
}

ui::Slider* add_value_slider(ui::Widget& parent, int32_t id, std::u16string label, float minimum, float maximum,
                             float value, Formatter format) {
    // A temporary default Slider supplies the track colour, so these sliders follow the control's
    // own default instead of repeating a colour.
    ui::Slider* slider =
        make_image_slider(parent, id, std::move(label), minimum, maximum, ui::Slider{}.fill_colour, std::move(format));
    // Stored as given, with no check against minimum and maximum.
    slider->value = value;
    return slider;
}

// The dash stands in until a caller assigns a real value.
ui::StatRow* add_stat_row(ui::Widget& parent, std::u16string label) {
    ui::StatRow* row = parent.add(make_stat_row(label));
    row->value = std::u16string(1, u'-');
    row->name_width = 140;
    return row;
}

ui::Toggle* add_image_toggle(ui::Widget& parent, int32_t id, std::u16string text) {
    auto toggle = std::make_unique<ui::Toggle>();
    toggle->id = id;
    toggle->label = std::move(text);
    toggle->fixed_height = 32;
    return parent.add(std::move(toggle));
}

ui::Button* add_image_button(ui::Widget& parent, int32_t id, std::u16string text) {
    return parent.add(make_button(id, text));
}

ui::Row* add_button_row(ui::Widget& parent, int32_t height) {
    auto row = std::make_unique<ui::Row>();
    row->fixed_height = height;
    row->gap = kSmallGap;
    return parent.add(std::move(row));
}

// Only the gap and the cell height of 34 are fixed; minimum cell width and column limit come from
// the caller.
ui::Grid* add_tile_grid(ui::Widget& parent, int32_t min_cell, int32_t columns) {
    auto grid = std::make_unique<ui::Grid>();
    grid->gap = kSmallGap;
    grid->min_cell_width = min_cell;
    grid->max_columns = columns;
    grid->fixed_cell_height = 34;
    return parent.add(std::move(grid));
}

// Selection and mark are separate: a later selection can move away while mark_id still holds the
// default.
void select_default(ui::Grid& grid, int32_t id) {
    grid.select(id);
    grid.mark_id = id;
    grid.marked = true;
}

ui::Grid* add_choice_grid(ui::Widget& parent, std::u16string heading,
                          const std::vector<std::pair<int32_t, std::u16string>>& choices, int32_t default_id) {
    add_heading(parent, std::move(heading));
    ui::Grid* grid = add_tile_grid(parent, 32, int32_t(choices.size()));
    // Tiles go in before the default is selected, so the id already has its tile. With four
    // choices the grid may use up to four columns, each at least 32 wide.
    for (const auto& [id, caption] : choices) make_image_tile(*grid, id, caption);
    select_default(*grid, default_id);
    return grid;
}

}  // namespace tarnwick::dopus::image::builders
