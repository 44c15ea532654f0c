// Skin weights through the volume: every vertex gets an inverse-distance
// weight for each bone it can reach through the model's solid grid (so the
// inside of one thigh is far from the other thigh), cut by an envelope around
// each bone, then the lists are welded across seams, smoothed over the mesh's
// edges, small separate pieces bound rigidly, and the four strongest written
// into the scene's skin influences.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/base/cancel.h"
#include "tarnwick/rig/fit/autorig_report.h"
#include "tarnwick/rig/fit/shape_grid.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

struct AutorigOptions {
    int32_t grid_resolution = 128;
    float weight_blend = 1.0f;     // 0 linear .. 1 quadratic distance, clamped
    float weight_exponent = 1.0f;  // clamped to 0.5..4
    bool family_only = true;       // keep only the dominant bone's family at output
    bool finger_rule = false;
    bool arm_rule = false;
    bool rules_after_smoothing = false;
    float finger_margin = 0;  // fraction of the first finger segment's length
    float arm_margin = 0;     // fraction of the upper arm's length
    int32_t smooth_passes = 16;
    float smooth_by_height = 0;
    float smooth_by_thickness = 1.0f;
    std::vector<BoneReach> reach;     // per bone; missing entries (1, 1)
    std::vector<uint8_t> skip_bones;  // per bone; nonzero: no weights
    bool rigid = true;
    bool digits = true;  // the rigger grows fingers and toes before binding
    CancelCheck cancel = nullptr;
    void* cancel_user = nullptr;
    // Worker threads of the parallel stages; 0 picks them from the machine.
    uint32_t threads = 0;
};

struct BoneSegment {
    Vec3 from, to;
};

struct BoneWeight {
    uint16_t bone = 0;
    float weight = 0;
};

// The bytes bones x samples distance floats may take; a larger table is
// refused with kSkinTableTooLarge in the report's message.
inline constexpr uint64_t kSkinTableBytesCap = uint64_t(1) << 30;
inline constexpr const char* kSkinTableTooLarge =
    "the skin weights need a larger distance table than the rig may use";

// Whether bones x samples floats stay within kSkinTableBytesCap, without
// overflow for any counts.
bool skin_table_fits(uint64_t bones, uint64_t samples);

// Rest-pose world positions; a parent index not below the bone's own counts
// as no parent.
std::vector<Vec3> joint_world_positions(std::span<const Bone> bones);

// One segment to each child's joint in bone order; a leaf gets half its
// parent's length beyond it, a lone bone (0, 0.5, 0) upwards.
std::vector<BoneSegment> bone_segments(std::span<const Bone> bones, std::span<const Vec3> joints, size_t bone);

// Sorts largest first, keeps n, drops trailing weights below 0.0001 and
// normalises what is left (when its sum is positive).
void limit_weights(std::vector<BoneWeight>& list, size_t n);

// The mean radius of the solid's cross-section through `point` across
// `direction`; `point` moves to the section's middle. 0 (point unchanged)
// when its cell is empty or outside the grid.
float cross_section_radius(const ShapeGrid& grid, Vec3& point, const Vec3& direction);

// Writes one SkinInfluence per vertex for the scene's current bones and
// raises the revision; the report (may be null) gets bone_count and
// bound_count. False, nothing written, for no bones, positions or triangles,
// an empty grid, no vertex near the grid, a cancel, an empty box, or a
// distance table past kSkinTableBytesCap (the report's message says so).
bool bind_skin(Scene& scene, AutorigReport* report, const AutorigOptions& options);

// The mean over vertices of the L1 distance between two skins' per-bone
// weights (0 identical .. 2 disjoint); -1 when the counts differ or are 0.
double skin_weight_distance(std::span<const SkinInfluence> a, std::span<const SkinInfluence> b);

}  // namespace tarnwick
