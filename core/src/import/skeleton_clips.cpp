// The skeleton and clip rules every animated-model importer shares.
#include "tarnwick/import/skeleton_clips.h"

#include <algorithm>
#include <cmath>

namespace tarnwick {

uint32_t clip_frame_count(double span_seconds) {
    // NaN, negative and empty spans give the single rest frame; the cap is
    // applied before the conversion so no huge double reaches an integer.
    if (!(span_seconds > 0)) return 1;
    const double span = std::min(span_seconds, clip_max_seconds);
    // Spans come from float key times: the last key of a clip written on
    // the frame grid (0.7 s is 0.699999988 as a float) lies a hair below its
    // frame, and plain truncation would drop that frame. A key within a
    // thousandth of a frame of the grid counts as on it.
    return static_cast<uint32_t>(span * clip_frames_per_second + 1e-3) + 1;
}

float clip_duration(uint32_t frame_count) {
    return frame_count > 1 ? static_cast<float>(double(frame_count - 1) / clip_frames_per_second) : 0.0f;
}

AnimClip make_rest_clip(std::string name, uint32_t frame_count, const std::vector<Bone>& bones) {
    AnimClip clip;
    clip.name = std::move(name);
    clip.frame_count = frame_count;
    clip.duration = clip_duration(frame_count);
    if (frame_count == 0 || bones.empty()) return clip;
    const size_t b = bones.size();
    clip.poses.resize(size_t(frame_count) * b);
    BonePose* rows = clip.poses.mutable_data();
    for (size_t i = 0; i < b; ++i) rows[i] = bones[i].rest;
    for (size_t f = 1; f < frame_count; ++f) std::copy(rows, rows + b, rows + f * b);
    return clip;
}

bool ClipBudget::admit(uint64_t frame_count, uint64_t bone_count) {
    if (bone_count != 0 && frame_count > remaining_ / bone_count) return false;
    remaining_ -= frame_count * bone_count;
    return true;
}

namespace {

int32_t parent_in_graph(const SkeletonGraph& graph, uint32_t node) {
    const int32_t p = graph.parent ? graph.parent(node) : -1;
    return p >= 0 && uint32_t(p) < graph.node_count ? p : -1;
}

}  // namespace

BoneOrder order_bones(const SkeletonGraph& graph, std::span<const uint32_t> seeds) {
    BoneOrder order;
    const uint32_t n = graph.node_count;
    order.node_to_bone.assign(n, -1);
    std::vector<uint8_t> seen(n, 0);
    for (uint32_t seed : seeds) {
        // Walking up stops at the first node already found: its ancestors
        // are in the list already, and a cycle cannot loop.
        for (int32_t node = seed < n ? int32_t(seed) : -1; node >= 0 && !seen[node];
             node = parent_in_graph(graph, uint32_t(node))) {
            seen[node] = 1;
            order.nodes.push_back(uint32_t(node));
        }
    }
    // Depth of every found node: 1 for a top node, parent's depth + 1 below.
    // A cycle is cut where the walk meets itself.
    std::vector<uint32_t> depth(n, 0);
    std::vector<uint8_t> on_path(n, 0);
    std::vector<uint32_t> chain;
    for (uint32_t start : order.nodes) {
        chain.clear();
        int32_t node = int32_t(start);
        while (node >= 0 && depth[node] == 0 && !on_path[node]) {
            on_path[node] = 1;
            chain.push_back(uint32_t(node));
            node = parent_in_graph(graph, uint32_t(node));
        }
        uint32_t d = node >= 0 ? depth[node] : 0;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            depth[*it] = ++d;
            on_path[*it] = 0;
        }
    }
    std::stable_sort(order.nodes.begin(), order.nodes.end(),
                     [&](uint32_t a, uint32_t b) { return depth[a] < depth[b]; });
    if (order.nodes.size() > max_skeleton_bones) order.nodes.resize(max_skeleton_bones);
    for (size_t i = 0; i < order.nodes.size(); ++i) order.node_to_bone[order.nodes[i]] = int32_t(i);
    return order;
}

int32_t bone_parent(const SkeletonGraph& graph, const BoneOrder& order, uint32_t bone) {
    if (bone >= order.nodes.size()) return -1;
    const int32_t p = parent_in_graph(graph, order.nodes[bone]);
    const int32_t parent = p >= 0 ? order.node_to_bone[p] : -1;
    // Only a cycle puts a parent after its child: the bone where the cycle
    // was cut becomes a root, so parents always precede children.
    return parent < int32_t(bone) ? parent : -1;
}

SkinInfluence make_skin_influence(std::span<const SourceWeight> weights, bool positive_only) {
    SkinInfluence out;
    int kept = 0;
    float sum = 0;
    for (const SourceWeight& w : weights) {
        if (kept == 4) break;
        if (w.bone < 0 || uint32_t(w.bone) >= max_skeleton_bones) continue;
        if (positive_only && !(w.weight > 0)) continue;
        out.bones[kept] = static_cast<uint16_t>(w.bone);
        out.weights[kept] = w.weight;
        sum += w.weight;
        ++kept;
    }
    if (sum > 0)
        for (int i = 0; i < kept; ++i) out.weights[i] /= sum;
    return out;
}

int32_t bone_of_node(const SkeletonGraph& graph, const BoneOrder& order, int32_t node) {
    // At most node_count steps: a cycle in the parent links ends the walk.
    for (uint32_t steps = 0; node >= 0 && uint32_t(node) < order.node_to_bone.size() && steps <= graph.node_count;
         ++steps) {
        if (order.node_to_bone[node] >= 0) return order.node_to_bone[node];
        node = parent_in_graph(graph, uint32_t(node));
    }
    return -1;
}

}  // namespace tarnwick
