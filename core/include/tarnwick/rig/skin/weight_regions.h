// How far two skin weight sets over one mesh lie apart, over the whole mesh
// and in the regions where an automatic binding goes wrong most often: the
// shoulders (above the shoulder joints), the armpits (below them), the groin
// and the hands.
#pragma once

#include <cstdint>
#include <string_view>

#include "tarnwick/scene/scene.h"

namespace tarnwick {

// Mean per-vertex L1 distance of the per-bone weights (0 identical .. 2
// disjoint) and the vertices counted, per region.
struct RegionErrors {
    double all = 0, shoulder = 0, armpit = 0, groin = 0, hands = 0;
    uint64_t all_count = 0, shoulder_count = 0, armpit_count = 0, groin_count = 0, hands_count = 0;
};

// Standard bone names: "upperarm", "lowerarm", "thigh" or "calf" at the start.
bool is_limb_bone_name(std::string_view name);
// "hand_", "thumb", "index", "middle", "ring" or "pinky" at the start.
bool is_hand_bone_name(std::string_view name);

// `reference` gives the positions, bounds, bones and the first weight set;
// `other` only its skin influences, over the same vertices and bone indices.
// A vertex belongs to the hands when its heaviest reference bone is a hand
// bone; otherwise to the shoulder (at or above) or armpit (below) of the
// first shoulder joint within a tenth of the height, and, independently, to
// the groin when a thigh joint lies that close. Slots naming no bone of the
// reference are ignored; weights are summed as stored.
RegionErrors weight_region_errors(const Scene& reference, const Scene& other);

}  // namespace tarnwick
