/*
 * Answers questions about the controls on the panel's cards by walking their widget trees, and
 * above all turns a control id into a readable name and current value. control_value is the main
 * path: it drops ids that are not reported, takes the value cards' sheets in the order given,
 * tries the id as a colour channel, then as a tile, slider or toggle. Grids carry no caption that
 * it can use, so name_choice_grids first derives one from the labels around them. The smaller tree
 * queries stand alone; nothing here changes a widget or keeps state between calls.
 */
#include "tarnwick/panels/cards/control_values.h"

#include <algorithm>

#include "tarnwick/panels/cards/card_table.h"
#include "tarnwick/panels/ids/cartoon_ids.h"
#include "tarnwick/panels/ids/effects_ids.h"
#include "tarnwick/panels/ids/environment_ids.h"
#include "tarnwick/panels/ids/floor_ids.h"
#include "tarnwick/panels/ids/lighting_ids.h"
#include "tarnwick/panels/ids/pixel_look_ids.h"
#include "tarnwick/panels/ids/scene_ids.h"
#include "tarnwick/panels/ids/tone_ids.h"
#include "tarnwick/panels/ids/viewpoint_ids.h"
#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/slider.h"
#include "tarnwick/ui/stepper.h"
#include "tarnwick/ui/tiles.h"

namespace tarnwick::dopus {

namespace {

struct PickerFamily {
    uint32_t base;
    const char16_t* name;
};

// Matched on the exact base, so the order of entries carries no meaning. A picker whose base is
// missing here is not recognised by is_colour_channel_id, and control_value then never takes its
// colour path.
constexpr PickerFamily kFamilies[] = {
    {0xF000, u"Sun"},   {0x10000, u"Backdrop"}, {0x11000, u"Line ink"},  {0x24000, u"Rim"},
    {0x1F000, u"Haze"}, {0x1E000, u"Mannequin"}, {kLightColourBase, u"Colour"},
};

// The only cards control_value looks into; a control on another card is reported as not found even
// if its id matches.
constexpr int32_t kValueCards[] = {environment_ids::kCard, lighting_ids::kCard,   tone_ids::kCard,
                                   floor_ids::kCard,       viewpoint_ids::kCard,  effects_ids::kCard,
                                   cartoon_ids::kCard,     pixel_look_ids::kCard, scene_ids::kCard};

// Takes the offset from the picker's base, not a 0 to 2 channel number. Everything past green
// reads as blue, so callers must have checked the range first.
const char16_t* channel_name(int32_t offset) {
    switch (offset) {
        case ui::ColorPicker::kRed: return u"Red";
        case ui::ColorPicker::kRed + 1: return u"Green";
        default: return u"Blue";
    }
}

bool is_heading_label(const ui::Widget& w) {
    const auto* label = dynamic_cast<const ui::Label*>(&w);
    return label && label->style == 2;
}

// The grid that holds a tile (its parent), found from the card's root.
const ui::Grid* grid_of(const ui::Widget& root, const ui::Widget* tile) {
    for (const auto& child : root.children) {
        // A match under a parent that is not a grid gives null, the same answer as a tile that was
        // not found.
        if (child.get() == tile) return dynamic_cast<const ui::Grid*>(&root);
        if (const ui::Grid* g = grid_of(*child, tile)) return g;
    }
    return nullptr;
}

}  // namespace

// An unlisted base still gets a usable name, the same one the light colours have.
const char16_t* colour_picker_name(uint32_t base) {
    for (const PickerFamily& f : kFamilies)
        if (f.base == base) return f.name;
    return u"Colour";
}

bool is_colour_channel_id(int32_t id) {
    for (const PickerFamily& f : kFamilies) {
        // Widened to 64 bits because the base is unsigned: an id below the base must give a
        // negative offset, not wrap to a large one.
        const int64_t off = int64_t(id) - int64_t(f.base);
        if (off >= ui::ColorPicker::kRed && off <= ui::ColorPicker::kRed + 2) return true;
    }
    return false;
}

// Depth first, and returns a pointer into the tree, which goes on owning the picker. The match is
// on the picker's own base_id, so it also finds pickers whose family is not in kFamilies.
ui::ColorPicker* find_colour_picker(ui::Widget* widget, int32_t id) {
    if (!widget) return nullptr;
    if (auto* picker = dynamic_cast<ui::ColorPicker*>(widget)) {
        const int64_t off = int64_t(id) - int64_t(picker->base_id);
        if (off >= ui::ColorPicker::kRed && off <= ui::ColorPicker::kRed + 2) return picker;
    }
    for (auto& child : widget->children)
        if (ui::ColorPicker* p = find_colour_picker(child.get(), id)) return p;
    return nullptr;
}

// In a row only the first child counts; a heading-style label further along does not make the row
// a heading.
bool has_heading(const ui::Widget& widget) {
    if (is_heading_label(widget)) return true;
    return dynamic_cast<const ui::Row*>(&widget) && !widget.children.empty() &&
           is_heading_label(*widget.children.front());
}

bool has_group(const ui::Widget& widget) {
    if (dynamic_cast<const ui::Group*>(&widget)) return true;
    return std::any_of(widget.children.begin(), widget.children.end(), [](const auto& c) { return has_group(*c); });
}

// Depth first, stopping at the first widget whose has_mark() says yes; the widget itself is asked
// before its children.
bool has_marked_change(const ui::Widget& widget) {
    if (widget.has_mark()) return true;
    return std::any_of(widget.children.begin(), widget.children.end(),
                       [](const auto& c) { return has_marked_change(*c); });
}

// One changed widget anywhere below makes the whole tree count as changed. A widget without
// children is judged by itself alone.
bool tree_unchanged(const ui::Widget& widget) {
    if (!widget.unchanged_since_mark()) return false;
    return std::all_of(widget.children.begin(), widget.children.end(),
                       [](const auto& c) { return tree_unchanged(*c); });
}

void name_choice_grids(const ui::Widget& widget, GridNames& names) {
    // A choice row captions its grid with a heading-style label; inside a row
    // that label names the grid, elsewhere a heading starts a new section.
    const bool row = dynamic_cast<const ui::Row*>(&widget) != nullptr;
    // Kept per container, so a caption never reaches grids nested in a sibling. In a column
    // holding heading "Look", label "Curve" and a grid, the grid is named "Curve"; without the
    // label it gets no name, because the heading cleared it. The caption stays in force after a
    // grid, so two grids in a row share it.
    std::u16string current;
    for (const auto& child : widget.children) {
        if (const auto* label = dynamic_cast<const ui::Label*>(child.get()); label && !label->text.empty()) {
            if (label->style == 2 && !row)
                current.clear();
            else
                current = label->text;
        } else if (const auto* grid = dynamic_cast<const ui::Grid*>(child.get()); grid && !current.empty()) {
            names[grid] = current;
        }
    }
    for (const auto& child : widget.children) name_choice_grids(*child, names);
}

// Both ends of each range are included. control_value asks this before it searches, so these ids
// stay unreported even when a card holds a matching slider.
bool never_reported(int32_t id) {
    auto in = [id](int32_t lo, int32_t hi) { return id >= lo && id <= hi; };
    return in(lighting_ids::kDistance, lighting_ids::kSize) ||
           in(lighting_ids::kDriveNear, lighting_ids::kDriveAtFar) || in(scene_ids::kBrightness, scene_ids::kShadow) || in(0x3A000, 0x3A040) ||
           in(0x47000, 0x47014) || in(kLightColourBase, kLightColourBase + 20);
}

std::span<const int32_t> value_card_ids() { return kValueCards; }

// Returns false for an id that cannot be reported. The first value card that holds the widget
// decides the result, and later sheets are not tried.
bool control_value(std::span<const std::unique_ptr<CardSheet>> sheets, int32_t id, ControlValue& out) {
    if (id == 0 || never_reported(id)) return false;
    for (const auto& sheet : sheets) {
        if (!sheet || std::find(std::begin(kValueCards), std::end(kValueCards), sheet->id) == std::end(kValueCards))
            continue;
        ui::Widget* root = sheet->root.root.get();
        if (!root) continue;
        // Channel ids are worked out from the picker's base, so the picker is looked up by range
        // before the plain id search. If this card has no such picker, the plain search below
        // still runs.
        if (is_colour_channel_id(id)) {
            if (ui::ColorPicker* picker = find_colour_picker(root, id)) {
                const int32_t channel = int32_t(int64_t(id) - int64_t(picker->base_id)) - ui::ColorPicker::kRed;
                out = ControlValue{};
                out.id = id;
                out.name = std::u16string(colour_picker_name(picker->base_id)) + u" " +
                           channel_name(channel + ui::ColorPicker::kRed);
                out.colour = picker->colour;
                out.value = picker->colour[size_t(channel)];
                out.is_colour = true;
                return true;
            }
        }
        ui::Widget* w = ui::find_widget(root, id);
        if (!w) continue;
        // From here a false return leaves out holding the id and default fields, so callers must
        // go by the return value.
        out = ControlValue{};
        out.id = id;
        if (auto* tile = dynamic_cast<ui::Tile*>(w)) {
            const ui::Grid* grid = grid_of(*root, tile);
            // A selected_id of 0 means no tile is chosen, so there is no value to give.
            if (!grid || grid->selected_id == 0) return false;
            GridNames names;
            name_choice_grids(*root, names);
            const auto named = names.find(grid);
            if (named == names.end()) return false;
            const int32_t index = grid->index_of(grid->selected_id);
            if (index < 0) return false;
            out.name = named->second;
            // The value is the position of the selected tile, not of the tile asked about: with
            // the third tile chosen, the id of each tile in the grid gives 2.
            out.value = float(index);
            out.is_choice = true;
            return true;
        }
        if (auto* slider = dynamic_cast<ui::Slider*>(w)) {
            out.name = slider->label;
            out.value = slider->value;
            return true;
        }
        if (auto* toggle = dynamic_cast<ui::Toggle*>(w)) {
            out.name = toggle->label;
            out.is_toggle = true;
            out.value = toggle->on ? 1.0f : 0.0f;
            return true;
        }
        return false;
    }
    return false;
}

}  // namespace tarnwick::dopus
