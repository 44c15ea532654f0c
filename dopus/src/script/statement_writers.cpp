// Value forms and the statements both script documents write.
#include <charconv>
#include <cmath>

#include "tarnwick/scene/scatter.h"
#include "tarnwick/script/scene_script.h"

namespace tarnwick::script {

namespace {

// The position in each of these tables is the byte stored in a key. key_text also refers to
// entries by number (shape 1, ease 1, tangents 0 and 5), so reordering a table changes what
// existing keys are written as.
constexpr std::string_view SHAPES[] = {"step", "linear", "bezier", "bounce", "elastic"};
constexpr std::string_view TANGENTS[] = {"auto", "plateau", "clamped", "flat", "linear", "free"};
constexpr std::string_view EASES[] = {"in", "out", "inout"};
constexpr std::string_view ROLES[] = {"key", "breakdown", "hold", "extreme"};

// A byte outside its table (the document keeps each within it) is written
// as the key statement's default.
template <size_t N>
std::string_view table_name(const std::string_view (&table)[N], uint8_t value, uint8_t fallback) {
    // The fallback is not checked and must lie inside the table. Shape 9 with fallback 1 gives
    // "linear".
    return value < N ? table[value] : table[fallback];
}

// The name alone identifies a layer, so a renamed layer counts as a new one, while a changed
// weight does not.
bool same_layer(const SceneScript::Layer& a, const SceneScript::Layer& b) { return a.name == b.name; }

}  // namespace

// Takes the shortest scientific form from to_chars, splits it into digits and exponent, and
// rebuilds the plain form from those. The result does not depend on the locale.
std::string format_shortest(float value) {
    if (!std::isfinite(value)) return "0";  // callers write a comment for non-finite values
    // The shortest significant digits that read back to the same float, then
    // plain or exponent notation, whichever is shorter (plain on a tie).
    char buffer[48];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (ec != std::errc()) return "0";
    const std::string_view sci(buffer, size_t(end - buffer));
    // Scientific format always writes an exponent, so the search cannot fail.
    const size_t e = sci.find('e');
    const bool negative = sci[0] == '-';
    std::string digits;
    for (char c : sci.substr(negative ? 1 : 0, e - (negative ? 1 : 0)))
        if (c != '.') digits += c;
    int exponent = 0;
    // from_chars accepts a minus sign but not a plus, so a plus is stepped over together with the
    // 'e'.
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
    std::string plain = negative ? "-" : "";
    if (exponent >= 0) {
        // One digit stands before the point in scientific form, so the whole part has exponent + 1
        // digits. 1.5e+03 has digits 15 and a whole part of 4, padded to 1500; 1.25e+01 is split
        // after 2 digits into 12.5.
        const size_t whole = size_t(exponent) + 1;
        if (digits.size() <= whole) plain += digits + std::string(whole - digits.size(), '0');
        else plain += digits.substr(0, whole) + "." + digits.substr(whole);
    } else {
        // 2.5e-03 needs 3 - 1 = 2 zeros after the point, giving 0.0025.
        plain += "0." + std::string(size_t(-exponent - 1), '0') + digits;
    }
    // 1e+10 stays in exponent form, because its 5 characters beat the 11 of 10000000000.
    return plain.size() <= sci.size() ? plain : std::string(sci);
}

// Negative zero equals 0 and is replaced by positive zero; format_shortest alone would write "-0".
std::string format_number(float value) { return format_shortest(value == 0 ? 0.0f : value); }

std::string format_numbers(const float* values, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        if (i) out += ' ';
        out += format_number(values[i]);
    }
    return out;
}

namespace {

bool is_control_byte(char c) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test below 0x20;
    // the cast keeps UTF-8 text from being taken for control bytes.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

}  // namespace

// Quotes and backslashes are escaped and can be read back. A control byte is replaced, so the
// original byte is lost.
std::string quote_text(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        // The language has no escape for a control byte: a line feed kept
        // here would end the statement and begin another when the script
        // is read back.
        if (is_control_byte(c)) {
            out += "\xEF\xBF\xBD";
            continue;
        }
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// For text after a '#', where quotes and backslashes need no escape. A line feed must still go, or
// the rest of the text would be read as a statement.
std::string comment_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (is_control_byte(c)) out += "\xEF\xBF\xBD";
        else out += c;
    }
    return out;
}

std::string key_text(const Key& k) {
    std::string out = format_number(k.time) + " " + format_number(k.value) + " ";
    out += table_name(SHAPES, k.shape, 1);
    // The limits 3 and 6 are the lengths of EASES and TANGENTS and must grow with them.
    const uint8_t ease = k.ease < 3 ? k.ease : 1;
    const uint8_t tangent = k.tangent < 6 ? k.tangent : 0;
    if (ease != 1) out += " ease " + std::string(EASES[ease]);
    if (tangent != 0) out += " tangent " + std::string(TANGENTS[tangent]);
    // Handle offsets are written for free tangents only. For other tangents they are absent from
    // the text, so two keys that differ only there give the same text.
    if (tangent == 5)
        out += " in " + format_number(k.in_dt) + " " + format_number(k.in_dv) + " out " + format_number(k.out_dt) + " " +
               format_number(k.out_dv);
    const std::string_view role = table_name(ROLES, k.role, 0);
    if (role != "key") out += " " + std::string(role);
    return out;
}

// write_step_script also compares tracks by this text, so a change of format here changes what
// counts as an altered track.
std::string key_list_text(const SceneScript::KeyTrack& track) {
    std::string out;
    for (size_t i = 0; i < track.keys.size(); ++i) {
        if (i) out += "; ";
        out += key_text(track.keys[i]);
    }
    return out;
}

std::string key_track_line(const SceneScript::KeyTrack& track) {
    return "key " + track.target + " on " + quote_text(track.layer) + " " + key_list_text(track);
}

// To be asked before key_track_line, since format_number would write a value that is not finite as
// 0. It looks at the handle offsets even when the tangent would not write them.
bool track_is_finite(const SceneScript::KeyTrack& track) {
    for (const Key& k : track.keys)
        for (float v : {k.time, k.value, k.in_dt, k.in_dv, k.out_dt, k.out_dv})
            if (!std::isfinite(v)) return false;
    return true;
}

// Returns empty text when no statement can be made: the key cannot be read, it has no source, or
// `resolve` finds no reference for the source or the terrain. The caller must test for that.
std::string scatter_statement(std::string_view scatter_key, std::string_view label,
                              const std::function<std::string(uint32_t)>& resolve) {
    ScatterSpec spec;
    if (!read_scatter_spec_key(scatter_key, spec) || spec.source_id == 0) return {};
    const std::string source = resolve(spec.source_id);
    std::string surface;
    if (spec.terrain_id != 0) surface = resolve(spec.terrain_id);
    if (source.empty() || (spec.terrain_id != 0 && surface.empty())) return {};
    std::string out = "scatter " + source + " count " + std::to_string(spec.count);
    // The area comes either from a terrain or from a width and depth, never from both.
    if (spec.terrain_id != 0) out += " over " + surface;
    else out += " size " + format_shortest(spec.width) + " " + format_shortest(spec.depth);
    out += " seed " + std::to_string(spec.seed);
    out += " turn " + format_shortest(spec.turn_min) + " " + format_shortest(spec.turn_max);
    out += " scale " + format_shortest(spec.scale_min) + " " + format_shortest(spec.scale_max);
    out += " as " + quote_text(label);
    return out;
}

std::string layer_change_lines(const SceneScript::Layer& now, const SceneScript::Layer& before) {
    std::string out;
    // A NaN weight is unequal even to itself, so it reaches the comment below whenever this is
    // called.
    if (now.weight != before.weight) {
        // A weight that is not a number cannot be written as one.
        if (std::isfinite(now.weight)) out += "layer " + quote_text(now.name) + " weight " + format_number(now.weight) + "\n";
        else out += "# the weight of the layer " + comment_text(now.name) + " is not a finite number and is not written\n";
    }
    if (now.on != before.on) out += "layer " + quote_text(now.name) + (now.on ? " on" : " off") + "\n";
    return out;
}

std::string layers_and_cameras(const SceneScript& scene, std::span<const SceneScript::Layer> known_layers,
                               const std::vector<SceneScript::Camera>& cameras) {
    // Whole mode is recognised by the address of the camera list: it needs scene.cameras itself,
    // not a copy, and no known layers. write_step_script passes its own vector and so stays out of
    // it.
    const bool whole = known_layers.empty() && &cameras == &scene.cameras;
    std::string out;
    for (const SceneScript::Layer& layer : scene.layers) {
        bool known = false;
        for (const SceneScript::Layer& k : known_layers) known = known || same_layer(k, layer);
        if (!known) out += "layer add " + quote_text(layer.name) + (layer.additive ? " additive" : "") + "\n";
    }
    // Whole mode goes on even without cameras, because the default camera's drop line must still
    // be written.
    if (cameras.empty() && !whole) return out;
    if (whole) out += "camera drop " + quote_text(scene.default_camera) + "\n";
    for (const SceneScript::Camera& camera : cameras)
        out += "camera add " + quote_text(camera.name) + " " + camera.text + " unkeyed\n";
    // An empty look_camera means looking through no named camera, which is written as "on".
    if (whole && scene.looking && !scene.cameras.empty())
        out += scene.look_camera.empty() ? "camera look on\n" : "camera look " + quote_text(scene.look_camera) + "\n";
    return out;
}

// Returns positions in scene.nodes, not ids, in scene order. Nested groups are included and pieces
// are not. For each node it climbs the parents until it meets group_id or runs out.
std::vector<int32_t> group_descendants(const SceneScript& scene, int32_t group_id) {
    std::vector<int32_t> out;
    const auto& nodes = scene.nodes;
    const int32_t count = int32_t(nodes.size());
    for (int32_t i = 0; i < count; ++i) {
        const SceneScript::Node& node = nodes[size_t(i)];
        if (node.kind == "piece" || node.parent < 0 || node.parent >= count) continue;
        int32_t id = nodes[size_t(node.parent)].id;
        // Each step moves one level up; a cycle of parents ends after as
        // many steps as there are nodes.
        for (int32_t guard = 0; id != 0 && guard <= count; ++guard) {
            if (id == group_id) {
                out.push_back(i);
                break;
            }
            // The climb goes by id while parents are stored as positions, so each level needs a
            // search for the node holding this id.
            int32_t at = -1;
            for (int32_t j = 0; j < count; ++j)
                if (nodes[size_t(j)].id == id) {
                    at = j;
                    break;
                }
            if (at < 0 || nodes[size_t(at)].parent < 0 || nodes[size_t(at)].parent >= count) break;
            id = nodes[size_t(nodes[size_t(at)].parent)].id;
        }
    }
    return out;
}

}  // namespace tarnwick::script
