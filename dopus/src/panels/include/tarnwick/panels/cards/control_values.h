// Control values by id: the name and value of a panel control that the
// viewer journals, answers control requests with and writes into scripts;
// and the tree tests the cards share (colour channels, headings, groups,
// marks, the names of choice grids).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/panels/cards/card_sheet.h"
#include "tarnwick/ui/colour_picker.h"
#include "tarnwick/ui/grid.h"

namespace tarnwick::dopus {

struct ControlValue {
    int32_t id = 0;
    std::u16string name;  // the label; for a colour channel the picker's name, a space, the channel
    bool is_toggle = false;
    float value = 0;      // slider value, channel component, 1/0 for a toggle, index for a choice
    bool is_colour = false;
    std::array<float, 3> colour{0, 0, 0};  // the picker's whole colour for a colour channel
    bool is_choice = false;
};

// The picker families whose channels B + 7, B + 8, B + 9 are reported.
inline constexpr int32_t kLightColourBase = 0xE000;
// Name of a picker family: "Sun", "Backdrop", "Line ink", "Rim", "Haze",
// "Mannequin", else "Colour".
const char16_t* colour_picker_name(uint32_t base);
// True when the id is B + 7..9 for one of the seven family bases.
bool is_colour_channel_id(int32_t id);
// The first ColorPicker in depth-first order whose base + 7..9 holds the id.
ui::ColorPicker* find_colour_picker(ui::Widget* widget, int32_t id);

// A label of style 2, or a row whose first child is one.
bool has_heading(const ui::Widget& widget);
// The widget or a descendant is a Group.
bool has_group(const ui::Widget& widget);
// The widget or a descendant has a value mark set.
bool has_marked_change(const ui::Widget& widget);
// The widget and every widget below it still hold their marked values (or
// have no mark).
bool tree_unchanged(const ui::Widget& widget);

// Maps each choice grid of a card to the name of the label before it in its
// container (a section heading clears the name, except inside a row, where
// the heading-style caption of a choice row names its grid; each container
// starts without one).
using GridNames = std::map<const ui::Grid*, std::u16string>;
void name_choice_grids(const ui::Widget& widget, GridNames& names);

// Ids never reported: the lights card's per-light controls and patterns.
bool never_reported(int32_t id);

// The value cards, in the order they are searched (within the panel's card
// order): 13, 14, 15, 10, 19, 41, 297, 636, 428.
std::span<const int32_t> value_card_ids();

// The value of a control id over a panel's card sheets (in card order):
// false when the id is never reported, no value card holds it, or the
// widget with it is not a slider, toggle, colour channel or selected tile of
// a named choice grid.
bool control_value(std::span<const std::unique_ptr<CardSheet>> sheets, int32_t id, ControlValue& out);

}  // namespace tarnwick::dopus
