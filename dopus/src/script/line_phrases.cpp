/*
 * Words changes to settings, scene nodes and window controls as short English sentences. The
 * phrase functions pick a verb by key, leaf or control kind and leave the values to from_to_text,
 * number_list_text or control_value_text, which shorten numbers for reading. A text that does not
 * read as numbers is shown unchanged, so an unusual value still gives a sentence. The functions
 * work from their arguments and constant tables alone.
 */
#include "script/line_phrases.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tarnwick::script {

namespace {

struct KeyLabel {
    std::string_view key;
    std::string_view label;
    // Begins with its own blank, because from_to_text puts it directly behind the number.
    std::string_view unit;
    // True for a key worded as switched on or off, in which case the unit and the old value are
    // not used.
    bool toggle;
};

constexpr KeyLabel KEY_LABELS[] = {
    {"light.master", "the light rig", "", true},
    {"tone.exposure_ev", "the exposure", " stops", false},
    {"tone.gamma", "the gamma", "", false},
    {"env.intensity", "the environment's strength", "", false},
    {"env.lighting", "lighting from the environment", "", true},
    {"floor.on", "the floor", "", true},
    {"floor.grid", "the grid", "", true},
    {"floor.scale", "the floor's scale", "", false},
    {"floor.height", "the floor's height", "", false},
    {"bloom.strength", "bloom's strength", "", false},
    {"ao.strength", "ambient occlusion's strength", "", false},
    {"dof.on", "depth of field", "", true},
    {"cartoon.on", "the cartoon look", "", true},
    {"pixel.on", "the pixel look", "", true},
    {"gi.on", "bounced light", "", true},
    {"cam.fov", "the camera's field of view", "", false},
};

// Indexed by the digit in a "light.<digit>." key, so the order matters and the range test in
// key_line_phrase has to match the length.
constexpr std::string_view RIG_LIGHTS[] = {"Key", "Fill", "Rim"};
constexpr std::string_view AMOUNT_LEAVES[] = {"intensity", "azimuth", "elevation", "distance", "size"};

// Halves away from zero; NaN and out-of-range values give an index no list
// holds.
long long rounded_index(double x) {
    // llround has no defined result for a value that does not fit, so such values are turned away
    // first. The caller's test for index >= 0 then discards the -1.
    if (!std::isfinite(x) || std::fabs(x) > 1e15) return -1;
    return std::llround(x);
}

}  // namespace

// Four significant digits, for reading and not for storing: 0.123456 gives "0.1235" and 123456
// gives "1.235e+05".
std::string number_text(double x) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.4g", x);
    return buffer;
}

// False for an empty text or when a piece is not wholly a number; `numbers` then keeps the pieces
// read before the fault. Pieces are read by strtod, which takes more forms than parse_number,
// hexadecimal among them.
bool parse_number_list(std::string_view text, std::vector<double>& numbers) {
    numbers.clear();
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        if (i >= text.size()) break;
        size_t end = text.find(' ', i);
        if (end == std::string_view::npos) end = text.size();
        // strtod needs a terminated string, which a view into a longer text does not give.
        const std::string piece(text.substr(i, end - i));
        char* stop = nullptr;
        const double v = std::strtod(piece.c_str(), &stop);
        if (stop != piece.c_str() + piece.size()) return false;
        numbers.push_back(v);
        i = end;
    }
    return !numbers.empty();
}

std::string number_list_text(std::string_view text) {
    std::vector<double> numbers;
    if (!parse_number_list(text, numbers)) return std::string(text);
    std::string out;
    for (size_t i = 0; i < numbers.size(); ++i) {
        if (i) out += ", ";
        out += number_text(numbers[i]);
    }
    return out;
}

// The result begins with a blank, so callers append it straight to the subject. "0" and "1.5" with
// the unit " stops" give " from 0 stops to 1.5 stops". The "from" part is left out when the old
// value is empty or the same text as the new one.
std::string from_to_text(std::string_view before, std::string_view after, std::string_view unit) {
    const std::string to = " to " + number_list_text(after) + std::string(unit);
    if (!before.empty() && before != after) return " from " + number_list_text(before) + std::string(unit) + to;
    return to;
}

std::string switched_sentence(std::string_view label, std::string_view value) {
    return "Switched " + std::string(label) + (value == "0" ? " off." : " on.");
}

// The first match counts. A key that is not listed gives an empty text, which from_to_text takes
// as no old value.
std::string line_value(std::span<const KeyValue> lines, std::string_view key) {
    for (const KeyValue& kv : lines)
        if (kv.key == key) return kv.value;
    return {};
}

std::string key_line_phrase(std::string_view key, std::string_view before, std::string_view after) {
    // The prefix "light.0." has eight characters, so a length of nine leaves at least one for the
    // leaf. "light.master" fails the digit test and is found in the table below, and a light's
    // leaf without a wording of its own reaches the general sentence at the end.
    if (key.size() >= 9 && key.substr(0, 6) == "light." && key[6] >= '0' && key[6] <= '2' && key[7] == '.') {
        const std::string_view leaf = key.substr(8);
        const std::string light = "the " + std::string(RIG_LIGHTS[key[6] - '0']) + " light";
        if (leaf == "on") return switched_sentence(light, after);
        if (leaf == "color") return "Coloured " + light + " " + number_list_text(after) + ".";
        for (std::string_view amount : AMOUNT_LEAVES)
            if (leaf == amount) return "Turned " + light + "'s " + std::string(leaf) + from_to_text(before, after, "") + ".";
    }
    if (key == "env.yaw") {
        std::vector<double> numbers;
        // The stored angle is in radians: 1.5708 is shown as 90°. A successful read has at least
        // one number, so numbers[0] exists; an unreadable value falls through to the general
        // sentence.
        if (parse_number_list(after, numbers))
            return "Turned the environment to " + number_text(numbers[0] * 180 / 3.14159265358979323846) + "\u00b0.";
    } else if (key == "pane.mode") {
        return std::string("Switched the pane to ") + (after == "1" ? "Edit." : "View.");
    }
    for (const KeyLabel& row : KEY_LABELS) {
        if (row.key != key) continue;
        if (row.toggle) return switched_sentence(row.label, after);
        return "Turned " + std::string(row.label) + from_to_text(before, after, row.unit) + ".";
    }
    return "Set " + std::string(key) + from_to_text(before, after, "") + ".";
}

std::string node_line_phrase(std::string_view name, std::string_view leaf, std::string_view before,
                             std::string_view after) {
    const std::string n(name);
    if (leaf == "t") return "Moved " + n + from_to_text(before, after, "") + ".";
    if (leaf == "s") return "Scaled " + n + from_to_text(before, after, "") + ".";
    // The rotation is stored as four quaternion numbers, which would tell a reader little, so the
    // sentence leaves them out.
    if (leaf == "r") return "Turned " + n + ".";
    // visit_node_keys lists "hidden" only for a hidden node, so an empty new value means the node
    // is shown again.
    if (leaf == "hidden") return (after == "1" ? "Hid " : "Showed ") + n + ".";
    if (leaf == "light") return "Changed the settings of the light " + n + ".";
    if (leaf == "name") return "Renamed " + n + " to " + std::string(after) + ".";
    return "Set " + n + "'s " + std::string(leaf) + from_to_text(before, after, "") + ".";
}

std::string control_label(std::string_view page, std::string_view section, std::string_view label) {
    std::string out(page);
    out += ", ";
    if (!section.empty()) {
        out += section;
        out += ", ";
    }
    out += label;
    return out;
}

// A choice uses its value as the index of the name, while a stepper with names counts from its low
// end: with low 2, the value 3 picks the second name. An index outside the list falls back to the
// number.
std::string control_value_text(const ControlDesc& c, double x) {
    long long index = -1;
    if (c.kind == ControlKind::choice) index = rounded_index(x);
    else if (c.kind == ControlKind::stepper && !c.names.empty()) index = rounded_index(x - double(c.low));
    if ((c.kind == ControlKind::choice || (c.kind == ControlKind::stepper && !c.names.empty())) && index >= 0 &&
        index < (long long)c.names.size())
        return c.names[size_t(index)];
    return number_text(x);
}

// `c` has to describe the control as it was before the change, because both the old value and the
// outcome of pressing a toggle are taken from c.value.
std::string control_line_phrase(const ControlDesc& c, bool press, std::string_view value) {
    const std::string label = control_label(c.page_title, c.section, c.label);
    // Tested before the kind, so that a control which resets its card is described by that effect
    // and not as a plain press.
    if (press && c.resets_card) return "Reset the " + c.page_title + " card.";
    if (c.kind == ControlKind::toggle) {
        // A press flips the toggle, so a value below 0.5, meaning off, is reported as switched on.
        const bool on = press ? c.value < 0.5f : (value == "1" || words_match(value, "on") || words_match(value, "true"));
        return "Switched " + label + (on ? " on." : " off.");
    }
    if (press) return "Pressed " + label + ".";
    if (c.kind == ControlKind::colour) return "Coloured " + label + " " + number_list_text(value) + ".";
    const std::string old = control_value_text(c, c.value);
    float applied = 0;
    float rgb[3];
    // The sentence shows the value that the check hands back in `applied`, which need not be the
    // number as typed. When the check refuses the text, the text itself is shown.
    const std::string refusal = check_control_value(c, value, applied, rgb);
    const std::string now = refusal.empty() ? control_value_text(c, applied) : std::string(value);
    return "Set " + label + " from " + old + " to " + now + ".";
}

// Works from the path's words alone, without a control's kind or old value, so it names just the
// new value.
std::string path_line_phrase(const ControlPath& path, bool press, std::string_view value) {
    const std::string label = control_label(path.page, path.section, path.words);
    if (press) return "Pressed " + label + ".";
    return "Set " + label + " to " + number_list_text(value) + ".";
}

}  // namespace tarnwick::script
