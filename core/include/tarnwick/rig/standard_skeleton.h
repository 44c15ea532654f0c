// The standard humanoid skeleton: the fixed vocabulary of bone names every
// rig tool speaks ("root", "pelvis", "spine_01" ... "ball_r"), the lookup of
// a skeleton's ten key bones through those names, the side of a bone name and
// the mirror partner of every bone. All pure functions of their arguments.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/scene/scene.h"

namespace tarnwick {

struct StandardBone {
    std::string_view name;
    int32_t parent;
};

// The 23 bones of the standard skeleton, parents first: root, pelvis,
// spine_01..03, neck_01, head, the arms (clavicle, upperarm, lowerarm, hand;
// left then right, hung from spine_03) and the legs (thigh, calf, foot,
// ball; left then right, hung from pelvis).
extern const std::array<StandardBone, 23> kStandardSkeleton;

// The key bones of one skeleton and the standard name of every bone.
struct StandardBoneMap {
    // One per bone: its standard name, "spine" for any spine bone, or empty.
    std::vector<std::string> names;
    int32_t pelvis = -1;
    int32_t spine = -1;  // the lowest spine bone
    int32_t neck_01 = -1;
    int32_t head = -1;
    int32_t thigh_l = -1;
    int32_t thigh_r = -1;
    int32_t clavicle_l = -1;
    int32_t clavicle_r = -1;
    int32_t upperarm_l = -1;
    int32_t upperarm_r = -1;
};

// The first bone of each key name wins; `spine` is the first spine bone whose
// parent is no spine bone (or is the pelvis, or is absent).
StandardBoneMap map_standard_bones(std::span<const Bone> bones);

// One flag per bone: every bone whose standard name is "pelvis" and all its
// ancestors. The walk up stops at a parent index that is negative or not
// below the child's own.
std::vector<bool> mark_pelvis_chain(std::span<const Bone> bones);

// True for names that begin with "thigh", "calf" or "foot" (standard names).
bool is_leg_bone_name(std::string_view name);

// The text with every byte through the C library's tolower.
std::string lowercase_copy(std::string_view text);

// The lower-cased name with its side marker ("_l"/"_r", ".l"/".r", " l"/" r"
// at the end; "left"/"right" anywhere; "l_"/"r_" at the start; tried in that
// order) replaced by the byte 0x01, and the side: +1 left, -1 right, 0 none
// (then the key is the lower-cased name).
struct BoneSideKey {
    std::string key;
    int32_t side = 0;
};
BoneSideKey bone_side_key(std::string_view name);

// The side of bone_side_key alone.
int32_t bone_name_side(std::string_view name);

// One entry per bone: the first bone of the opposite side with the same side
// key, or -1.
std::vector<int32_t> mirror_bone_map(std::span<const Bone> bones);

}  // namespace tarnwick
