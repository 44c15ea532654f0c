// Key targets in words: what a channel of the animation drives (a bone, a
// scene object, a scene camera or the camera cut, a rig light's field, a
// light node's field, a panel control) named the way the control language
// names it, and such a name parsed back, with the help text the user reads
// when a name is wrong. UI thread only (the names come from the shown
// model, its objects and the display panel).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/panels/display/control_walk.h"
#include "tarnwick/scene/animation_curves.h"

namespace tarnwick::dopus {

struct ViewerState;

// Rig-light channels 0x100000 + 16 x slot + field (slot 0 .. 2, field
// 0 .. 8) and light-node channels 0x200000 + 16 x light id + field (field
// 0 .. 6).
inline constexpr int32_t kRigLightTargetBase = 0x100000;
inline constexpr int32_t kLightNodeTargetBase = 0x200000;

struct KeyTarget {
    uint8_t kind = 3;  // 0 bone, 1 object, 2 camera, 3 setting
    int32_t target = 0;
    uint8_t property = 15;
    std::string group = "Settings";  // "Settings", "Pose", "Camera", "Object"
    uint8_t additive = 0;
    uint8_t interpolation = 2;  // 2 bezier, 0 step
    std::vector<int32_t> nodes;  // an object's other nodes, keyed with it
};

// "tx" .. "value" for the properties 0 .. 15; -1 for any other word (case
// matters).
int32_t key_channel_index(std::string_view word);
std::string_view channel_word(int32_t property);

// The name unchanged, or in double quotes when it holds a space.
std::string quote_if_spaced(std::string_view name);

// The name of the target of a channel (target kind, target, property):
// "bone \"hips\" rx", "#3 tx", "camera \"Front\" lens", "cut",
// "light.0.azimuth", "#7 cone", "control look.Exposure"; empty when it
// cannot be named.
std::string describe_key_target(const ViewerState& state, const Curve& channel,
                                std::span<const ControlEntry> controls);

// The row (node of the composed scene) that keys of node `id` go to: the
// row key_row_of_object gives the object (a group's first member's row), row
// 0 for the model shown alone; -1 when the object draws no row of its own.
int32_t key_row_of_node(const ViewerState& state, uint32_t id);

// Parses the words after `key` (words[0] is "key", words[1] names the kind)
// into a key target; `used` receives the words taken (2, 3 or 4). False with
// the help text in `error` when the words name nothing that can be keyed.
bool parse_key_target(const ViewerState& state, std::span<const std::string> words, int32_t& used,
                      KeyTarget& target, std::string& error);

}  // namespace tarnwick::dopus
