/*
 * Decides whether a bone can serve as a pose target, finds a replacement for one that cannot, and
 * measures how far a chain of joints is stretched. The first two work on one flag per bone; the
 * third poses the skeleton and compares the chain's straight span with its length along the
 * joints. Nothing is kept between calls.
 */
#include "tarnwick/rig/pose_targets.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tarnwick/scene/pose.h"

namespace tarnwick {

namespace {

bool is_bone(size_t count, int32_t b) { return b >= 0 && size_t(b) < count; }

float distance(const Vec3& a, const Vec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

bool pose_target_usable(const std::vector<bool>& usable, int32_t target) {
    return is_bone(usable.size(), target) && usable[size_t(target)];
}

int32_t nearest_usable_target(const std::vector<Bone>& bones, const std::vector<bool>& usable, int32_t target) {
    // Only bones with both a record and a flag take part, so lists of unequal length are cut to
    // the shorter one.
    const size_t n = std::min(bones.size(), usable.size());
    if (!is_bone(n, target)) {
        // An index outside the list has no place in the tree, so index distance decides: a
        // negative target gets the first usable bone, one past the end gets the last.
        int32_t best = -1;
        for (size_t b = 0; b < n; ++b)
            if (usable[b] && (best < 0 || std::llabs(int64_t(b) - target) < std::llabs(int64_t(best) - target)))
                best = int32_t(b);
        return best;
    }
    if (usable[size_t(target)]) return target;
    // Parents come before their children; a parent that does not ends the walk.
    for (int32_t at = target, p = bones[size_t(at)].parent; p >= 0 && p < at; at = p, p = bones[size_t(at)].parent)
        if (usable[size_t(p)]) return p;
    // Outward across the tree, one bone further each round.
    std::vector<int32_t> steps(n, -1);
    // steps doubles as the visited mark. A ring is scanned to its end before returning, so the
    // lowest index wins: if bones 6 and 7 are both one step away and usable, the answer is 6.
    std::vector<int32_t> ring{target}, next;
    steps[size_t(target)] = 0;
    while (!ring.empty()) {
        next.clear();
        int32_t found = -1;
        for (int32_t at : ring) {
            const int32_t p = bones[size_t(at)].parent;
            auto visit = [&](int32_t b) {
                if (steps[size_t(b)] >= 0) return;
                steps[size_t(b)] = steps[size_t(at)] + 1;
                next.push_back(b);
                if (usable[size_t(b)] && (found < 0 || b < found)) found = b;
            };
            if (p >= 0 && p < at) visit(p);
            for (size_t c = size_t(at) + 1; c < n; ++c)
                if (bones[c].parent == at) visit(int32_t(c));
        }
        if (found >= 0) return found;
        ring.swap(next);
    }
    return -1;
}

PoseTargetReach pose_target_reach(const std::vector<Bone>& bones, const std::vector<BonePose>& pose,
                                  std::span<const int32_t> chain) {
    PoseTargetReach out;
    if (chain.size() < 2 || pose.size() != bones.size()) return out;
    for (int32_t j : chain)
        if (!is_bone(bones.size(), j)) return out;
    std::vector<Mat4> world;
    pose_world_matrices(bones, pose, world);
    // Segments of 3 and 4 units give a reach of 7, and the distance equals that only while the
    // chain is straight.
    float reach = 0;
    for (size_t i = 1; i < chain.size(); ++i)
        reach += distance(world[size_t(chain[i])].translation(), world[size_t(chain[i - 1])].translation());
    const float d = distance(world[size_t(chain.back())].translation(), world[size_t(chain.front())].translation());
    if (!std::isfinite(reach) || !std::isfinite(d) || !(reach > 0)) return out;
    out.valid = true;
    out.distance = d;
    out.reach = reach;
    return out;
}

}  // namespace tarnwick
