// The small factories with which the panels build their cards, so that
// every card's header, slider, button, tile and label has the same
// defaults; and the two container builders for sections and choice rows.
// Each maker returns a newly owned widget that the caller adds to a tree.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/grid.h"
#include "tarnwick/ui/layout.h"
#include "tarnwick/ui/slider.h"
#include "tarnwick/ui/tiles.h"

namespace tarnwick::dopus {

// The two accent colours sliders take.
inline constexpr ui::Color kAmber{232, 163, 61, 1.0f};
inline constexpr ui::Color kBlue{118, 168, 230, 1.0f};

// A slider's value text.
using ValueFormatter = std::function<std::u16string(float)>;

// Slider columns and the stat row's label column and height.
inline constexpr int32_t kSliderLabelWidth = 72;
inline constexpr int32_t kSliderValueWidth = 78;
inline constexpr int32_t kStatLabelWidth = 96;
inline constexpr int32_t kStatRowHeight = 26;
inline constexpr int32_t kHeaderButtonWidth = 28;
inline constexpr int32_t kSectionHeight = 22;

std::unique_ptr<ui::Tile> make_tile(int32_t id, std::u16string_view caption);
// Style 0 plain, 1 accent, 2 section heading; alignment 0 left, 1 centre,
// 2 right; fixed width 0 keeps the natural width.
std::unique_ptr<ui::Label> make_label(std::u16string_view text, int32_t style = 0, int32_t alignment = 0,
                                      int32_t fixed_width = 0);
// Range minimum..maximum, value 0 (the caller sets it), the accent colour,
// the formatter (may be empty), label column 72 px and value column 78 px.
std::unique_ptr<ui::Slider> make_slider(int32_t id, std::u16string_view label, float minimum, float maximum,
                                        ui::Color accent, ValueFormatter format);
// An emphasised button is drawn as the card's main action.
std::unique_ptr<ui::Button> make_button(int32_t id, std::u16string_view label, bool emphasis = false);
std::unique_ptr<ui::IconButton> make_icon_button(int32_t id, std::u16string_view tooltip);
// Value "—" until set, label column 96 px, fixed height 26.
std::unique_ptr<ui::StatRow> make_stat_row(std::u16string_view label);
// A Card whose body starts with the header row 382: the empty title label
// 383, unless without_reset the disabled "Back to this card's defaults" 384,
// and "Close" 715 (both 28 px wide). The caller fills the body after it.
std::unique_ptr<ui::Card> make_card_frame(bool without_reset);
inline std::unique_ptr<ui::Card> make_card_content(bool without_reset) { return make_card_frame(without_reset); }

// Appends a Group whose first child is a heading label with the title and
// that fixed height (the panels pass 22); returns the group.
ui::Group* add_group(ui::Widget& parent, std::u16string_view heading, int32_t heading_height = kSectionHeight);
inline ui::Group* add_section(ui::Widget& parent, std::u16string_view title, int32_t height = kSectionHeight) {
    return add_group(parent, title, height);
}

// Appends a Row (top and bottom insets 3) of a heading label 74 x 30 and a
// Grid of choice tiles (the theme's grid gap, cells at least 44 px wide and
// 30 px high at aspect 2:1, never more columns than tiles); returns the grid
// and, when asked, the row.
ui::Grid* add_choice_row(const ui::Theme& theme, ui::Widget& parent, std::u16string_view caption,
                         ui::Row** row_out = nullptr);

}  // namespace tarnwick::dopus
