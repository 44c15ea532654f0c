#include "viewer_window/state/small_predicates.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tarnwick/wire/hash.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

bool mesh_has_geometry(const Scene& scene) {
    return scene.indices.size() >= 3 || scene.splats.positions.size() * sizeof(Vec3) > 3;
}

uint64_t node_matrix_hash(const Scene& scene) {
    uint64_t h = 0x14650FB0739D0383ull;
    for (const SceneNode& node : scene.nodes)
        for (const float f : node.pending_transform.m) {
            uint32_t word = 0;
            std::memcpy(&word, &f, sizeof word);
            h = (h ^ word) * 0x100000001B3ull;
        }
    return h;
}

uint64_t skeleton_key_of(const std::vector<Bone>& bones, bool z_up) {
    const uint64_t count = bones.size();
    uint64_t h = wire::fnv1a64(wire::FNV_OFFSET_BASIS, &count, sizeof count);
    h = wire::fnv1a64(h, &z_up, 1);
    for (const Bone& b : bones) {
        // The name's length goes first, so that names and parents cannot run together.
        const uint64_t length = b.name.size();
        h = wire::fnv1a64(h, &length, sizeof length);
        h = wire::fnv1a64(h, b.name.data(), b.name.size());
        h = wire::fnv1a64(h, &b.parent, sizeof b.parent);
    }
    return h != 0 ? h : 1;
}

bool is_rig_only(const ViewerState& s) {
    return s.content_kind == ContentKind::model && s.scene.positions.empty() && !s.scene.bones.empty();
}

bool luminance_counts(float r, float g, float b, float strength) {
    const double s = std::isfinite(strength) ? std::max(double(strength), 0.0) : 0.0;
    const double luminance = (0.2126 * double(r) + 0.7152 * double(g) + 0.0722 * double(b)) * s;
    // The threshold as the float it is stored in: a light of white at 0.02
    // holds 0.0199999995 and counts.
    return std::isfinite(luminance) && luminance >= double(0.02f);
}

bool light_is_lit(const SceneLight& light) {
    return luminance_counts(light.color.x, light.color.y, light.color.z, light.intensity);
}

bool pose_equals_bind(std::span<const BonePose> pose, std::span<const Bone> bones) {
    if (pose.size() != bones.size()) return false;
    for (size_t i = 0; i < pose.size(); ++i) {
        const float* a = &pose[i].translation.x;
        const float* b = &bones[i].rest.translation.x;
        // Ten floats: translation, rotation, scale.
        for (size_t k = 0; k < 10; ++k)
            if (!(a[k] == b[k])) return false;
    }
    return true;
}

}  // namespace tarnwick::dopus
