// Node lines of an edit batch: the check of a leaf's value against the node
// it names, the leaf applied to its scene object, and the object list kept
// in id order after a node takes a new id.
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "tarnwick/composition/lights/placed_light.h"
#include "tarnwick/composition/objects/scene_objects.h"
#include "tarnwick/script/script_text.h"
#include "viewer_window/state/viewer_state.h"
#include "viewer_window/verbs/control_edit.h"

namespace tarnwick::dopus {
namespace {

// Checks and applies the leaf lines of a batch, each a key with a value for one node.
// check_node_leaf only tests the value and answers with a refusal or an empty string, while
// apply_node_leaf parses the same text again and writes it into the object. The applier does not
// refresh the scene itself; it raises pose or recompose in the effects for its caller to act on.
// Both read numbers through parse_numbers, so they agree on what is readable. Separately,
// reorder_after_renumber moves one object within the list and rewrites the indices that point into
// it.
bool is_light_node(const script::ControlNode& node) { return std::string_view(node.kind) == "light"; }

std::string not_a_light(const script::ControlNode& node) { return script::node_id_text(node.id) + " is not a light"; }

// The object's scene is built from the light's spec, so a change to the spec shows only after this
// call. An object without a light is left as it is.
void rebuild_light(SceneObjectSource& object) {
    if (!object.light) return;
    object.model.reset();
    object.scene = make_light_scene(*object.light);
}

}  // namespace

// Exactly `count` words must be there, no more and no fewer. `out` is filled as the words are
// read, so after a false return it can hold the first few numbers: "1 2 x" has written two.
bool parse_numbers(std::string_view text, size_t count, float* out) {
    std::vector<std::string> words;
    std::string error;
    if (!script::split_words(text, words, error) || words.size() != count) return false;
    for (size_t i = 0; i < count; ++i) {
        double v = 0;
        // A number past the float range would become an infinity.
        if (!script::parse_number(words[i], v) || !std::isfinite(v) || std::fabs(v) > double(FLT_MAX)) return false;
        out[i] = float(v);
    }
    return true;
}

// An empty answer means accepted, and a leaf that no test here names is accepted too.
std::string check_node_leaf(const script::EditLine& line, const script::ControlNode& node) {
    const std::string& leaf = line.key;
    const std::string& v = line.value;
    float n[16];
    if (leaf == "t") return parse_numbers(v, 3, n) ? std::string() : leaf + " takes three numbers";
    if (leaf == "s") {
        // The zero test below sees the values as floats, so 1e-50, which is not zero as a double,
        // has become 0 and is refused.
        if (!parse_numbers(v, 3, n)) return leaf + " takes three numbers";
        // -0 is zero too.
        if (n[0] == 0 || n[1] == 0 || n[2] == 0) return "a scale of zero cannot be undone by a scale";
        return {};
    }
    if (leaf == "r") {
        if (!parse_numbers(v, 4, n)) return "r takes a quaternion, x y z w";
        // The squares are summed as doubles: 1e-30 squared would vanish in a float and 1e30
        // squared would overflow it.
        const double sq = double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2] + double(n[3]) * n[3];
        // Only a length near zero is refused. The quaternion need not be a unit one, since the
        // applier scales it.
        if (!(std::sqrt(sq) >= 1e-12)) return "r is a zero quaternion";
        return {};
    }
    if (leaf == "hidden") return v == "0" || v == "1" ? std::string() : "hidden takes 0 or 1";
    if (leaf == "name") return v.empty() ? "a name cannot be empty" : std::string();
    if (leaf == "light") {
        if (!is_light_node(node)) return not_a_light(node);
        PlacedLightSpec spec;
        return read_light_spec_key(v, spec) ? std::string() : "the light line could not be read";
    }
    if (leaf == "intensity" || leaf == "range") {
        if (!is_light_node(node)) return not_a_light(node);
        return parse_numbers(v, 1, n) && n[0] >= 0 ? std::string() : leaf + " takes a number from 0";
    }
    if (leaf == "colour") {
        if (!is_light_node(node)) return not_a_light(node);
        return parse_numbers(v, 3, n) && n[0] >= 0 && n[1] >= 0 && n[2] >= 0 ? std::string()
                                                                              : "colour takes three numbers from 0";
    }
    if (leaf == "base") return parse_numbers(v, 16, n) ? std::string() : "base takes sixteen numbers, column by column";
    return {};
}

// Nothing is reported from here: a value that does not parse, or an intensity for an object
// without a light, leaves both the object and the effects unchanged.
void apply_node_leaf(SceneObjectSource& o, const script::EditLine& line, NodeLineEffects& effects) {
    const std::string& leaf = line.key;
    const std::string& v = line.value;
    float n[16];
    if (leaf == "t" && parse_numbers(v, 3, n)) {
        o.t = {n[0], n[1], n[2]};
        effects.pose = true;
    } else if (leaf == "s" && parse_numbers(v, 3, n)) {
        o.s = {n[0], n[1], n[2]};
        effects.pose = true;
    } else if (leaf == "r" && parse_numbers(v, 4, n)) {
        const double length = std::sqrt(double(n[0]) * n[0] + double(n[1]) * n[1] + double(n[2]) * n[2] +
                                        double(n[3]) * n[3]);
        // A length within 1e-6 of one is stored as given, so a unit rotation is not disturbed by
        // rounding. Otherwise 0 0 0 2, of length 2, becomes 0 0 0 1. The second test keeps a zero
        // length out of the division.
        if (std::fabs(length - 1.0) <= 1e-6 || !(length > 0)) {
            o.r = {n[0], n[1], n[2], n[3]};
        } else {
            o.r = {float(n[0] / length), float(n[1] / length), float(n[2] / length), float(n[3] / length)};
        }
        effects.pose = true;
    } else if (leaf == "hidden" && (v == "0" || v == "1")) {
        o.hidden = v == "1";
        // A negative piece_index asks for a recompose; an object with an index from 0 needs only
        // the pose.
        if (o.piece_index < 0) effects.recompose = true;
        else effects.pose = true;
    } else if (leaf == "name" && !v.empty()) {
        o.given_name = v;
    } else if (leaf == "light") {
        // Read into a local spec first, so a line that cannot be read leaves the present light
        // whole.
        PlacedLightSpec spec;
        if (!read_light_spec_key(v, spec)) return;
        o.light = spec;
        rebuild_light(o);
        effects.recompose = true;
    } else if ((leaf == "intensity" || leaf == "range") && o.light && parse_numbers(v, 1, n)) {
        (leaf == "intensity" ? o.light->intensity : o.light->range) = n[0];
        rebuild_light(o);
        effects.recompose = true;
    } else if (leaf == "colour" && o.light && parse_numbers(v, 3, n)) {
        for (int i = 0; i < 3; ++i) o.light->colour[i] = n[i];
        rebuild_light(o);
        effects.recompose = true;
    } else if (leaf == "base" && parse_numbers(v, 16, n)) {
        for (int i = 0; i < 16; ++i) o.base.m[i] = n[i];
        effects.recompose = true;
    }
}

// Returns true only when the order changed. With ids 1, 4, 6, 2 and `index` 3, the first higher id
// is at 1, so the new order in old positions is 0, 3, 1, 2.
bool reorder_after_renumber(std::vector<SceneObjectSource>& list, int32_t& picked, size_t index,
                            std::vector<SceneObjectSource>& kept) {
    if (index >= list.size()) return false;
    const uint32_t id = uint32_t(list[index].id);
    size_t found = list.size();
    for (size_t i = 0; i < list.size(); ++i)
        if (i != index && uint32_t(list[i].id) > id) {
            found = i;
            break;
        }
    if (found == list.size() || found == index + 1) return false;
    // The new order as old positions.
    std::vector<size_t> order;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i == index) continue;
        if (i == found) order.push_back(index);
        order.push_back(i);
    }
    // The inverse of `order`, from old position to new: 0, 3, 1, 2 gives 0, 2, 3, 1. The stored
    // indices are translated through it.
    std::vector<size_t> position(list.size());
    for (size_t k = 0; k < order.size(); ++k) position[order[k]] = k;
    for (size_t k = 0; k < order.size(); ++k) {
        const int32_t parent = list[order[k]].parent;
        // A parent has to stand before its children. The test runs before anything is moved, so a
        // refusal leaves the list, `kept` and `picked` untouched.
        if (parent >= 0 && size_t(parent) < list.size() && position[size_t(parent)] > k) return false;
    }
    const auto reorder = [&](std::vector<SceneObjectSource>& v) {
        std::vector<SceneObjectSource> next;
        next.reserve(v.size());
        for (size_t old : order) next.push_back(std::move(v[old]));
        for (SceneObjectSource& o : next) {
            // Parent and piece are positions in the list, so they must follow the move; a negative
            // one means none and stays.
            if (o.parent >= 0 && size_t(o.parent) < position.size()) o.parent = int32_t(position[size_t(o.parent)]);
            if (o.piece >= 0 && size_t(o.piece) < position.size()) o.piece = int32_t(position[size_t(o.piece)]);
        }
        v = std::move(next);
    };
    reorder(list);
    // `kept` is reordered only when it is as long as the list, for only then do its positions
    // match those in `order`.
    if (kept.size() == position.size()) reorder(kept);
    if (picked >= 0 && size_t(picked) < position.size()) picked = int32_t(position[size_t(picked)]);
    return true;
}

}  // namespace tarnwick::dopus
