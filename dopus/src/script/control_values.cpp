/*
 * Checks the values typed for controls and writes controls out as text. check_control_value turns
 * a text into a number or colour by the control's kind, and control_line prints the kind, state
 * and limits after the path from control_path_of. The checks return an empty string for success
 * and otherwise the sentence to show. resolve_named_value does a like job for keys that take an
 * entry from a list, by name or by value.
 */
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "tarnwick/script/controls.h"
#include "tarnwick/script/script_text.h"
#include "tarnwick/wire/settings.h"

namespace tarnwick::script {

namespace {

// The control language's display-mode names, in mode order, from the wire's table.
const std::array<std::string_view, wire::DISPLAY_MODE_COUNT>& display_mode_names() {
    // Built on the first call and kept for the whole run, so the span that display_modes returns
    // stays valid.
    static const std::array<std::string_view, wire::DISPLAY_MODE_COUNT> names = [] {
        std::array<std::string_view, wire::DISPLAY_MODE_COUNT> n{};
        for (uint32_t i = 0; i < n.size(); ++i) n[i] = wire::display_mode_control_name(i);
        return n;
    }();
    return names;
}

std::string range_text(const ControlDesc& c) { return format_short(c.low) + " to " + format_short(c.high); }

int32_t find_name(const std::vector<std::string>& names, std::string_view text) {
    for (size_t i = 0; i < names.size(); ++i)
        if (words_match(names[i], text)) return int32_t(i);
    return -1;
}

std::string check_number(const ControlDesc& c, std::string_view text, bool whole, float& value) {
    double x;
    if (!parse_number(trim_blanks(text), x)) return c.label + " takes a number, " + range_text(c);
    if (whole && std::floor(x) != x) return c.label + " takes a whole number, " + range_text(c);
    const float span = std::fabs(c.high - c.low);
    // Allows for rounding at the ends of the range, then clamps. With limits 0 and 10 the margin
    // is 0.0001, so 10.00005 is accepted and stored as 10. Ranges narrower than 1 use the margin
    // of a range of 1.
    const double eps = double(std::max(span, 1.0f)) * 0.00001;
    if (x < double(c.low) - eps || x > double(c.high) + eps) return c.label + " takes " + range_text(c);
    value = float(std::min(std::max(x, double(c.low)), double(c.high)));
    return {};
}

}  // namespace

std::string_view control_kind_name(ControlKind kind) {
    switch (kind) {
    case ControlKind::slider: return "slider";
    case ControlKind::toggle: return "switch";
    case ControlKind::stepper: return "stepper";
    case ControlKind::choice: return "choice";
    case ControlKind::colour: return "colour";
    case ControlKind::cell: return "cell";
    case ControlKind::button: return "button";
    case ControlKind::field: return "field";
    }
    return "control";
}

// Rests on the enum's order: the settable kinds are those with the values 0 to 4, so moving or
// inserting a kind changes the result. A toggle can be both set and pressed.
bool is_settable(ControlKind kind) { return int32_t(kind) >= 0 && int32_t(kind) <= 4; }
bool is_pressable(ControlKind kind) {
    return kind == ControlKind::toggle || kind == ControlKind::cell || kind == ControlKind::button;
}

// A colour fills rgb and the other settable kinds fill value. Use either only when the returned
// text is empty, since a colour refused at its third channel has already written the first two.
std::string check_control_value(const ControlDesc& c, std::string_view text, float& value, float (&rgb)[3]) {
    switch (c.kind) {
    case ControlKind::toggle: {
        const std::string f = fold_label(text);
        if (f == "1" || f == "on" || f == "true") value = 1;
        else if (f == "0" || f == "off" || f == "false") value = 0;
        else return c.label + " takes 0 or 1";
        return {};
    }
    case ControlKind::stepper: {
        if (!c.names.empty()) {
            const int32_t i = find_name(c.names, text);
            if (i >= 0) {
                // A named step counts from the lower limit, so with low at 2 the second name gives
                // 3. A text that matches no name is tried as a whole number.
                value = c.low + float(i);
                return {};
            }
        }
        return check_number(c, text, true, value);
    }
    case ControlKind::slider: return check_number(c, text, false, value);
    case ControlKind::choice: {
        // Names are tried before numbers, so an entry whose name is itself a number is found by
        // name. Failing that, a whole number counts as an index from 0, and with three names 0 to
        // 2 are taken.
        const int32_t i = find_name(c.names, text);
        if (i >= 0) {
            value = float(i);
            return {};
        }
        double x;
        if (parse_number(trim_blanks(text), x) && std::floor(x) == x && x >= 0 && x < double(c.names.size())) {
            value = float(x);
            return {};
        }
        return c.label + " takes one of: " + join_comma(c.names);
    }
    case ControlKind::colour: {
        std::vector<std::string> words;
        std::string error;
        const std::string refusal = c.label + " takes three linear channels, r g b, none below 0";
        // The channels have no upper limit; a wrong count, a word that is no number and a negative
        // one share a single refusal.
        if (!split_words(text, words, error) || words.size() != 3) return refusal;
        for (size_t i = 0; i < 3; ++i) {
            double x;
            if (!parse_number(words[i], x) || x < 0) return refusal;
            rgb[i] = float(x);
        }
        return {};
    }
    default: return c.label + " is pressed rather than set";
    }
}

std::string control_unavailable_reason(const ControlDesc& c) {
    // Hidden is reported ahead of disabled when both hold; an empty text means the control can be
    // used.
    if (!c.visible) return c.label + " is hidden for this file";
    if (!c.enabled) return c.label + " is disabled";
    return {};
}

// A slider at 0.5 reads like \"Page.Label slider 0.5 0..1\". The marks for disabled and hidden
// come last, and both may appear.
std::string control_line(std::span<const ControlDesc> page, const ControlDesc& c) {
    std::string out = control_path_of(page, c);
    out += ' ';
    out += control_kind_name(c.kind);
    auto slider = [&] { out += " " + format_short(c.value) + " " + format_short(c.low) + ".." + format_short(c.high); };
    switch (c.kind) {
    case ControlKind::slider: slider(); break;
    case ControlKind::toggle: out += c.value >= 0.5f ? " on" : " off"; break;
    case ControlKind::stepper:
        // The range is tested before the value becomes an index into names. A stepper without
        // names, or with a value outside them, is printed as numbers like a slider.
        if (!c.names.empty() && c.value >= c.low && double(c.value - c.low) < double(c.names.size()))
            out += " " + c.names[size_t(c.value - c.low)] + ": " + join_comma(c.names);
        else slider();
        break;
    case ControlKind::choice: {
        // A value that points at no name prints as \"-\", and the list of names still follows.
        const bool in = c.value >= 0 && double(c.value) < double(c.names.size());
        out += " " + (in ? c.names[size_t(c.value)] : std::string("-")) + ": " + join_comma(c.names);
        break;
    }
    case ControlKind::colour:
        out += " " + format_short(c.rgb[0]) + " " + format_short(c.rgb[1]) + " " + format_short(c.rgb[2]);
        break;
    case ControlKind::cell:
        if (c.value >= 0.5f) out += " picked";
        break;
    default: break;
    }
    if (!c.enabled) out += " disabled";
    if (!c.visible) out += " hidden";
    return out;
}

// The section is added only when another control in the span has the same label. The control
// itself is told apart by address, so c must be an element of the span and not a copy, or it would
// count as its own double.
std::string control_path_of(std::span<const ControlDesc> span, const ControlDesc& c) {
    std::string out = c.page + ".";
    bool repeated = false;
    for (const ControlDesc& other : span)
        if (&other != &c && words_match(other.label, c.label)) repeated = true;
    if (repeated && !c.section.empty()) out += quote_word(c.section) + ".";
    out += quote_word(c.label);
    return out;
}

std::span<const std::string_view> display_modes() { return display_mode_names(); }

// On failure value is left alone and error says what is accepted. One number is looked up among
// the values and any other text among the names, so an entry whose name is a plain number cannot
// be reached by that name.
bool resolve_named_value(std::string_view key, const NamedChoices& choices, std::string_view text,
                         std::string& value, std::string& error) {
    size_t count = 0;
    if (count_numbers(text, count) && count == 1) {
        // A number stands for itself when it is one of the values.
        const std::string number(trim_blanks(text));
        for (const std::string& v : choices.values)
            if (v == number) {
                value = number;
                return true;
            }
        error = std::string(key) + " has no entry numbered " + number;
    } else {
        // names and values are paired by index, and the loop ends with the shorter list.
        for (size_t i = 0; i < choices.names.size() && i < choices.values.size(); ++i)
            if (words_match(choices.names[i], text)) {
                value = choices.values[i];
                return true;
            }
        error = std::string(key) + " has no entry called " + std::string(text);
    }
    if (choices.names.empty()) {
        error += "; it has none";
        return false;
    }
    // At most eight names are listed: eleven give eight and \"and 3 more\".
    const size_t shown = std::min<size_t>(choices.names.size(), 8);
    error += "; it takes " + join_comma(std::span<const std::string>(choices.names.data(), shown));
    if (choices.names.size() > 8) error += " and " + std::to_string(choices.names.size() - 8) + " more";
    return false;
}

}  // namespace tarnwick::script
