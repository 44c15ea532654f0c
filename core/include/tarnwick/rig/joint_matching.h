// Joint matching: every bone name reduced to one of the 49 joints of the
// retarget joint table (pelvis, neck_01, head, the arms, the legs, then 15
// finger joints a side), the joint map of a skeleton built from it, the
// checks retargeting needs (required joints, the spine chain, fingers too
// incomplete to use), the list of required joints a model lacks and a
// bone-to-bone correspondence between two skeletons. Pure computation on a
// scene's bones and clips.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/scene/scene.h"

namespace tarnwick {

inline constexpr int32_t kJointCount = 49;  // joint ids 0..48; 49 means no joint

struct RetargetJoint {
    std::string_view name;   // canonical: "pelvis", "upperarm_l", "index_02_r", ...
    std::string_view alias;  // "hips", "leftarm", "righthandindex2", ...
};

// The retarget joint table, in joint id order.
const std::array<RetargetJoint, kJointCount>& retarget_joint_table();

// One bone index per joint id, -1 where the skeleton has none.
using JointMap = std::vector<int32_t>;

struct RequiredJoint {
    int32_t joint;
    std::string_view text;  // "hips", "left thigh", "left knee", ...
};

// The 12 joints a retarget needs, with the texts that name them to a person.
const std::array<RequiredJoint, 12>& required_joints();

// Everything up to the last ':' dropped, spaces, hyphens, full stops and
// underscores dropped, lower-cased, a leading "mixamorig" dropped when
// something follows it.
std::string normalize_joint_name(std::string_view text);

// 0..48, or 49 when neither the alias table nor the standard bone name knows
// the name.
int32_t retarget_joint_id(std::string_view name);

// The length of a prefix ending in one of "_:.- " that the bone names share
// ("Armature_"), when at least half the bones are longer than it; 0 when
// there is none.
size_t common_bone_prefix(const Scene& scene);

// The bone's name without its first `prefix` bytes; empty when the name is
// not longer than that, or for an index that is not a bone.
std::string_view bone_name_without_prefix(const Scene& scene, int32_t bone, size_t prefix);

// The joint map from names: the first bone of a joint wins, or with
// prefer_moving the first that some clip rotates. 49 entries.
JointMap map_joints(const Scene& scene, bool prefer_moving);

// True when some clip rotates the bone between its frames.
bool bone_moves_in_clips(const Scene& scene, int32_t bone);

// Every required joint has a bone.
bool has_required_joints(const JointMap& map);

// Whether the map's required joints, in the rest pose along the scene's up
// axis, stand as a biped: both hands well above the feet, the hips between
// the feet and the head. False when a required joint has no bone.
bool stands_as_biped(const Scene& scene, const JointMap& map);

// When names leave a required joint without a bone, fills the map's empty
// entries from the shape guess; true when anything was filled. A guess that
// completes the required joints of a skeleton that does not stand as a
// biped (a four-legged one) fills nothing.
bool fill_joints_by_structure(const Scene& scene, JointMap& map);

// True when the names leave a required joint open and the shape guess would
// complete them on a skeleton that does not stand as a biped: the skeleton
// is not a human one, so a human clip cannot drive it.
bool shape_is_no_biped(const Scene& scene, const JointMap& names);

// Clears the 15 finger joints of a side on which no finger has both its
// first and second segment.
void drop_unusable_fingers(JointMap& map);

// The spine bones above the hip, bottom up: children with spine names, or
// with allow_guess and none named, the bones from just above the hip to the
// highest bone of the rest pose. Empty when there is none.
std::vector<int32_t> spine_chain(const Scene& scene, int32_t hip, bool allow_guess);

// The texts of the required joints the model lacks, in table order, then
// "spine" when it has no spine chain.
std::vector<std::string> missing_required_bones(const Scene& scene);

// Per bone of a, the bone of b with the same name, else the bone of the same
// joint; never two bones of a onto one of b; -1 for none. With
// `by_structure`, the joints the names leave unknown are guessed from each
// skeleton's shape first (fill_joints_by_structure).
std::vector<int32_t> match_bones(const Scene& a, const Scene& b, bool by_structure = false);

}  // namespace tarnwick
