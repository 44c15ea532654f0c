/*
 * Builds preset widgets for the cards and hands them over unattached, or adds them to a parent and
 * returns a plain pointer that the parent's tree owns. make_card_frame() sets up the header that
 * make_card_sheet() later searches by id, so the two must agree on ids and order.
 */
#include "tarnwick/panels/cards/control_makers.h"

#include "tarnwick/panels/cards/card_sheet.h"

namespace tarnwick::dopus {

std::unique_ptr<ui::Tile> make_tile(int32_t id, std::u16string_view caption) {
    auto tile = std::make_unique<ui::Tile>();
    tile->id = id;
    tile->caption = caption;
    return tile;
}

std::unique_ptr<ui::Label> make_label(std::u16string_view text, int32_t style, int32_t alignment,
                                      int32_t fixed_width) {
    auto label = std::make_unique<ui::Label>();
    label->text = text;
    label->style = style;
    label->alignment = alignment;
    label->fixed_width = fixed_width;
    return label;
}

std::unique_ptr<ui::Slider> make_slider(int32_t id, std::u16string_view label, float minimum, float maximum,
                                        ui::Color accent, ValueFormatter format) {
    auto slider = std::make_unique<ui::Slider>();
    slider->id = id;
    slider->label = label;
    slider->minimum = minimum;
    slider->maximum = maximum;
    // Starts at 0 even if that lies outside minimum to maximum, so the caller has to set the real
    // value.
    slider->value = 0;
    slider->fill_colour = accent;
    slider->format = std::move(format);
    slider->label_width = kSliderLabelWidth;
    slider->value_width = kSliderValueWidth;
    return slider;
}

std::unique_ptr<ui::Button> make_button(int32_t id, std::u16string_view label, bool emphasis) {
    auto button = std::make_unique<ui::Button>();
    button->id = id;
    button->text = label;
    button->on = emphasis;  // an "on" button is drawn filled with the accent
    return button;
}

std::unique_ptr<ui::IconButton> make_icon_button(int32_t id, std::u16string_view tooltip) {
    auto button = std::make_unique<ui::IconButton>();
    button->id = id;
    button->tooltip_text = tooltip;
    return button;
}

std::unique_ptr<ui::StatRow> make_stat_row(std::u16string_view label) {
    auto row = std::make_unique<ui::StatRow>();
    row->name = label;
    // An em dash stands in until a value is written.
    row->value = u"\u2014";
    row->name_width = kStatLabelWidth;
    row->fixed_height = kStatRowHeight;
    return row;
}

std::unique_ptr<ui::Card> make_card_frame(bool without_reset) {
    auto card = std::make_unique<ui::Card>();
    // The header has to be the first child of the content: promoting a heading and grouping the
    // body both compare the first child with it.
    auto* header = card->content->add(std::make_unique<ui::Row>());
    header->id = kHeaderRowId;
    // Left empty because a heading that directly follows the header takes this label's place in
    // the sheet.
    auto* title = header->add(make_label(u""));
    title->id = kTitleLabelId;
    // Without this button make_card_sheet() finds none and leaves defaults_button null.
    if (!without_reset) {
        auto* reset = header->add(make_icon_button(kDefaultsButtonId, u"Back to this card's defaults"));
        reset->fixed_width = kHeaderButtonWidth;
        // Disabled until other code enables it.
        reset->enabled = false;
    }
    auto* close = header->add(make_icon_button(kCloseButtonId, u"Close"));
    close->fixed_width = kHeaderButtonWidth;
    return card;
}

// Returns the group, already holding its heading as first child, so later additions fall below it.
ui::Group* add_group(ui::Widget& parent, std::u16string_view heading, int32_t heading_height) {
    auto* group = parent.add(std::make_unique<ui::Group>());
    auto* label = group->add(make_label(heading, 2));
    label->fixed_height = heading_height;
    return group;
}

// Returns the grid, to which the caller adds the choices. The enclosing row is reported through
// row_out, which may be null.
ui::Grid* add_choice_row(const ui::Theme& theme, ui::Widget& parent, std::u16string_view caption,
                         ui::Row** row_out) {
    auto* row = parent.add(std::make_unique<ui::Row>());
    row->pad_top = 3;
    row->pad_bottom = 3;
    // The fixed width of 74 makes the grids of stacked rows start at the same place.
    auto* label = row->add(make_label(caption, 2, 0, 74));
    label->fixed_height = 30;
    auto* grid = row->add(std::make_unique<ui::Grid>());
    grid->gap = theme.control_gap;
    grid->min_cell_width = 44;
    grid->fit_to_items = true;
    // Equal to the caption's height, so one line of cells matches it.
    grid->fixed_cell_height = 30;
    grid->aspect_w = 2;
    grid->aspect_h = 1;
    if (row_out) *row_out = row;
    return grid;
}

}  // namespace tarnwick::dopus
