#include "panels/display/mannequin_materials.h"

#include <cmath>

#include "panels/display/card_controls.h"

namespace tarnwick::dopus {
namespace {

bool near_colour(const Material& m, const float c[3]) {
    constexpr float tolerance = 0.001953125f;  // 2^-9
    return std::fabs(m.base_color_r - c[0]) <= tolerance && std::fabs(m.base_color_g - c[1]) <= tolerance &&
           std::fabs(m.base_color_b - c[2]) <= tolerance;
}

}  // namespace

std::pair<int32_t, int32_t> find_mannequin_materials(std::span<const Material> materials) {
    const MannequinPreset& authored = kMannequinPresets[3];
    int32_t body = -1, joints = -1;
    for (size_t i = 0; i < materials.size() && body < 0; ++i)
        if (near_colour(materials[i], authored.body)) body = int32_t(i);
    for (size_t i = 0; i < materials.size() && joints < 0; ++i)
        if (int32_t(i) != body && near_colour(materials[i], authored.joints)) joints = int32_t(i);
    return {joints, body};
}

}  // namespace tarnwick::dopus
