// The skeleton, skin influences and clips of a rigged glTF document.
#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <tuple>

#include "import/gltf/gltf_import.h"
#include "tarnwick/base/log.h"
#include "tarnwick/import/skeleton_clips.h"
#include "tarnwick/scene/matrix.h"
#include "tarnwick/scene/pose.h"

namespace tarnwick {

namespace {

// The lambda holds a reference to doc, so the graph must not outlive the document. Both callers
// here use it within a single call.
SkeletonGraph graph_of(const GltfDocument& doc) {
    SkeletonGraph graph;
    graph.node_count = uint32_t(doc.nodes.size());
    graph.parent = [&doc](uint32_t n) { return doc.nodes[n].parent; };
    return graph;
}

// One animation sampler as read.
struct SamplerTrack {
    std::vector<float> times;
    // Flat array: `components` floats for each output element, one element per key, or three per
    // key for a cubic spline.
    std::vector<float> values;
    // Stays 0 until a read has fully succeeded, which is what usable() tests.
    uint32_t components = 0;
    GltfInterpolation interpolation = GltfInterpolation::linear;

    bool usable() const { return !times.empty() && components != 0; }
};

// Any failure gives back an empty track, not an error. build_gltf_clips then skips the channel
// through usable(), and the other channels of the animation still play.
SamplerTrack read_gltf_sampler(const GltfDocument& doc, const GltfAnimationSampler& sampler) {
    SamplerTrack track;
    GltfAccessorData input, output;
    if (!gltf_accessor_data(doc, sampler.input, input) || !gltf_accessor_data(doc, sampler.output, output))
        return track;
    const uint32_t components = gltf_num_components(output.type);
    // A glTF cubic spline stores an in-tangent, a value and an out-tangent for each key, so its
    // output holds three elements per input time.
    const uint64_t per_key = sampler.interpolation == GltfInterpolation::cubic_spline ? 3 : 1;
    // Quotient and remainder are checked so that no count has to be multiplied. With 4 times and a
    // cubic spline, 12 outputs pass (12 / 3 = 4, remainder 0), while 13 give the same quotient but
    // a remainder of 1 and are refused.
    if (components == 0 || input.count == 0 || output.count / per_key != input.count ||
        output.count % per_key != 0)
        return track;
    track.times.resize(size_t(input.count));
    for (uint64_t i = 0; i < input.count; ++i)
        if (!gltf_read_float(input, i, &track.times[size_t(i)], 1)) return {};
    track.values.resize(size_t(output.count) * components);
    for (uint64_t i = 0; i < output.count; ++i)
        if (!gltf_read_float(output, i, &track.values[size_t(i) * components], components)) return {};
    track.components = components;
    track.interpolation = sampler.interpolation;
    return track;
}

// The element pair and blend factor at time t; `first` starts the earlier
// element's floats, `second` the later one's.
void locate(const SamplerTrack& track, float t, size_t& first, size_t& second, float& u) {
    const size_t keys = track.times.size();
    // The index of the first key later than t, which relies on ascending times. For times 0, 1, 2
    // and t = 1.5, k is 2, so the pair is keys 1 and 2 with u = 0.5. At t = 1 exactly, the pair is
    // the same and u is 0.
    const size_t k = size_t(std::upper_bound(track.times.begin(), track.times.end(), t) - track.times.begin());
    size_t a = 0, b = 0;
    u = 0;
    // Before the first key and from the last one on, both ends are the same key, so the pose holds
    // there and is not extrapolated.
    if (k == 0) {
        a = b = 0;
    } else if (k == keys) {
        a = b = keys - 1;
    } else {
        a = k - 1;
        b = k;
        const float span = track.times[k] - track.times[k - 1];
        if (track.interpolation != GltfInterpolation::step && span > 0) u = (t - track.times[k - 1]) / span;
        // Step interpolation holds the earlier key until the next one is reached, so both ends
        // point at it.
        if (track.interpolation == GltfInterpolation::step) b = a;
    }
    const bool cubic = track.interpolation == GltfInterpolation::cubic_spline;
    // For a cubic spline the offset skips the in-tangent and lands on the key's value. With 3
    // components, key 2 starts at 2 * 9 + 3 = 21. The tangents are not used.
    const size_t stride = size_t(track.components) * (cubic ? 3 : 1);
    const size_t offset = cubic ? track.components : 0;
    first = a * stride + offset;
    second = b * stride + offset;
}

// Reads three floats at each end, so the track must be usable and have at least 3 components;
// build_gltf_clips checks both before it stores a track.
Vec3 sample_vec3(const SamplerTrack& track, float t) {
    size_t a = 0, b = 0;
    float u = 0;
    locate(track, t, a, b, u);
    const float* p = &track.values[a];
    const float* q = &track.values[b];
    return {p[0] + (q[0] - p[0]) * u, p[1] + (q[1] - p[1]) * u, p[2] + (q[2] - p[2]) * u};
}

// As sample_vec3, but over four floats and with a spherical blend, since mixing quaternion
// components linearly would turn the bone at an uneven rate.
Vec4 sample_rotation(const SamplerTrack& track, float t) {
    size_t a = 0, b = 0;
    float u = 0;
    locate(track, t, a, b, u);
    const float* p = &track.values[a];
    const float* q = &track.values[b];
    return slerp_rotation(Vec4{p[0], p[1], p[2], p[3]}, Vec4{q[0], q[1], q[2], q[3]}, u);
}

}  // namespace

// True does not promise bones: a document whose animations target no node passes here and still
// gets an empty skeleton from build_gltf_skeleton.
bool gltf_has_rig(const GltfDocument& doc) { return !doc.skins.empty() || !doc.animations.empty(); }

// Bones come from the joints of the first skin or, if it gives none, from the nodes that the
// animations target. With neither, the skeleton has no bones and node_to_bone is -1 for each node.
GltfSkeleton build_gltf_skeleton(const GltfDocument& doc) {
    GltfSkeleton skeleton;
    skeleton.order.node_to_bone.assign(doc.nodes.size(), -1);
    if (doc.nodes.empty()) return skeleton;
    if (doc.skins.size() > 1) TW_WARN("gltf: this file has {} skins; the first is used", doc.skins.size());
    std::vector<uint32_t> seeds;
    if (!doc.skins.empty())
        for (int32_t j : doc.skins[0].joints)
            if (j >= 0) seeds.push_back(uint32_t(j));
    if (seeds.empty())
        for (const GltfAnimation& a : doc.animations)
            for (const GltfAnimationChannel& c : a.channels)
                if (c.target_node >= 0) seeds.push_back(uint32_t(c.target_node));
    if (seeds.empty()) return skeleton;

    const SkeletonGraph graph = graph_of(doc);
    skeleton.order = order_bones(graph, seeds);
    const BoneOrder& order = skeleton.order;
    std::vector<Mat4> world(order.nodes.size());
    skeleton.bones.resize(order.nodes.size());
    // A bone reads its parent's world matrix, so order.nodes has to list a parent before its
    // children.
    for (size_t b = 0; b < order.nodes.size(); ++b) {
        const GltfNode& node = doc.nodes[order.nodes[b]];
        Bone& bone = skeleton.bones[b];
        bone.name = node.name;
        bone.parent = bone_parent(graph, order, uint32_t(b));
        if (node.has_matrix) {
            // The rest pose is kept as translation, rotation and scale, the parts a clip replaces
            // one by one, so a node given as a matrix is split into them.
            mat4_decompose(gltf_node_local_matrix(node), bone.rest.translation, bone.rest.rotation, bone.rest.scale);
        } else {
            bone.rest.translation = {node.translation[0], node.translation[1], node.translation[2]};
            bone.rest.rotation = {node.rotation[0], node.rotation[1], node.rotation[2], node.rotation[3]};
            bone.rest.scale = {node.scale[0], node.scale[1], node.scale[2]};
        }
        // Built from the stored parts and not from the node's own matrix, so that the inverse bind
        // below cancels exactly the rest pose that is kept, even where a matrix does not split
        // cleanly.
        const Mat4 local = mat4_from_trs(bone.rest.translation, bone.rest.rotation, bone.rest.scale);
        world[b] = bone.parent >= 0 ? mat4_mul(world[size_t(bone.parent)], local) : local;
        // The default inverse bind, under which the rest pose leaves vertices where they are. It
        // stays for any bone that gets no matrix from the skin.
        bone.inverse_bind = mat4_inverse(world[b]);
    }
    if (doc.skins.empty()) return skeleton;

    const GltfSkin& skin = doc.skins[0];
    // One entry per joint, with -1 for an unusable one, so that the joint numbers stored in the
    // vertices can index this list directly.
    for (int32_t j : skin.joints)
        skeleton.joint_to_bone.push_back(j >= 0 && size_t(j) < doc.nodes.size() ? skeleton.order.node_to_bone[size_t(j)]
                                                                                 : -1);
    // Inverse bind matrices are relative to the skinned mesh's node; the
    // importer bakes that node's transform into the vertices, so the
    // matrices take its inverse.
    Mat4 correction;
    // The first node that draws a mesh with skin 0 decides the correction for all the bones.
    for (size_t n = 0; n < doc.nodes.size(); ++n) {
        if (doc.nodes[n].skin == 0 && doc.nodes[n].mesh >= 0) {
            correction = mat4_inverse(gltf_node_world_matrix(doc, int32_t(n)));
            break;
        }
    }
    GltfAccessorData ibm;
    if (skin.inverse_bind_matrices >= 0 && gltf_accessor_data(doc, skin.inverse_bind_matrices, ibm)) {
        for (size_t i = 0; i < skin.joints.size(); ++i) {
            Mat4 m;
            const int32_t b = skeleton.joint_to_bone[i];
            // A joint without a bone or a readable matrix is passed over, and its bone keeps the
            // inverse bind worked out from the rest pose.
            if (b < 0 || ibm.type != GltfType::mat4 || !gltf_read_float(ibm, i, m.m, 16)) continue;
            // The right-hand matrix applies first: correction undoes the baked node transform,
            // then m takes the vertex into the joint's space. If the mesh node sits at x = 5, a
            // vertex at 1 was baked to 6, and correction brings it back to 1.
            skeleton.bones[size_t(b)].inverse_bind = mat4_mul(m, correction);
        }
    }
    return skeleton;
}

// The skeleton must come from the same document, because its order is indexed by that document's
// node numbers.
int32_t gltf_bone_of_node(const GltfDocument& doc, const GltfSkeleton& skeleton, int32_t node) {
    return bone_of_node(graph_of(doc), skeleton.order, node);
}

SkinInfluence gltf_skin_influence(const GltfAccessorData* joints, const GltfAccessorData* weights,
                                  const std::vector<int32_t>& joint_to_bone, uint64_t v) {
    if (!joints || !weights) return {};
    float j[4] = {}, w[4] = {};
    // Four floats are read from each accessor below, so narrower elements are refused first.
    if (gltf_num_components(joints->type) < 4 || gltf_num_components(weights->type) < 4 ||
        !gltf_read_float(*joints, v, j, 4) || !gltf_read_float(*weights, v, w, 4))
        return {};
    SourceWeight source[4];
    for (int k = 0; k < 4; ++k) {
        source[k].weight = w[k];
        const double joint = j[k];
        // The joint number is range-checked while still a floating-point value, as converting a
        // negative, NaN or oversized one to an index would be undefined. One that fails keeps the
        // default bone of SourceWeight.
        if (joint >= 0 && joint < double(joint_to_bone.size())) source[k].bone = joint_to_bone[size_t(joint)];
    }
    return make_skin_influence(source, true);
}

std::vector<AnimClip> build_gltf_clips(const GltfDocument& doc, const GltfSkeleton& skeleton) {
    std::vector<AnimClip> clips;
    if (skeleton.bones.empty() || doc.animations.empty()) return clips;
    const size_t bones = skeleton.bones.size();
    ClipBudget budget;
    // Samplers are read once per (input, output, interpolation), however
    // many channels and animations share them, so a file that names one long
    // accessor many times costs one read.
    std::map<std::tuple<int32_t, int32_t, GltfInterpolation>, size_t> read;
    std::deque<SamplerTrack> cache;  // stable addresses as it grows
    // Per bone: translation, rotation, scale; reset after each animation at
    // the entries it set.
    std::vector<const SamplerTrack*> tracks(bones * 3, nullptr);
    std::vector<size_t> touched;
    for (const GltfAnimation& animation : doc.animations) {
        bool any = false, warned = false;
        float start = 0, end = 0;
        // Slots set by the previous animation are cleared, or its tracks would play on in this
        // one. Going through touched avoids a sweep over all the bones.
        for (size_t i : touched) tracks[i] = nullptr;
        touched.clear();
        for (const GltfAnimationChannel& channel : animation.channels) {
            if (channel.sampler < 0 || size_t(channel.sampler) >= animation.samplers.size()) continue;
            if (channel.target_node < 0 || size_t(channel.target_node) >= skeleton.order.node_to_bone.size()) continue;
            const int32_t b = skeleton.order.node_to_bone[size_t(channel.target_node)];
            if (b < 0) continue;
            const GltfAnimationSampler& sampler = animation.samplers[size_t(channel.sampler)];
            const auto key = std::make_tuple(sampler.input, sampler.output, sampler.interpolation);
            auto found = read.find(key);
            if (found == read.end()) {
                // A failed read is cached too, as an unusable track, so a broken sampler shared by
                // many channels is tried once.
                cache.push_back(read_gltf_sampler(doc, sampler));
                found = read.emplace(key, cache.size() - 1).first;
            }
            const SamplerTrack& track = cache[found->second];
            if (!track.usable()) continue;
            // Translation and scale read three floats an element, rotation
            // four: a channel whose elements hold fewer is not used.
            const uint32_t needed = channel.path == GltfAnimationPath::rotation ? 4
                                    : channel.path == GltfAnimationPath::weights ? 1
                                                                                  : 3;
            if (track.components < needed) continue;
            if (track.interpolation == GltfInterpolation::cubic_spline && !warned) {
                TW_WARN("gltf: a cubic-spline channel is sampled linearly");
                warned = true;
            }
            const float first = track.times.front(), last = track.times.back();
            // The clip spans the union of its channels: 0.5 to 2 and 1 to 3 give 0.5 to 3.
            if (!any) {
                start = first;
                end = last;
            } else {
                start = std::min(start, first);
                end = std::max(end, last);
            }
            any = true;
            // A weights channel keeps slot -1. It has already stretched the time range, so an
            // animation with nothing else still yields a clip, in which the bones stay at rest.
            int slot = -1;
            if (channel.path == GltfAnimationPath::translation) slot = 0;
            if (channel.path == GltfAnimationPath::rotation) slot = 1;
            if (channel.path == GltfAnimationPath::scale) slot = 2;
            if (slot >= 0) {
                const size_t at = size_t(b) * 3 + size_t(slot);
                // When two channels drive the same part of a bone, the later one wins.
                tracks[at] = &track;
                touched.push_back(at);
            }
        }
        if (!any) continue;
        const float span = end - start;
        const uint32_t frames = clip_frame_count(double(span));
        // Asked before make_rest_clip builds a pose for each bone and frame. One budget covers all
        // the clips of the document, and a refused clip does not stop later ones from being tried.
        if (!budget.admit(frames, bones)) {
            TW_WARN("gltf: clip '{}' exceeds the animation budget and is skipped", animation.name);
            continue;
        }
        // Starting from the rest pose means that parts without a channel need no work below.
        AnimClip clip = make_rest_clip(animation.name, frames, skeleton.bones);
        BonePose* poses = clip.poses.mutable_data();
        std::sort(touched.begin(), touched.end());
        // A slot driven by two channels was pushed twice; dropping the duplicate saves sampling it
        // again for each frame.
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        for (uint32_t f = 0; f < frames; ++f) {
            // Frames lie 1/30 s apart from the earliest key, so frame 15 is start + 0.5 s. A frame
            // outside a track's own keys gets the nearest end key from locate.
            const float t = float(f) / 30.0f + start;
            BonePose* row = poses + size_t(f) * bones;
            for (size_t at : touched) {
                BonePose& pose = row[at / 3];
                // Undoes the packing b * 3 + slot: 7 is bone 2 (7 / 3), slot 1 (7 % 3), its
                // rotation.
                switch (at % 3) {
                    case 0: pose.translation = sample_vec3(*tracks[at], t); break;
                    case 1: pose.rotation = sample_rotation(*tracks[at], t); break;
                    default: pose.scale = sample_vec3(*tracks[at], t); break;
                }
            }
        }
        clips.push_back(std::move(clip));
    }
    return clips;
}

}  // namespace tarnwick
