#include "tarnwick/scene/emission.h"

namespace tarnwick {

float luminance(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

float emitted_luminance(const Material& m) {
    // Written so that a not-a-number strength fails the test and reads as 0.
    const float strength = m.emissive_strength > 0 ? m.emissive_strength : 0.0f;
    return luminance(m.emissive_r, m.emissive_g, m.emissive_b) * strength;
}

bool material_glows(const Material& m, size_t texture_count) {
    const bool map_ok = m.emissive_texture < 0 || static_cast<size_t>(m.emissive_texture) < texture_count;
    return map_ok && emitted_luminance(m) >= glow_threshold;
}

}  // namespace tarnwick
