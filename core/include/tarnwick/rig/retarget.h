// Retargeting: replaces every clip of a target scene by the clips of a
// source scene re-expressed for the target's skeleton. Bones are paired
// through the joint maps, rotations carried through the canonical stance of
// both rest poses (an A-pose source drives a T-pose target), the hip's travel
// scaled by the ratio of the hip heights; each clip is then grounded and the
// source's foot plants held on the target's feet.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/scene/mesh_budget.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

struct RetargetResult {
    uint64_t matched = 0;            // target bones given a source bone (joints plus spine entries)
    uint64_t left_in_bind_pose = 0;  // target bones - matched
    uint64_t source_unmatched = 0;   // source bones - matched
    float hip_scale = 1.0f;          // target hip height / source hip height, or 1
    bool spine_chain = false;        // both skeletons have a spine chain
    // Texts of the required joints either side lacks, then "spine" without
    // spine chains.
    std::vector<std::string> missing;
    uint64_t plants = 0;               // foot plants handed to the target's legs
    uint64_t frames_held = 0;          // plant frames in which the leg reached the plant
    uint64_t frames_out_of_reach = 0;  // plant frames in which it did not
};

// False, nothing changed or logged, when either skeleton is empty, the
// source has no clips, no target bone can be paired, the source is a biped
// and the target a skeleton that does not stand as one (then only
// `result`'s `missing` is set: the required joints the target lacks), or the
// target clips'
// poses (frames x target bones, all clips) would pass clip_pose_budget or,
// with a budget, its buffer-data check. Otherwise replaces the target's
// clips (one per source clip, driving the whole skeleton), raises its
// revision once, logs "retarget: N joints matched, ..." (and the plant line
// when plants were held), fills `result` and returns true, even when required
// joints are missing: a caller uses the clips only when `missing` is empty.
bool retarget_clips(Scene& target, const Scene& source, RetargetResult* result, MeshBudget* budget = nullptr);

// Moves every root bone of every frame along the up axis so that the lowest
// point of `feet` over the clip lies at their lowest rest height.
void ground_clip(Scene& scene, AnimClip& clip, std::span<const int32_t> feet, const std::vector<Mat4>& rest_world);

// The missing joints joined with ", ".
std::string retarget_missing_text(const RetargetResult& result);

}  // namespace tarnwick
