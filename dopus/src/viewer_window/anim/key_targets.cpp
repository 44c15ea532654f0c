/*
 * Translates between the words of a key command and the animation channel they name, in both
 * directions. parse_key_target picks a parser by the second word, and a word that is no keyword is
 * read as a node reference. The chosen parser fills a KeyTarget or leaves an error text.
 * describe_key_target goes from a stored curve back to words. Both directions share the word
 * tables and the numbering of light targets in blocks of 16, so a change to either has to suit
 * both.
 */
#include "viewer_window/anim/key_targets.h"

#include <algorithm>
#include <charconv>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/base/utf16.h"
#include "tarnwick/composition/objects/object_rows.h"
#include "tarnwick/scene/scene_ops.h"
#include "tarnwick/script/node_refs.h"
#include "tarnwick/viewer_records/lists/object_key_rows.h"
#include "viewer_window/anim/panel_keys.h"
#include "viewer_window/state/script_nodes.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

namespace {

// A word's position is its property number: key_channel_index returns it, the parsers compare it
// with the kProp constants and store it in the target. Reordering the table would send keys to
// other channels.
constexpr std::string_view kChannelWords[] = {"tx", "ty", "tz", "rx", "ry", "rz", "sx", "sy",
                                              "sz", "vis", "ax", "ay", "az", "lens", "cam", "value"};
// Positions are the offsets inside a rig light's block of 16. describe_key_target checks against
// the count 9, which has to follow the table.
constexpr std::string_view kRigLightFields[] = {"on",        "azimuth", "elevation", "distance", "intensity",
                                                "size",      "red",     "green",     "blue"};
// The same scheme for light nodes, with the count 7 in describe_key_target.
constexpr std::string_view kLightNodeFields[] = {"intensity", "red", "green", "blue", "cone", "range", "size"};

template <size_t N>
int32_t index_in(const std::string_view (&table)[N], std::string_view word) {
    for (size_t i = 0; i < N; ++i)
        if (table[i] == word) return int32_t(i);
    return -1;
}

// A decimal number with nothing after it; false for an empty or signed
// text or one too large for 32 bits.
bool whole_number(std::string_view text, uint32_t& out) {
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // "2x" converts to 2 but stops before the end, so it is refused; `out` has been written by
    // then and counts only when the result is true.
    return ec == std::errc() && end == text.data() + text.size();
}

// Kinds 1 and 3 get step keys and kinds 0 and 2 Bezier keys in parse_control.
bool keyable_control(const ControlEntry& c) { return c.kind >= 0 && c.kind <= 3; }

std::string control_name(const ControlEntry& c) {
    // Section and name are quoted separately: card key scene, section Key light and name Size give
    // control scene."Key light".Size.
    std::string text = "control ";
    text += c.card_key ? c.card_key : "";
    text += ".";
    if (!c.section.empty()) text += quote_if_spaced(utf16_to_utf8(c.section)) + ".";
    text += quote_if_spaced(utf16_to_utf8(c.name));
    return text;
}

bool parse_light(std::string_view word, KeyTarget& t, std::string& error) {
    // Skips the six characters of "light.", which the caller has already matched; substr would
    // throw on a shorter word.
    const std::string_view rest = word.substr(6);
    const size_t dot = rest.find('.');
    const std::string_view slot_text = rest.substr(0, dot);
    // Without a dot the slot takes the whole rest and the field is empty, which the table lookup
    // below refuses.
    const std::string_view field_text = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    uint32_t slot = 0;
    if (!whole_number(slot_text, slot) || slot > 2) {
        error = "the rig's lights are light.0 to light.2";
        return false;
    }
    const int32_t field = index_in(kRigLightFields, field_text);
    if (field < 0) {
        error = "a rig light keys on, azimuth, elevation, distance, intensity, size, red, green or blue";
        return false;
    }
    // light.2.elevation is slot 2, field 2: the base plus 16 x 2 + 2, so base + 34.
    t.target = kRigLightTargetBase + 16 * int32_t(slot) + field;
    // Field 0 is "on", a switch with nothing between its two values, so its keys step.
    t.interpolation = field == 0 ? kInterpStep : kInterpBezier;
    return true;
}

bool parse_bone(const ViewerState& s, std::span<const std::string> words, KeyTarget& t, std::string& error) {
    if (words.size() < 4) {
        error = "key bone <name> rx|ry|rz|tx|ty|tz ...";
        return false;
    }
    if (s.scene.bones.empty()) {
        error = "this model has no skeleton";
        return false;
    }
    int32_t bone = -1;
    // The search ends at the first match, so of bones sharing a name only the first can be reached
    // by name.
    for (size_t i = 0; i < s.scene.bones.size() && bone < 0; ++i)
        if (s.scene.bones[i].name == words[2]) bone = int32_t(i);
    if (bone < 0) {
        error = "this model has no bone named " + quote_if_spaced(words[2]);
        return false;
    }
    const int32_t channel = key_channel_index(words[3]);
    // Moves and turns come first in the word table, so one upper bound shuts out scale, visibility
    // and the camera words.
    if (channel < 0 || channel > kPropRz) {
        error = "a bone keys rx ry rz (degrees, over what plays under it) or tx ty tz";
        return false;
    }
    t.kind = kTargetBone;
    t.target = bone;
    t.property = uint8_t(channel);
    t.group = "Pose";
    // Additive because bone keys lie over the motion playing under them: rx 10 turns the bone 10
    // degrees on top of it.
    t.additive = 1;
    return true;
}

bool parse_camera(const ViewerState& s, std::span<const std::string> words, KeyTarget& t, std::string& error) {
    if (words.size() < 4) {
        error = "key camera <name> tx|ty|tz|ax|ay|az|lens ...";
        return false;
    }
    int32_t camera = -1;
    for (size_t i = 0; i < s.animation.cameras.size() && camera < 0; ++i)
        if (s.animation.cameras[i].name == words[2]) camera = int32_t(i);
    if (camera < 0) {
        error = "there is no camera named " + quote_if_spaced(words[2]);
        return false;
    }
    const int32_t channel = key_channel_index(words[3]);
    // Two ranges, since turns, scale and visibility lie between tz and ax. "cam" comes after lens
    // and is refused here; the "cut" command sets that property.
    if (!((channel >= kPropTx && channel <= kPropTz) || (channel >= kPropAx && channel <= kPropLens))) {
        error = "a camera keys tx ty tz (its eye), ax ay az (its aim) or lens";
        return false;
    }
    t.kind = kTargetCamera;
    t.target = camera;
    t.property = uint8_t(channel);
    t.group = "Camera";
    return true;
}

bool parse_control(const ViewerState& s, std::span<const std::string> words, KeyTarget& t, std::string& error) {
    const std::string usage = "key control <page>.<words> ...";
    if (words.size() < 3) {
        error = usage;
        return false;
    }
    const std::string_view name = words[2];
    // The first dot ends the page, so the rest may hold further dots, such as the one between
    // section and name.
    const size_t dot = name.find('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) {
        error = usage;
        return false;
    }
    const std::string_view page = name.substr(0, dot), rest = name.substr(dot + 1);
    for (const ControlEntry& c : s.display_panel.list_controls()) {
        if (!c.card_key || page != c.card_key) continue;
        const std::string words_text = utf16_to_utf8(c.name);
        const std::string section = utf16_to_utf8(c.section);
        // The bare name matches in any section, and the first control in the panel's order wins.
        // Writing section.name picks one when two sections share a name.
        if (rest != words_text && (section.empty() || rest != section + "." + words_text)) continue;
        // A match that can't be keyed ends the search with its own message rather than falling
        // through to the usage text.
        if (!keyable_control(c)) {
            error = std::string(rest) + " is not keyed; the scene cards' sliders, switches and rows are";
            return false;
        }
        t.target = c.id;
        t.interpolation = c.kind == 1 || c.kind == 3 ? kInterpStep : kInterpBezier;
        return true;
    }
    error = usage;
    return false;
}

bool parse_node(const ViewerState& s, std::span<const std::string> words, KeyTarget& t, std::string& error) {
    script::NodeRef ref;
    if (!script::parse_node_ref(words[1], ref)) {
        error = "key names light.<n>.<field>, a node and its channel, bone, camera or control";
        return false;
    }
    std::vector<script::ControlNode> nodes = control_nodes_of(s.objects);
    // A model shown alone is one node, numbered as the control language
    // numbers it.
    const bool alone = s.objects.empty() && s.content_kind == ContentKind::model && s.composition.next_object_id > 0;
    // The lone model gets a made-up node carrying the composition's next id, so the reference
    // resolves through the same path as a composed object.
    if (alone) {
        nodes.emplace_back();
        nodes.back().id = uint32_t(s.composition.next_object_id);
    }
    const int32_t row = script::resolve_node_ref(nodes, ref, error);
    if (row < 0) return false;
    if (words.size() < 3) {
        error = "a node keys tx ty tz rx ry rz sx sy sz vis, a light its intensity red green blue cone range size";
        return false;
    }
    const script::ControlNode& node = nodes[size_t(row)];
    const bool light = !node.light.empty() || std::string_view(node.kind) == "light";
    // Light fields are tried first. A light given "tx" finds no such field and goes on to the
    // channels below, while a model given "size" fails there.
    const int32_t field = index_in(kLightNodeFields, words[2]);
    if (light && field >= 0) {
        // The node id selects the block: node 5 with cone, field 4, gives the base plus 16 x 5 +
        // 4, so base + 84.
        t.target = kLightNodeTargetBase + 16 * int32_t(node.id) + field;
        return true;
    }
    const int32_t channel = key_channel_index(words[2]);
    if (channel < 0 || channel > kPropVis) {
        error = light ? "a light node keys intensity, red, green, blue, cone, range or size, or tx ty tz rx ry rz sx "
                        "sy sz vis"
                      : script::node_id_text(node.id) + " is not a light; a model keys tx ty tz rx ry rz sx sy sz vis";
        return false;
    }
    // A lone model is keyed at row 0 and has no object index, which leaves `rows` empty and the
    // target without further nodes.
    const int32_t first = alone ? 0 : key_row_of_node(s, node.id);
    const int32_t index = alone ? -1 : find_object_index_by_id(s.objects, int32_t(node.id));
    const std::vector<uint64_t> rows = index >= 0 ? rows_of_object(s.objects, index) : std::vector<uint64_t>{};
    if (first < 0) {
        error = script::node_id_text(node.id) + " draws no object of its own to key";
        return false;
    }
    t.kind = kTargetObject;
    t.target = first;
    // The parts that move with the object: its other nodes and what
    // follows it, unless a node rides a bone of one of those nodes, which
    // carries it already.
    const auto keyed_row = [&](int64_t n) {
        return n == first || std::find(rows.begin(), rows.end(), uint64_t(n)) != rows.end();
    };
    // With rows 4, 5 and 6, first row 4 and node 6 carried by node 5, only 5 is added: 4 is the
    // target itself, and listing 6 would move it twice. A carrier outside these rows doesn't
    // count, so such a node is still listed.
    for (const uint64_t node_row : rows) {
        if (int64_t(node_row) == first || node_row >= s.scene.nodes.size()) continue;
        const int32_t carrier = carrier_node(s.scene.nodes, size_t(node_row));
        if (carrier >= 0 && keyed_row(carrier)) continue;
        t.nodes.push_back(int32_t(node_row));
    }
    t.property = uint8_t(channel);
    t.group = "Object";
    t.interpolation = channel == kPropVis ? kInterpStep : kInterpBezier;
    return true;
}

}  // namespace

int32_t key_row_of_node(const ViewerState& s, uint32_t id) {
    // No object list means one model shown alone, keyed at row 0 whatever the id.
    if (s.objects.empty()) return 0;
    const int64_t row = key_row_of_object(s.objects, find_object_index_by_id(s.objects, int32_t(id)));
    // A row past the scene's nodes is reported as none, so the caller isn't handed an index beyond
    // the node list.
    return row >= 0 && uint64_t(row) < s.scene.nodes.size() ? int32_t(row) : -1;
}

int32_t key_channel_index(std::string_view word) { return index_in(kChannelWords, word); }

std::string_view channel_word(int32_t property) {
    return property >= 0 && property < int32_t(std::size(kChannelWords)) ? kChannelWords[property] : std::string_view();
}

std::string quote_if_spaced(std::string_view name) {
    // Only a plain space brings quotes; a name without one is returned as it is.
    if (name.empty() || name.find(' ') == std::string_view::npos) return std::string(name);
    return "\"" + std::string(name) + "\"";
}

std::string describe_key_target(const ViewerState& s, const Curve& channel, std::span<const ControlEntry> controls) {
    // An empty result means the curve can't be named, for example when its bone or camera index
    // lies outside the present lists.
    const int32_t target = curve_index(channel);
    const std::string property(channel_word(channel.channel));
    switch (channel.target_kind) {
    case kTargetBone:
        if (target < 0 || size_t(target) >= s.scene.bones.size()) return {};
        return "bone \"" + s.scene.bones[size_t(target)].name + "\" " + property;
    case kTargetObject: {
        uint32_t id = 0;
        if (s.objects.empty()) {
            // Mirrors parse_node for a lone model: row 0 is the only one with a name, and only
            // once the composition has an id to give.
            if (target == 0 && s.composition.next_object_id > 0) id = uint32_t(s.composition.next_object_id);
        } else {
            // The first node whose keys go to this row, so the name reads
            // back as the same channel.
            const std::vector<script::ControlNode> nodes = control_nodes_of(s.objects);
            for (const script::ControlNode& n : nodes)
                if (key_row_of_node(s, n.id) == target) {
                    id = n.id;
                    break;
                }
        }
        if (id == 0) return {};
        return script::node_id_text(id) + " " + property;
    }
    case kTargetCamera:
        // Target -1 is the cut channel, which belongs to no single camera, so it has to be caught
        // before the range check.
        if (target == -1) return "cut";
        if (target < 0 || size_t(target) >= s.animation.cameras.size()) return {};
        return "camera \"" + s.animation.cameras[size_t(target)].name + "\" " + property;
    default: break;
    }
    if (target >= kRigLightTargetBase && target < kLightNodeTargetBase) {
        // Undoes the sum in parse_light: base + 34 gives slot 2 and field 2, light.2.elevation.
        // Numbers in the unused part of a block match no field and go on to the control search.
        const int32_t slot = (target - kRigLightTargetBase) / 16, field = (target - kRigLightTargetBase) % 16;
        if (slot < 3 && field < 9) return "light." + std::to_string(slot) + "." + std::string(kRigLightFields[field]);
    } else if (target >= kLightNodeTargetBase) {
        const int32_t light = (target - kLightNodeTargetBase) / 16, field = (target - kLightNodeTargetBase) % 16;
        // Light 0 is not named, in keeping with the object case above, where id 0 stands for no
        // node.
        if (field < 7 && light != 0) return script::node_id_text(uint32_t(light)) + " " + std::string(kLightNodeFields[field]);
    }
    // Reached by whatever the light ranges didn't name; the caller supplies the controls, so an
    // empty span leaves such a target unnamed.
    for (const ControlEntry& c : controls)
        if (c.id == target) return control_name(c);
    return {};
}

bool parse_key_target(const ViewerState& s, std::span<const std::string> words, int32_t& used, KeyTarget& t,
                      std::string& error) {
    // Cleared first, so nothing from an earlier call survives. On failure `used` stays 0, but the
    // target may be partly filled and is not to be used.
    t = KeyTarget{};
    used = 0;
    if (words.size() < 2) {
        error = "key names light.<n>.<field>, a node and its channel, bone, camera or control";
        return false;
    }
    const std::string_view kind = words[1];
    bool ok = false;
    // Counts the words of the target including "key" itself: 3 suits a node with its channel and a
    // control, and the other branches set their own.
    int32_t taken = 3;
    // The dot is part of the test, so a bare "light" goes on to be read as a node reference.
    if (kind.size() > 5 && kind.substr(0, 6) == "light.") {
        ok = parse_light(kind, t, error);
        taken = 2;
    } else if (kind == "bone") {
        ok = parse_bone(s, words, t, error);
        taken = 4;
    } else if (kind == "camera") {
        ok = parse_camera(s, words, t, error);
        taken = 4;
    } else if (kind == "cut") {
        // A cut needs no name or channel word. Its keys step, as there is nothing halfway between
        // two cameras.
        t.kind = kTargetCamera;
        t.target = -1;
        t.property = kPropCam;
        t.group = "Camera";
        t.interpolation = kInterpStep;
        ok = true;
        taken = 2;
    } else if (kind == "control") {
        ok = parse_control(s, words, t, error);
    } else {
        ok = parse_node(s, words, t, error);
    }
    if (ok) used = taken;
    return ok;
}

}  // namespace tarnwick::dopus
