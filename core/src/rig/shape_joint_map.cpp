/*
 * Guesses from the rest pose alone, without reading bone names, which bones serve as pelvis, neck,
 * head, arms and legs in the canonical joint table. leaf_chains cuts the skeleton into unbranched
 * runs that end at leaf bones, and guess_joint_map ranks those runs by tip height and length to
 * pick one head, two legs and two arms. Directions taken from the feet then tell left from right,
 * and set_joint_by_name stores the picks by joint id. An empty map means that the guess failed; in
 * a filled one, -1 marks a joint without a bone.
 */
#include "tarnwick/rig/shape_joint_map.h"

#include <algorithm>
#include <cmath>

#include "scene/scene_math.h"
#include "tarnwick/rig/pose_frames.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/pose.h"

namespace tarnwick {

// A k past the end gives the last joint again, so a two-bone limb {7, 8} yields 7, 8, 8 for k = 0,
// 1, 2.
int32_t LeafChain::joint_at(size_t k) const {
    if (joints.empty()) return -1;
    return k < joints.size() ? joints[k] : joints.back();
}

int32_t joint_id_of_canonical_name(std::string_view name) {
    const auto& table = retarget_joint_table();
    for (int32_t id = 0; id < kJointCount; ++id)
        if (table[size_t(id)].name == name) return id;
    return kJointCount;
}

// An unknown name gets the id kJointCount, which lies outside a map of kJointCount entries, so
// nothing is written; a negative bone also leaves the entry alone. The id is returned in each
// case.
int32_t set_joint_by_name(JointMap& map, std::string_view name, int32_t bone) {
    const int32_t id = joint_id_of_canonical_name(name);
    if (size_t(id) < map.size() && bone >= 0) map[size_t(id)] = bone;
    return id;
}

std::vector<LeafChain> leaf_chains(const Scene& scene, const std::vector<Mat4>& world,
                                   const std::vector<uint32_t>& child_counts) {
    const std::vector<Bone>& bones = scene.bones;
    std::vector<LeafChain> chains;
    if (world.size() < bones.size() || child_counts.size() < bones.size()) return chains;
    for (size_t i = 0; i < bones.size(); ++i) {
        if (child_counts[i] != 0) continue;
        LeafChain chain;
        chain.joints.push_back(int32_t(i));
        int32_t at = int32_t(i);
        int32_t a = bones[i].parent;
        // The walk stops below a bone with several children: if bone 0 has children 1 and 4, and
        // 1-2-3 is a run, leaf 3 gives {1, 2, 3}. Requiring a < at makes the index fall at each
        // step, so a looped parent list cannot hang the walk.
        while (a >= 0 && a < at && child_counts[size_t(a)] == 1) {
            chain.joints.push_back(a);
            at = a;
            a = bones[size_t(a)].parent;
        }
        std::reverse(chain.joints.begin(), chain.joints.end());
        chain.tip = world[i].translation();
        for (size_t k = 1; k < chain.joints.size(); ++k)
            chain.length += sm::length(sm::sub(world[size_t(chain.joints[k])].translation(),
                                               world[size_t(chain.joints[k - 1])].translation()));
        chains.push_back(std::move(chain));
    }
    return chains;
}

JointMap guess_joint_map(const Scene& scene) {
    const std::vector<Bone>& bones = scene.bones;
    if (bones.size() < 5) return {};
    std::vector<Mat4> world;
    pose_world_matrices(bones, rest_pose_of(bones), world);
    std::vector<uint32_t> children(bones.size(), 0);
    for (const Bone& b : bones)
        if (b.parent >= 0 && size_t(b.parent) < bones.size()) ++children[size_t(b.parent)];
    Bounds box;
    for (const Mat4& m : world) sm::grow(box, m.translation());
    const float ex = box.max_x - box.min_x, ey = box.max_y - box.min_y, ez = box.max_z - box.min_z;
    // The longest extent of the rest joints is taken as up; ties favour Y, then Z.
    const Vec3 up = (ey >= ex && ey >= ez) ? Vec3{0, 1, 0} : ez >= ex ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
    const float h = std::max({ex, ey, ez});
    if (!(h > 0)) return {};
    auto height = [&](const LeafChain& c) { return sm::dot(c.tip, up); };
    std::vector<LeafChain> all = leaf_chains(scene, world, children);
    // Short chains (fingers, toes, accessories) take no part, except the
    // highest one when it has two bones: a head bone that is itself the last
    // joint (CesiumMan's neck and head) is short, yet it is the head.
    size_t highest = 0;
    for (size_t i = 1; i < all.size(); ++i)
        if (height(all[i]) > height(all[highest])) highest = i;
    std::vector<LeafChain> chains;
    for (size_t i = 0; i < all.size(); ++i)
        if (!(all[i].length < 0.08f * h) || (i == highest && all[i].joints.size() >= 2))
            chains.push_back(std::move(all[i]));
    if (chains.size() < 5) return {};
    // The order of the three sorts matters: the highest tip stays at 0 as the head, the two lowest
    // of the rest land at 1 and 2 as legs, and of what remains the two longest land at 3 and 4 as
    // arms.
    std::sort(chains.begin(), chains.end(), [&](const LeafChain& a, const LeafChain& b) { return height(a) > height(b); });
    std::sort(chains.begin() + 1, chains.end(),
              [&](const LeafChain& a, const LeafChain& b) { return height(a) < height(b); });
    std::sort(chains.begin() + 3, chains.end(),
              [](const LeafChain& a, const LeafChain& b) { return a.length > b.length; });
    const LeafChain& head = chains[0];
    const LeafChain* leg_a = &chains[1];
    const LeafChain* leg_b = &chains[2];
    const LeafChain* arm_a = &chains[3];
    const LeafChain* arm_b = &chains[4];
    auto drop_up = [&](const Vec3& v) { return sm::sub(v, sm::mul(up, sm::dot(v, up))); };
    const Vec3 d = sm::sub(leg_a->tip, leg_b->tip);
    const Vec3 side = drop_up(d);
    if (sm::length(side) < 0.02f * h) return {};
    Vec3 forward{};
    for (const LeafChain* leg : {leg_a, leg_b}) {
        const size_t n = leg->joints.size();
        if (n < 2) continue;
        forward = sm::add(forward, sm::sub(world[size_t(leg->joints[n - 1])].translation(),
                                           world[size_t(leg->joints[n - 2])].translation()));
    }
    forward = drop_up(forward);
    if (!(sm::length(forward) > 0)) {
        forward = sm::cross(normalize_or_up(side), up);
        if (!(sm::length(forward) > 0)) return {};
    }
    forward = normalize_or_up(forward);
    // With up (0, 1, 0) and forward (0, 0, 1) this gives (1, 0, 0), the figure's own left, so
    // after the swaps the a limbs are the left ones.
    const Vec3 lateral = normalize_or_up(sm::cross(up, forward));
    if (sm::dot(lateral, d) < 0) std::swap(leg_a, leg_b);
    if (sm::dot(lateral, sm::sub(arm_a->tip, arm_b->tip)) < 0) std::swap(arm_a, arm_b);
    int32_t pelvis = -1;
    for (const LeafChain* leg : {leg_a, leg_b}) {
        const int32_t top = leg->joint_at(0);
        if (top >= 0 && bones[size_t(top)].parent >= 0 && bones[size_t(top)].parent < top) {
            pelvis = bones[size_t(top)].parent;
            break;
        }
    }
    if (pelvis < 0) return {};
    JointMap map(kJointCount, -1);
    set_joint_by_name(map, "pelvis", pelvis);
    const struct {
        const LeafChain* chain;
        std::string_view names[3];  // bones 0, 1 and 2 of the chain
    } limbs[] = {
        {leg_a, {"thigh_l", "calf_l", "foot_l"}},
        {leg_b, {"thigh_r", "calf_r", "foot_r"}},
        {arm_a, {"upperarm_l", "lowerarm_l", "hand_l"}},
        {arm_b, {"upperarm_r", "lowerarm_r", "hand_r"}},
    };
    for (const auto& limb : limbs)
        for (size_t k = 0; k < 3; ++k) set_joint_by_name(map, limb.names[k], limb.chain->joint_at(k));
    set_joint_by_name(map, "head", head.joints.back());
    if (head.joints.size() >= 2) set_joint_by_name(map, "neck_01", head.joints[head.joints.size() - 2]);
    return map;
}

}  // namespace tarnwick
