// The control walk: one depth-first walk over a card's widget tree that
// visits every control with its name and the section of the card it sits
// in. The control list (driving the panel by control name from outside),
// the tooltips from the help catalogue and the generated help pages are its
// visitors. The list walk records a colour picker as one colour control; the
// help walk steps inside pickers and files their controls under "colour".
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/panels/cards/control_values.h"
#include "tarnwick/panels/display/help_catalogue.h"
#include "tarnwick/ui/widget.h"

namespace tarnwick::dopus {

struct ControlEntry {
    const char* card_key = nullptr;
    std::u16string card_title;
    std::u16string section;
    std::u16string name;
    int32_t id = 0;       // for a colour control, the picker's base id
    int32_t card_id = 0;
    int32_t kind = 6;     // 0 slider, 1 toggle, 2 stepper, 3 choice, 4 colour, 5 tile, 6 other, 7 text field
    float value = 0;
    float minimum = 0, maximum = 0;
    std::array<float, 3> colour{0, 0, 0};
    std::vector<std::u16string> choices;
    bool enabled = true;
    bool shown = true;
};

struct HelpPage {
    struct Entry {
        std::u16string section, name, tooltip;
    };
    std::string key;
    std::u16string title;
    std::vector<Entry> entries;

    // Adds (section, name, the control's tooltip or empty) unless the name is
    // empty or begins with "#", or the page holds that section and name.
    void add(std::u16string_view section, std::u16string_view name, const ui::Widget& control);
};

// A childless widget with an id that is not a tree or timeline view or a
// masked text field, and
// either takes the pointer or is a disabled button, icon button, slider,
// toggle, stepper, swatch, text field, link, tile or menu row.
bool is_control(const ui::Widget& widget);
// The control's name: its name when set; else its caption, label, axis
// letter or text by class; else (not a menu row, tile or button) the first
// non-heading label with text among the parent's children; else empty.
std::u16string control_name(const ui::Widget& control, const ui::Widget* parent);
// Lower case, then the first character upper case.
std::u16string section_case(std::u16string_view text);
// Texts that name a row when it holds no label of its own, by row widget.
using RowLabels = std::map<const ui::Widget*, std::u16string>;
// The last non-heading label with text before the control among the
// parent's children; else the table's text for the parent; else empty.
std::u16string row_label(const ui::Widget& control, const ui::Widget* parent, const RowLabels& table);

// The colour target name of a picker base: "Sun", "Backdrop", "Line ink",
// "Mannequin", "Haze", "Rim", else "Colour".
const char16_t* colour_target_name(uint32_t base);
// The ten choice names the list knows grids by, while they hold tiles.
bool is_named_choice(std::u16string_view name);

using ListVisitor =
    std::function<void(const ui::Widget& control, const ui::Widget* parent, const std::u16string& section, bool shown)>;
using HelpVisitor = std::function<void(ui::Widget& control, const ui::Widget* parent, const std::string& mode,
                                       const std::u16string& section)>;

// List variant: section text and the seen-header flag carry through the
// walk; shown is the incoming flag and each widget's visible flag.
void walk_card_controls(const ui::Widget& widget, const ui::Widget* parent, std::u16string& section, bool& seen_header,
                        bool shown, const ListVisitor& visit);
// Help variant: the mode starts as the card key and is "colour" inside a
// colour picker (where the section stays empty).
void walk_card_controls(ui::Widget& widget, const ui::Widget* parent, const std::string& mode,
                        std::u16string& section, bool& seen_header, const HelpVisitor& visit);

// The lister of one card: appends its entries to `out` and keeps their row
// labels.
struct ControlLister {
    explicit ControlLister(std::vector<ControlEntry>& list) : out(list) {}

    std::vector<ControlEntry>& out;
    const char* card_key = nullptr;
    std::u16string card_title;
    int32_t card_id = 0;
    bool card_available = true;
    const RowLabels* row_labels = nullptr;
    GridNames grid_names;  // choice grids of the card by the label before them
    size_t first = 0;                    // index of the card's first entry in out
    std::vector<std::u16string> labels;  // row label of each of the card's entries
    // Twins (equal section and name) take their row label in front; the
    // catalogue numbers them instead.
    bool prefix_twins = true;

    void add_control_entry(const ui::Widget& control, const ui::Widget* parent, const std::u16string& section,
                           bool shown);
    ControlEntry& append_control_entry(int32_t kind, const std::u16string& section, std::u16string name, int32_t id,
                                       bool enabled, bool shown);
    // The card header's "Back to this card's defaults", listed last as the
    // button "Reset": shown, and usable while the card is.
    void add_reset_entry();
    // Entries of the card with equal section and name get their row label in
    // front of the name.
    void finish();
};

// Walks one card with the lister.
void list_card_controls(const ui::Widget& root, ControlLister& lister);

// Help visitors.
void add_help_entry(const ui::Widget& control, const ui::Widget* parent, const std::string& mode,
                    const std::u16string& section, HelpPage& card_page, HelpPage& colour_page);
void apply_help_tooltip(ui::Widget& control, const ui::Widget* parent, const std::string& mode,
                        const std::u16string& section, const HelpCatalogue& catalogue, bool plain);

}  // namespace tarnwick::dopus
