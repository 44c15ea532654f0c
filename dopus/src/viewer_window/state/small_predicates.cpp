#include "viewer_window/state/small_predicates.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::dopus {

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
