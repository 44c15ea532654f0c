#include "panels/image/image_builders.h"

#include "panels/image/image_panel.h"

namespace tarnwick::panels::image_builders {

namespace {

// The default theme's small gap: between buttons of a row and grid cells.
constexpr int32_t kSmallGap = ui::Theme{}.control_gap;

template <typename T>
T* give(ui::Widget& parent, std::unique_ptr<T> child) {
    return parent.add(std::move(child));
}

}  // namespace

std::unique_ptr<ui::Card> make_image_card() {
    auto card = std::make_unique<ui::Card>();
    card->id = image_ids::kCard;
    return card;
}

ui::Label* make_image_label(ui::Widget& parent, std::u16string text, int32_t style, int32_t alignment, int32_t width) {
    auto label = std::make_unique<ui::Label>();
    label->text = std::move(text);
    label->style = style;
    label->alignment = alignment;
    label->fixed_width = width;
    return give(parent, std::move(label));
}

ui::Label* add_heading(ui::Widget& parent, std::u16string text) {
    ui::Label* label = make_image_label(parent, std::move(text), 2, 0, 0);
    label->fixed_height = 28;
    return label;
}

ui::Tile* make_image_tile(ui::Widget& parent, int32_t id, std::u16string caption) {
    auto tile = std::make_unique<ui::Tile>();
    tile->id = id;
    tile->caption = std::move(caption);
    return give(parent, std::move(tile));
}

ui::Slider* make_image_slider(ui::Widget& parent, int32_t id, std::u16string label, float minimum, float maximum,
                              ui::Color track, Formatter format) {
    auto slider = std::make_unique<ui::Slider>();
    slider->id = id;
    slider->label = std::move(label);
    slider->minimum = minimum;
    slider->maximum = maximum;
    slider->fill_colour = track;
    slider->format = std::move(format);
    slider->label_width = 72;
    slider->value_width = 78;
    slider->fixed_height = 30;
    return give(parent, std::move(slider));
}

ui::Slider* add_value_slider(ui::Widget& parent, int32_t id, std::u16string label, float minimum, float maximum,
                             float value, Formatter format) {
    ui::Slider* slider =
        make_image_slider(parent, id, std::move(label), minimum, maximum, ui::Slider{}.fill_colour, std::move(format));
    slider->value = value;
    return slider;
}

ui::StatRow* add_stat_row(ui::Widget& parent, std::u16string label) {
    auto row = std::make_unique<ui::StatRow>();
    row->name = std::move(label);
    row->value = u"-";
    row->name_width = 140;
    row->fixed_height = 26;
    return give(parent, std::move(row));
}

ui::Toggle* add_image_toggle(ui::Widget& parent, int32_t id, std::u16string text) {
    auto toggle = std::make_unique<ui::Toggle>();
    toggle->id = id;
    toggle->label = std::move(text);
    toggle->fixed_height = 32;
    return give(parent, std::move(toggle));
}

ui::Button* add_image_button(ui::Widget& parent, int32_t id, std::u16string text) {
    auto button = std::make_unique<ui::Button>();
    button->id = id;
    button->text = std::move(text);
    return give(parent, std::move(button));
}

ui::Row* add_button_row(ui::Widget& parent, int32_t height) {
    auto row = std::make_unique<ui::Row>();
    row->fixed_height = height;
    row->gap = kSmallGap;
    return give(parent, std::move(row));
}

ui::Grid* add_tile_grid(ui::Widget& parent, int32_t min_cell, int32_t columns) {
    auto grid = std::make_unique<ui::Grid>();
    grid->gap = kSmallGap;
    grid->min_cell_width = min_cell;
    grid->max_columns = columns;
    grid->fixed_cell_height = 34;
    return give(parent, std::move(grid));
}

void select_default(ui::Grid& grid, int32_t id) {
    grid.select(id);
    grid.mark_id = id;
    grid.marked = true;
}

ui::Grid* add_choice_grid(ui::Widget& parent, std::u16string heading,
                          const std::vector<std::pair<int32_t, std::u16string>>& choices, int32_t default_id) {
    add_heading(parent, std::move(heading));
    ui::Grid* grid = add_tile_grid(parent, 32, int32_t(choices.size()));
    for (const auto& [id, caption] : choices) make_image_tile(*grid, id, caption);
    select_default(*grid, default_id);
    return grid;
}

}  // namespace tarnwick::panels::image_builders
