/*
 * Measures how far the skin weights of two scenes differ, as a mean per vertex over the whole mesh
 * and over shoulders, armpits, groin and hands. A vertex's error is the sum of absolute weight
 * differences over the bones, so two weightings that each total 1 and share no bone score 2.
 * Names, joints, positions and size come from the reference alone, so bone and vertex indices must
 * mean the same in both scenes.
 */
#include "tarnwick/rig/skin/weight_regions.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tarnwick/rig/bone_names.h"
#include "tarnwick/scene/matrix.h"

namespace tarnwick {
namespace {

bool starts_with_any(std::string_view name, std::initializer_list<std::string_view> words) {
    for (std::string_view w : words)
        if (name.size() >= w.size() && name.substr(0, w.size()) == w) return true;
    return false;
}

float distance(const Vec3& a, const Vec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

bool is_limb_bone_name(std::string_view name) { return starts_with_any(name, {"upperarm", "lowerarm", "thigh", "calf"}); }

// The underscore lets "hand_l" match but not "handle"; the finger words match any ending.
bool is_hand_bone_name(std::string_view name) {
    return starts_with_any(name, {"hand_", "thumb", "index", "middle", "ring", "pinky"});
}

RegionErrors weight_region_errors(const Scene& reference, const Scene& other) {
    const size_t n = reference.bones.size();
    std::vector<std::string> names(n);
    std::vector<Vec3> joints(n);
    std::vector<Vec3> shoulders, hips;
    for (size_t i = 0; i < n; ++i) {
        names[i] = canonical_bone_name(reference.bones[i].name);
        // Undoing the inverse bind matrix gives the joint's place in the bind pose.
        joints[i] = mat4_inverse(reference.bones[i].inverse_bind).translation();
    }
    // In bone order, so the first shoulder point is the first such bone.
    for (size_t i = 0; i < n; ++i) {
        if (names[i] == "upperarm_l" || names[i] == "upperarm_r") shoulders.push_back(joints[i]);
        if (names[i] == "thigh_l" || names[i] == "thigh_r") hips.push_back(joints[i]);
    }
    // A tenth of the height: a model 1.8 tall gets 0.18. The floor keeps the radius above zero for
    // a flat one.
    const float radius = std::max(reference.bounds.max_y - reference.bounds.min_y, 0.000001f) * 0.1f;

    RegionErrors e;
    std::vector<float> first(n), second(n);
    const size_t count = std::min(reference.positions.size(), std::min(reference.skin.size(), other.skin.size()));
    const Vec3* positions = reference.positions.data();
    for (size_t v = 0; v < count; ++v) {
        std::fill(first.begin(), first.end(), 0.0f);
        std::fill(second.begin(), second.end(), 0.0f);
        const SkinInfluence& a = reference.skin[v];
        const SkinInfluence& b = other.skin[v];
        for (int k = 0; k < 4; ++k) {
            // Adding sums a bone named in several slots; indices outside the reference's bones are
            // left out.
            if (a.bones[k] < n) first[a.bones[k]] += a.weights[k];
            if (b.bones[k] < n) second[b.bones[k]] += b.weights[k];
        }
        double d = 0;
        size_t dominant = 0;
        for (size_t i = 0; i < n; ++i) {
            d += std::fabs(double(first[i]) - double(second[i]));
            // A tie keeps the lower index, and a vertex without weights falls to bone 0.
            if (first[i] > first[dominant]) dominant = i;
        }
        e.all += d;
        ++e.all_count;
        if (n == 0) continue;
        if (is_hand_bone_name(names[dominant])) {
            e.hands += d;
            ++e.hands_count;
            // Hand vertices count in the total but in no other region.
            continue;
        }
        const Vec3& p = positions[v];
        for (const Vec3& s : shoulders) {
            if (!(distance(p, s) < radius)) continue;
            if (p.y >= s.y) {
                e.shoulder += d;
                ++e.shoulder_count;
            } else {
                e.armpit += d;
                ++e.armpit_count;
            }
            // A vertex near both shoulders counts once, for the first in bone order.
            break;
        }
        for (const Vec3& h : hips) {
            if (!(distance(p, h) < radius)) continue;
            e.groin += d;
            ++e.groin_count;
            break;
        }
    }
    // An empty region yields 0, not NaN, so check its count before reading 0 as a perfect match.
    auto mean = [](double sum, uint64_t c) { return c == 0 ? 0.0 : sum / double(c); };
    e.all = mean(e.all, e.all_count);
    e.shoulder = mean(e.shoulder, e.shoulder_count);
    e.armpit = mean(e.armpit, e.armpit_count);
    e.groin = mean(e.groin, e.groin_count);
    e.hands = mean(e.hands, e.hands_count);
    return e;
}

}  // namespace tarnwick
