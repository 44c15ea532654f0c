// What the model importers that carry skeletal animation (FBX, BVH, glTF)
// share: the 30-frames-per-second sampling grid with its 600-second cap, clips
// that start as rows of rest poses, the per-file animation budget, the choice
// and order of a bone list, skin influences of a vertex and the bone a rigid
// mesh hangs from.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/scene/scene.h"

namespace tarnwick {

constexpr uint32_t clip_frames_per_second = 30;
constexpr double clip_max_seconds = 600;
// clip_pose_budget, clip_pose_bytes_cap and max_skeleton_bones: scene.h.

// floor(min(span, 600) x 30 + 0.001) + 1 frames for an animated span of
// `span` seconds (a span a thousandth of a frame short of the grid, as float
// key times often are, reaches it); a span that is not a number, negative or
// 0 gives one frame.
uint32_t clip_frame_count(double span_seconds);

// (frames - 1) / 30 seconds; 0 for a clip of 0 or 1 frames.
float clip_duration(uint32_t frame_count);

// A clip of `frame_count` frames over every bone of `bones` (bone count 0),
// each frame holding every bone's rest pose. Empty frames for 0 frames or no
// bones.
AnimClip make_rest_clip(std::string name, uint32_t frame_count, const std::vector<Bone>& bones);

// The poses one imported file may spend on its clips, clip by clip in file
// order: a clip that costs more than what remains is refused and spends
// nothing, so a later, smaller clip may still be admitted.
class ClipBudget {
public:
    explicit ClipBudget(uint64_t poses = clip_pose_budget) : remaining_(poses) {}
    // True, and the cost spent, when frames x bones poses fit what remains.
    bool admit(uint64_t frame_count, uint64_t bone_count);
    uint64_t remaining() const { return remaining_; }

private:
    uint64_t remaining_;
};

// A node graph as the FBX and glTF importers see it: `parent(n)` is the
// parent node of n, or -1 at the top of the walk (a node without parent, or
// whose parent is the scene root node, which is never a bone).
struct SkeletonGraph {
    uint32_t node_count = 0;
    std::function<int32_t(uint32_t)> parent;
};

struct BoneOrder {
    // Nodes that became bones, parents before children; at most 65,535.
    std::vector<uint32_t> nodes;
    // One entry per node of the graph: its bone index, or -1.
    std::vector<int32_t> node_to_bone;
};

// The seeds and every ancestor of each, each node once in order of first
// discovery, sorted stably by depth (the number of nodes from the node to
// the top of the walk, itself included) and cut to the first 65,535. Seeds
// outside the graph are ignored; a parent link that leaves the graph or
// runs in a cycle ends the walk there.
BoneOrder order_bones(const SkeletonGraph& graph, std::span<const uint32_t> seeds);

// The parent bone of each ordered bone through the node-to-bone map (-1 for
// a root, and for the bone where a cycle of parent links was cut), for
// filling Bone::parent.
int32_t bone_parent(const SkeletonGraph& graph, const BoneOrder& order, uint32_t bone);

// One source weight of a vertex: the bone it names (-1 when the source's
// joint is not a bone of the list) and its weight.
struct SourceWeight {
    int32_t bone = -1;
    float weight = 0;
};

// The first four entries that name a bone (and, with `positive_only`, have
// a weight above 0), in source order, divided by their sum when it is above
// 0; unused slots hold bone 0 with weight 0.
SkinInfluence make_skin_influence(std::span<const SourceWeight> weights, bool positive_only);

// The bone of a node (a rigid mesh's attachment): its own bone, else its
// nearest ancestor's; -1 at the top of the walk or for a node outside the
// map.
int32_t bone_of_node(const SkeletonGraph& graph, const BoneOrder& order, int32_t node);

}  // namespace tarnwick
