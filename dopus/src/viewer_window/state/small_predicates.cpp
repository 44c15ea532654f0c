#include "viewer_window/state/small_predicates.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "viewer_window/state/viewer_state.h"
// After the window's headers: the host's names live in a namespace `ui` of
// their own, which would hide the toolkit's from those headers.
#include "tarnwick/viewer/host.h"
#include "tarnwick/viewer/host_registry.h"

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

bool composition_in_flight(const ViewerState& s) { return s.compose_ticket != s.adopted_ticket; }

bool is_rig_only(const ViewerState& s) {
    return s.content_kind == ContentKind::model && s.scene.positions.empty() && !s.scene.bones.empty();
}

bool scene_editing_available(const ViewerState& s) {
    if (s.content_kind != ContentKind::model || !mesh_has_geometry(s.scene)) return false;
    if (s.objects.size() >= 2) return true;
    ui::Host* host = ui::current_host();
    return host && host->allows_composing();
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
