#include "tarnwick/panels/display/control_walk.h"

#include <algorithm>

#include "tarnwick/panels/cards/card_sheet.h"
#include "tarnwick/panels/cards/control_values.h"
#include "tarnwick/ui/axis_field.h"
#include "tarnwick/ui/colour_picker.h"
#include "tarnwick/ui/controls.h"
#include "tarnwick/ui/curve_view.h"
#include "tarnwick/ui/grid.h"
#include "tarnwick/ui/menu.h"
#include "tarnwick/ui/slider.h"
#include "tarnwick/ui/stepper.h"
#include "tarnwick/ui/text_field.h"
#include "tarnwick/ui/tiles.h"
#include "tarnwick/ui/track_view.h"
#include "tarnwick/ui/tree.h"

namespace tarnwick::dopus {

namespace {

template <typename T>
const T* as(const ui::Widget& w) {
    return dynamic_cast<const T*>(&w);
}

bool is_heading(const ui::Widget& w) {
    const auto* label = as<ui::Label>(w);
    return label && label->style == 2 && !label->text.empty();
}

bool starts_with_hash(std::u16string_view name) { return !name.empty() && name.front() == u'#'; }

// Lower and upper case for the Latin letters of the panels' texts.
char16_t lower(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return char16_t(c + 32);
    return c;
}
char16_t upper(char16_t c) {
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return char16_t(c - 32);
    return c;
}

// The header rule shared by both walks: the first heading names no
// section, every later one does.
void note_heading(const ui::Widget& w, std::u16string& section, bool& seen_header) {
    if (!is_heading(w)) return;
    if (seen_header) section = section_case(as<ui::Label>(w)->text);
    seen_header = true;
}

}  // namespace

void HelpPage::add(std::u16string_view section, std::u16string_view name, const ui::Widget& control) {
    if (name.empty() || starts_with_hash(name)) return;
    for (const Entry& e : entries)
        if (e.section == section && e.name == name) return;
    const std::u16string* tip = control.tooltip();
    entries.push_back(Entry{std::u16string(section), std::u16string(name), tip ? *tip : std::u16string()});
}

bool is_control(const ui::Widget& w) {
    if (!w.children.empty() || w.id == 0) return false;
    if (as<ui::Tree>(w) || as<ui::TrackView>(w) || as<ui::CurveView>(w)) return false;
    // A masked field holds a secret: it is never listed, named in help or
    // given a tooltip, so nothing outside the field can reach its text.
    if (const auto* field = as<ui::TextField>(w); field && field->masked) return false;
    if (w.interactive()) return true;
    if (w.enabled) return false;
    return as<ui::Button>(w) || as<ui::IconButton>(w) || as<ui::Slider>(w) || as<ui::Toggle>(w) ||
           as<ui::Stepper>(w) || as<ui::Swatch>(w) || as<ui::TextField>(w) || as<ui::Link>(w) || as<ui::Tile>(w) ||
           as<ui::MenuRow>(w);
}

std::u16string control_name(const ui::Widget& w, const ui::Widget* parent) {
    if (!w.name.empty()) return w.name;
    std::u16string text;
    if (const auto* axis = as<ui::AxisField>(w)) {
        if (axis->axis >= 0 && axis->axis <= 2) text = std::u16string(1, char16_t(u'X' + axis->axis));
    } else if (const auto* button = as<ui::Button>(w)) {
        text = button->text;
    } else if (const auto* tile = as<ui::Tile>(w)) {
        text = tile->caption;
    } else if (const auto* slider = as<ui::Slider>(w)) {
        text = slider->label;
    } else if (const auto* toggle = as<ui::Toggle>(w)) {
        text = toggle->label;
    } else if (const auto* stepper = as<ui::Stepper>(w)) {
        text = stepper->label;
    } else if (const auto* row = as<ui::MenuRow>(w)) {
        text = row->label;
    } else if (const auto* field = as<ui::TextField>(w)) {
        text = field->label.empty() ? field->placeholder : field->label;
    } else if (const auto* swatch = as<ui::Swatch>(w)) {
        text = swatch->caption;
    } else if (const auto* link = as<ui::Link>(w)) {
        text = link->text;
    } else if (const auto* chip = as<ui::Chip>(w)) {
        text = chip->text;
    }
    if (!text.empty()) return text;
    if (as<ui::MenuRow>(w) || as<ui::Tile>(w) || as<ui::Button>(w) || !parent) return {};
    for (const auto& sibling : parent->children) {
        const auto* label = as<ui::Label>(*sibling);
        if (label && label->style != 2 && !label->text.empty()) return label->text;
    }
    return {};
}

std::u16string section_case(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out) c = lower(c);
    if (!out.empty()) out[0] = upper(out[0]);
    return out;
}

std::u16string row_label(const ui::Widget& control, const ui::Widget* parent, const RowLabels& table) {
    if (!parent) return {};
    std::u16string found;
    for (const auto& sibling : parent->children) {
        if (sibling.get() == &control) break;
        const auto* label = as<ui::Label>(*sibling);
        if (label && label->style != 2 && !label->text.empty()) found = label->text;
    }
    if (!found.empty()) return found;
    const auto it = table.find(parent);
    return it != table.end() ? it->second : std::u16string();
}

const char16_t* colour_target_name(uint32_t base) {
    switch (base) {
        case 0xF000: return u"Sun";
        case 0x10000: return u"Backdrop";
        case 0x11000: return u"Line ink";
        case 0x1E000: return u"Mannequin";
        case 0x1F000: return u"Haze";
        case 0x24000: return u"Rim";
        default: return u"Colour";
    }
}

bool is_named_choice(std::u16string_view name) {
    constexpr std::u16string_view kNames[] = {u"Backdrop", u"Antialiasing", u"Operator", u"Aperture",
                                              u"Line style", u"Pattern", u"Palette", u"Haze quality",
                                              u"Floor", u"Shading"};
    return std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames);
}

void walk_card_controls(const ui::Widget& w, const ui::Widget* parent, std::u16string& section, bool& seen_header,
                        bool shown, const ListVisitor& visit) {
    shown = shown && w.visible;
    if (as<ui::ColorPicker>(w)) {
        visit(w, parent, section, shown);
        return;
    }
    note_heading(w, section, seen_header);
    if (is_control(w)) visit(w, parent, section, shown);
    for (const auto& child : w.children) walk_card_controls(*child, &w, section, seen_header, shown, visit);
}

void walk_card_controls(ui::Widget& w, const ui::Widget* parent, const std::string& mode, std::u16string& section,
                        bool& seen_header, const HelpVisitor& visit) {
    if (as<ui::ColorPicker>(w) && mode != "colour") {
        const std::string inside = "colour";
        std::u16string fresh;
        bool fresh_flag = false;
        for (const auto& child : w.children) walk_card_controls(*child, &w, inside, fresh, fresh_flag, visit);
        return;
    }
    if (mode != "colour") note_heading(w, section, seen_header);
    if (is_control(w)) visit(w, parent, mode, section);
    for (const auto& child : w.children) walk_card_controls(*child, &w, mode, section, seen_header, visit);
}

ControlEntry& ControlLister::append_control_entry(int32_t kind, const std::u16string& section, std::u16string name,
                                                  int32_t id, bool enabled, bool shown) {
    ControlEntry& e = out.emplace_back();
    e.card_key = card_key;
    e.card_title = card_title;
    e.card_id = card_id;
    e.section = section;
    e.name = std::move(name);
    e.id = id;
    e.kind = kind;
    e.enabled = enabled;
    e.shown = shown && card_available;
    return e;
}

void ControlLister::add_reset_entry() {
    // The reset shows with its card: a card the file does not offer hides it.
    append_control_entry(6, u"", u"Reset", kDefaultsButtonId, card_available, true).shown = card_available;
}

void ControlLister::add_control_entry(const ui::Widget& w, const ui::Widget* parent, const std::u16string& section,
                                      bool shown) {
    static const RowLabels kNone;
    labels.resize(out.size() - first);
    const std::u16string row = row_label(w, parent, row_labels ? *row_labels : kNone);
    if (const auto* picker = as<ui::ColorPicker>(w)) {
        std::u16string name = colour_target_name(picker->base_id);
        if (name == u"Colour") {
            const std::u16string own = control_name(w, parent);
            if (!own.empty()) name = own;
        }
        if (!(name.size() >= 5 && name.compare(name.size() - 5, 5, u"olour") == 0)) name += u" colour";
        ControlEntry& e = append_control_entry(4, section, std::move(name), int32_t(picker->base_id), w.enabled, shown);
        e.colour = picker->colour;
        labels.emplace_back();
        return;
    }
    std::u16string name = control_name(w, parent);
    if (name.empty() || starts_with_hash(name)) return;
    if (const auto* slider = as<ui::Slider>(w)) {
        ControlEntry& e = append_control_entry(0, section, name, w.id, w.enabled, shown);
        e.value = slider->value;
        e.minimum = slider->minimum;
        e.maximum = slider->maximum;
    } else if (const auto* toggle = as<ui::Toggle>(w)) {
        append_control_entry(1, section, name, w.id, w.enabled, shown).value = toggle->on ? 1.0f : 0.0f;
    } else if (const auto* stepper = as<ui::Stepper>(w)) {
        ControlEntry& e = append_control_entry(2, section, name, w.id, w.enabled, shown);
        e.value = float(stepper->value);
        e.minimum = float(stepper->minimum);
        e.maximum = float(stepper->maximum);
        e.choices = stepper->value_names;
    } else if (as<ui::Tile>(w)) {
        const auto* grid = parent ? as<ui::Grid>(*parent) : nullptr;
        float own = 0;
        if (grid) {
            const auto named = grid_names.find(grid);
            const bool first_tile = !grid->children.empty() && grid->children.front().get() == &w;
            if (named != grid_names.end() && is_named_choice(named->second) && first_tile) {
                ControlEntry& choice = append_control_entry(3, section, named->second, w.id, grid->enabled, shown);
                int32_t index = -1;
                for (size_t i = 0; i < grid->children.size(); ++i) {
                    const ui::Widget& tile = *grid->children[i];
                    choice.choices.push_back(control_name(tile, grid));
                    if (grid->selected_id != 0 && tile.id == grid->selected_id && index < 0) index = int32_t(i);
                }
                choice.value = float(index);
                labels.push_back(row);
            }
            own = (grid->selected_id != 0 && w.id == grid->selected_id) ? 1.0f : 0.0f;
        }
        append_control_entry(5, section, name, w.id, w.enabled, shown).value = own;
    } else if (as<ui::TextField>(w)) {
        append_control_entry(7, section, name, w.id, w.enabled, shown);
    } else {
        append_control_entry(6, section, name, w.id, w.enabled, shown);
    }
    labels.push_back(row);
}

void ControlLister::finish() {
    labels.resize(out.size() - first);
    if (!prefix_twins) return;
    const size_t n = out.size() - first;
    std::vector<bool> twin(n, false);
    for (size_t i = 0; i < n; ++i)
        for (size_t j = i + 1; j < n; ++j) {
            const ControlEntry& a = out[first + i];
            const ControlEntry& b = out[first + j];
            if (a.section == b.section && a.name == b.name) twin[i] = twin[j] = true;
        }
    for (size_t i = 0; i < n; ++i)
        if (twin[i] && !labels[i].empty()) out[first + i].name = labels[i] + u" " + out[first + i].name;
}

void list_card_controls(const ui::Widget& root, ControlLister& lister) {
    lister.first = lister.out.size();
    lister.labels.clear();
    lister.grid_names.clear();
    name_choice_grids(root, lister.grid_names);
    std::u16string section;
    bool seen = false;
    walk_card_controls(root, nullptr, section, seen, true,
                       [&](const ui::Widget& w, const ui::Widget* parent, const std::u16string& s, bool shown) {
                           lister.add_control_entry(w, parent, s, shown);
                       });
    lister.finish();
}

void add_help_entry(const ui::Widget& w, const ui::Widget* parent, const std::string& mode,
                    const std::u16string& section, HelpPage& card_page, HelpPage& colour_page) {
    const std::u16string name = control_name(w, parent);
    if (name.empty()) return;
    (mode == "colour" ? colour_page : card_page).add(section, name, w);
}

void apply_help_tooltip(ui::Widget& w, const ui::Widget* parent, const std::string& mode,
                        const std::u16string& section, const HelpCatalogue& catalogue, bool plain) {
    const std::u16string name = control_name(w, parent);
    if (name.empty()) return;
    const HelpEntry* entry = find_help_section(catalogue, mode, name, section);
    if (!entry) entry = find_help_section(catalogue, "_" + mode, name, section);
    if (entry && !entry->summary.empty()) {
        w.tooltip_text = entry->summary;
        return;
    }
    if (!plain && w.tooltip_text.empty() && as<ui::Tile>(w)) w.tooltip_text = name;
}

}  // namespace tarnwick::dopus
