// The row makers the display panel's card builders share: a slider with
// its fixed height, a label of a style and height, a grid of the theme's
// gap with its cell rule, a run of captioned tiles, a colour picker, a
// header with an "On" switch, a plain toggle and a two-column split.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "tarnwick/panels/cards/control_makers.h"
#include "tarnwick/ui/colour_picker.h"
#include "tarnwick/ui/grid.h"
#include "tarnwick/ui/layout.h"
#include "tarnwick/ui/stepper.h"

namespace tarnwick::dopus::card_rows {

ui::Slider* add_slider(ui::Widget& parent, int32_t id, std::u16string_view label, float lo, float hi,
                       ui::Color track, ValueFormatter format, int32_t height = 30);
ui::Label* add_label(ui::Widget& parent, std::u16string_view text, int32_t style, int32_t height);
// Cells at least min_cell wide at aspect_w:aspect_h (width to height).
ui::Grid* add_grid(const ui::Theme& theme, ui::Widget& parent, int32_t min_cell, int32_t aspect_w, int32_t aspect_h,
                   int32_t id = 0);
void add_tiles(ui::Grid& grid, int32_t base, std::initializer_list<const char16_t*> captions);
ui::ColorPicker* add_picker(const ui::Theme& theme, ui::Widget& parent, uint32_t base, bool temperature,
                            bool brightness, const char16_t* title = nullptr);
ui::Toggle* add_header_with_switch(ui::Widget& content, std::u16string_view title, int32_t id);
ui::Toggle* add_plain_toggle(ui::Widget& parent, int32_t id, std::u16string_view label, int32_t height = 32);
// Two columns side by side; in a content area narrower than `stack_below`
// (the card's narrow form) the right one stands below the left one.
ui::Split* add_split(ui::Widget& content, ui::Column*& left, ui::Column*& right, int32_t stack_below);

}  // namespace tarnwick::dopus::card_rows
