// Card controls as the control grammar sees them: their kinds, the check of
// a value text against a control, the path <page>.[<section>.]<words> that
// names one, and the lookup of the one control a path names.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick::script {

enum class ControlKind : int32_t { slider = 0, toggle = 1, stepper = 2, choice = 3, colour = 4, cell = 5, button = 6, field = 7 };

// One card control, built by the viewer window from the panel.
struct ControlDesc {
    std::string page;        // the card's key ("lighting")
    std::string page_title;  // the card's title as shown
    std::string section;     // the heading it stands under; empty at the card's top
    std::string label;
    int32_t id = 0;
    ControlKind kind = ControlKind::slider;
    float value = 0;
    float low = 0, high = 1;
    float rgb[3] = {0, 0, 0};
    std::vector<std::string> names;  // a choice's options, a stepper's step names
    bool enabled = true;
    bool visible = true;
    bool resets_card = false;  // the card header's "Back to this card's defaults"
};

// The names a person writes for one key and the values the key stores.
struct NamedChoices {
    std::vector<std::string> names;
    std::vector<std::string> values;
};

struct ControlPath {
    std::string page;
    std::string section;
    std::string words;
};

// "slider", "switch", ... and "control" for any other value.
std::string_view control_kind_name(ControlKind kind);
bool is_settable(ControlKind kind);
bool is_pressable(ControlKind kind);
// Empty with `value` (and `rgb` for a colour) set when the text fits the
// control; the refusal text otherwise ("<label> takes 0 or 1", ...).
std::string check_control_value(const ControlDesc& control, std::string_view text, float& value, float (&rgb)[3]);
// "<label> is hidden for this file", "<label> is disabled" or empty.
std::string control_unavailable_reason(const ControlDesc& control);
// The control's line in "list controls <page>", among `page` controls.
std::string control_line(std::span<const ControlDesc> page, const ControlDesc& control);
// The path a person writes: the section only when the label repeats in
// the span.
std::string control_path_of(std::span<const ControlDesc> span, const ControlDesc& control);
// The 24 display mode names in index order.
std::span<const std::string_view> display_modes();
// A stored value for one of the named-list keys: a single number that is one
// of the values, else the value of the first matching name; false with the
// refusal text.
bool resolve_named_value(std::string_view key, const NamedChoices& choices, std::string_view text,
                         std::string& value, std::string& error);

// Reads a path of two or three dotted segments (quoted segments may hold
// dots); false with "control-path" or "quote-open" messages.
bool parse_control_path(std::string_view text, ControlPath& path, std::string& error);
// Lower-case ASCII, runs of space, tab, "-" and "_" as one space, none at
// the ends.
std::string fold_label(std::string_view text);
bool words_match(std::string_view a, std::string_view b);
bool page_matches(const ControlDesc& control, std::string_view page);
// The index of the one control the path names for a set or a press, or -1
// with the refusal in `error`.
int32_t resolve_control(std::span<const ControlDesc> controls, const ControlPath& path, bool press,
                        std::string& error);

}  // namespace tarnwick::script
