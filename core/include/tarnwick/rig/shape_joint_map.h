// A joint map guessed from the skeleton's shape alone, for skeletons whose
// names leave required joints unmatched (CesiumMan's joints have no names at
// all): the chains of bones that end in a leaf, the highest taken as the
// head, the two lowest as the legs, the two longest of the rest as the arms,
// left and right told apart by the way the feet point.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "tarnwick/rig/joint_matching.h"

namespace tarnwick {

struct LeafChain {
    std::vector<int32_t> joints;  // from the chain's top bone down to the leaf
    Vec3 tip;                     // rest-pose world position of the leaf
    float length = 0;             // sum of the rest-pose distances along the chain

    // Entry k, the last one past the end, -1 for an empty chain.
    int32_t joint_at(size_t k) const;
};

// 49 entries (pelvis, neck, head, arms and legs filled), or empty when no
// guess can be made. A guessed map may give one bone to two joints.
JointMap guess_joint_map(const Scene& scene);

// One chain per leaf bone, in bone order: the leaf and its ancestors while
// each has exactly one child. The walk up stops at a parent index that is not
// below the child's own.
std::vector<LeafChain> leaf_chains(const Scene& scene, const std::vector<Mat4>& world,
                                   const std::vector<uint32_t>& child_counts);

// The joint id of a canonical joint name (exact bytes; aliases not
// consulted), 49 for none.
int32_t joint_id_of_canonical_name(std::string_view name);

// Stores `bone` at the name's joint id when the id is inside the map and the
// bone is not negative; returns the id.
int32_t set_joint_by_name(JointMap& map, std::string_view name, int32_t bone);

}  // namespace tarnwick
