// "list layers" and "get keys": the animation document read back, whole
// layers or the channels of one target.
#include "viewer_window/verbs/key_reads.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/anim/timeline_text.h"
#include "tarnwick/script/answer_names.h"
#include "tarnwick/script/node_refs.h"
#include "tarnwick/viewer_records/anim/anim_records.h"
#include "viewer_window/anim/key_targets.h"
#include "viewer_window/anim/panel_keys.h"
#include "viewer_window/control/window_scene_script.h"
#include "viewer_window/rig/bone_keys.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/verbs/control_nodes.h"
#include "viewer_window/verbs/edit_camera_verbs.h"

namespace tarnwick::dopus {
namespace {

using Pick = std::function<bool(const Curve&)>;

// substr stops at the end of the text, so a text shorter than `with` compares unequal and needs no
// length test.
bool begins(std::string_view text, std::string_view with) { return text.substr(0, with.size()) == with; }

// The layers holding a picked channel with keys, each with only those
// channels, written as the animation file writes them; only the layer,
// additive, track and key lines are kept.
std::string picked_keys_text(const ViewerState& s, const Pick& pick) {
    // A copy of the document is cut down to the picked channels and given to the ordinary writer,
    // while the shown animation stays untouched.
    AnimAsset held = s.animation;
    held.tracks.clear();
    held.drivers.clear();
    held.motions.clear();
    for (const Track& layer : s.animation.tracks) {
        auto picked = std::make_shared<std::vector<Curve>>();
        for (const Curve& c : track_curves(layer))
            if (!c.keys.empty() && pick(c)) picked->push_back(c);
        if (picked->empty()) continue;
        // The channel list is held through a shared pointer, so this copy still points at the live
        // layer's channels. The next step replaces the pointer; editing the list in place would
        // change the shown animation.
        Track copy = layer;
        copy.curves = std::move(picked);
        held.tracks.push_back(std::move(copy));
    }
    if (held.tracks.empty()) return "no keys\n";
    const std::string whole = write_timeline(anim_document_for_scene(held, s.scene));
    std::string out;
    size_t at = 0;
    // Walks the text line by line. A last line without a newline ends at whole.size(), and `at`
    // then passes the size and stops the loop: in "ab\ncd" it goes 0, 3, 6.
    while (at < whole.size()) {
        size_t end = whole.find('\n', at);
        if (end == std::string::npos) end = whole.size();
        const std::string_view line = std::string_view(whole).substr(at, end - at);
        // The prefixes must stand at the very start of the line. "key " includes its space so that
        // a longer word beginning with "key" is not taken for a key line.
        if (begins(line, "layer") || begins(line, "additive") || begins(line, "track") || begins(line, "key "))
            out.append(line).push_back('\n');
        at = end + 1;
    }
    return out.empty() ? "no keys\n" : out;
}

// Captures by value, so the returned test stays valid after this call has ended.
Pick pick_target(uint8_t kind, int32_t target) {
    return [kind, target](const Curve& c) { return c.target_kind == kind && curve_index(c) == target; };
}

// The number after "light.": its leading digits, 0 when there are none.
int64_t lenient_slot(std::string_view digits) {
    int64_t n = 0;
    for (char ch : digits) {
        // The size test comes before the next digit is added, so `n` never passes 10000009 however
        // many digits follow. "12a" gives 12.
        if (ch < '0' || ch > '9' || n > 1000000) break;
        n = n * 10 + (ch - '0');
    }
    return n;
}

}  // namespace

std::string layers_text(const ViewerState& s) {
    std::string out;
    for (size_t i = 0; i < s.animation.tracks.size(); ++i) {
        const Track& layer = s.animation.tracks[i];
        const std::vector<Curve>& channels = track_curves(layer);
        size_t keys = 0;
        for (const Curve& c : channels) keys += c.keys.size();
        char tail[160];
        // Only the numbers and fixed words go through the buffer. The name is joined as a string,
        // so its length cannot cut the line short.
        std::snprintf(tail, sizeof tail, " %s weight %.4g%s %zu tracks %zu keys\n", layer.enabled ? "on" : "off",
                      double(layer.weight), layer.group == kTrackAdditive ? " additive" : "", channels.size(), keys);
        out += std::to_string(i) + " \"" + script::answer_name(layer.name) + "\"" + tail;
    }
    return out.empty() ? "no layers\n" : out;
}

std::string key_lines_text(const ViewerState& s) {
    std::string out;
    for (const script::SceneScript::KeyTrack& track : track_key_lines(s))
        out += script::answer_name(script::key_track_line(track), SIZE_MAX) + "\n";
    return out.empty() ? "no keys\n" : out;
}

// The forms are tried in a fixed order: rig light, bone or camera, node, then any key target. The
// first that fits decides, and its refusal is final; a node reference that resolves to nothing is
// not tried as a key target.
bool keys_text(const ViewerState& s, std::span<const std::string> words, std::string& text) {
    // Both arms give a temporary string, and binding it to the const reference keeps it alive
    // until the function returns.
    const std::string& target = words.size() > 1 ? words[1] : std::string();
    std::string why;
    // Only "light.2" with no second dot is meant here. "light.2.x" goes on to the later readers.
    if (begins(target, "light.") && target.find('.', 6) == std::string::npos) {
        const int64_t slot = lenient_slot(std::string_view(target).substr(6));
        text = picked_keys_text(s, [slot](const Curve& c) {
            // Each rig light has a block of 16 target numbers, of which the first 9 are channels,
            // and there are 3 blocks. Light 2 covers offsets 32 to 40; slot 3 or higher matches
            // nothing and reads "no keys". Offsets below zero are refused before the division,
            // since -5 / 16 would round to slot 0.
            const int64_t t = int64_t(curve_index(c)) - kRigLightTargetBase;
            return c.target_kind == kTargetControl && t >= 0 && t < 48 && t / 16 == slot && t % 16 < 9;
        });
        return true;
    }
    // Needs a third word. "bone" or "camera" alone falls through and can still be read as a node's
    // name.
    if ((target == "bone" || target == "camera") && words.size() > 2) {
        const int32_t index = target == "bone" ? bone_by_key(s, words[2], &why) : camera_track_named(s, words[2], why);
        if (index < 0) {
            text = why;
            return false;
        }
        text = picked_keys_text(s, pick_target(target == "bone" ? kTargetBone : kTargetCamera, index));
        return true;
    }
    script::NodeRef ref;
    if (script::parse_node_ref(target, ref)) {
        const std::vector<script::ControlNode> nodes = control_nodes(s);
        const int32_t row = script::resolve_node_ref(nodes, ref, why);
        if (row < 0) {
            text = why;
            return false;
        }
        const script::ControlNode& node = nodes[size_t(row)];
        // Negative when the node has no row of its own among the keyed objects; the test below
        // then skips object channels.
        const int32_t part = key_row_of_node(s, node.id);
        const bool light = std::string_view(node.kind) == "light";
        const int64_t own = int64_t(node.id);
        text = picked_keys_text(s, [&](const Curve& c) {
            if (c.target_kind == kTargetObject && part >= 0 && curve_index(c) == part) return true;
            // A light node's block is 16 numbers wide and found by its id, with 7 channels in use:
            // id 3 covers offsets 48 to 54. The lambda may capture by reference because it is used
            // up within this call.
            const int64_t t = int64_t(curve_index(c)) - kLightNodeTargetBase;
            return light && c.target_kind == kTargetControl && t >= 0 && t % 16 < 7 && t / 16 == own;
        });
        return true;
    }
    // Any other target is read as a key line names it, with a value word
    // after it so that the reader finds the property where a key would be.
    std::vector<std::string> line(words.begin(), words.end());
    // The copy keeps the leading "keys", so the target still begins at index 1.
    line.push_back("value");
    KeyTarget t;
    int32_t used = 0;
    if (!parse_key_target(s, line, used, t, why)) {
        text = why;
        return false;
    }
    text = picked_keys_text(s, pick_target(t.kind, t.target));
    return true;
}

}  // namespace tarnwick::dopus
