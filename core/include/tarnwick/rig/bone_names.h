// Standard bone names: any bone name ("mixamorig:LeftHandIndex1",
// "Bip01 L UpperArm", "DEF-thigh.L") turned into the standard name of the
// same role ("index_01_l", "upperarm_l", "thigh_l"), so that rigs from many
// exporters can be matched by role. Pure string work on fixed tables.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

// What parse_bone_name reads from a name: the canonical key of the alias
// table ("pelvis", "neck", "head", "clavicle", "upperarm", "forearm", "hand",
// "thigh", "calf", "foot", "ball", "thumb", "index", "middle", "ring",
// "pinky", "spine") or empty; side 0 none, 1 left, 2 right; index 0 none,
// else 1 to 9.
struct BoneNameParts {
    std::string key;
    uint8_t side = 0;
    uint8_t index = 0;
};

// The lower-case words of a name, everything up to the last ':' dropped:
// "LeftHandIndex1" gives left, hand, index, 1; "Bip01 L UpperArm" gives bip,
// 01, l, upper, arm.
std::vector<std::string> split_bone_name(std::string_view name);

BoneNameParts parse_bone_name(std::string_view name);

// The standard name ("pelvis", "neck_01", "head", "upperarm_l",
// "index_02_r", ...), or empty when the role is unknown, a sided role has no
// side, a finger no index, and for every spine word.
std::string standard_bone_name(std::string_view name);

// True when the name's canonical key is spine (spine, chest, upperchest,
// lowerback, abdomen, torso, with any number).
bool is_spine_bone_name(std::string_view name);

// The names the skeleton tools use for the same two operations.
inline std::string canonical_bone_name(std::string_view name) { return standard_bone_name(name); }
inline bool is_spine_name(std::string_view name) { return is_spine_bone_name(name); }

}  // namespace tarnwick
