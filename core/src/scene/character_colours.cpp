/*
 * Finds the two materials of a scene that carry marker colours, and repaints such a pair. The
 * markers are the last entry of the preset table, which colour_preset_of also searches to name a
 * set of six colours. Look up the pair before repainting and keep its indices, since other colours
 * make the markers unrecognisable.
 */
#include "tarnwick/scene/character_colours.h"

#include <cmath>

namespace tarnwick {
namespace {

bool near_marker(const Material& m, const float (&marker)[3]) {
    return std::fabs(m.base_color_r - marker[0]) <= colour_marker_tolerance &&
           std::fabs(m.base_color_g - marker[1]) <= colour_marker_tolerance &&
           std::fabs(m.base_color_b - marker[2]) <= colour_marker_tolerance;
}

}  // namespace

const std::array<ColourPreset, 4>& colour_presets() {
    // Order matters: find_marker_materials reads entry 3 as the markers.
    static const std::array<ColourPreset, 4> presets = {{
        {L"clay", {0.42f, 0.42f, 0.42f}, {0.21f, 0.21f, 0.21f}},
        {L"bone", {0.62f, 0.58f, 0.5f}, {0.3f, 0.28f, 0.24f}},
        {L"slate", {0.15f, 0.17f, 0.21f}, {0.52f, 0.56f, 0.6f}},
        {L"authored", {0.800726473f, 0.402989298f, 0.0429253988f}, {0.400379688f, 0.131595999f, 0.707190514f}},
    }};
    return presets;
}

MarkerMaterials find_marker_materials(const Scene& scene) {
    const ColourPreset& markers = colour_presets()[3];
    MarkerMaterials found;
    for (size_t i = 0; i < scene.materials.size(); ++i) {
        const Material& m = scene.materials[i];
        if (found.first < 0 && near_marker(m, markers.first)) {
            found.first = int32_t(i);
        } else if (found.second < 0 && int32_t(i) != found.first && near_marker(m, markers.second)) {
            found.second = int32_t(i);
        }
    }
    return found;
}

// Compares exactly, so a slightly edited colour yields -1.
int32_t colour_preset_of(const float (&colours)[6]) {
    const std::array<ColourPreset, 4>& presets = colour_presets();
    for (size_t p = 0; p < presets.size(); ++p) {
        bool equal = true;
        for (int c = 0; c < 3; ++c)
            equal = equal && colours[c] == presets[p].first[c] && colours[3 + c] == presets[p].second[c];
        if (equal) return int32_t(p);
    }
    return -1;
}

bool set_material_pair_colours(Scene& scene, const int32_t (&pair)[2], const float (&colours)[6]) {
    // Both indices are checked before anything is written, so a failure changes nothing.
    for (int32_t i : pair)
        if (i < 0 || size_t(i) >= scene.materials.size()) return false;
    Material& a = scene.materials[size_t(pair[0])];
    Material& b = scene.materials[size_t(pair[1])];
    a.base_color_r = colours[0];
    a.base_color_g = colours[1];
    a.base_color_b = colours[2];
    b.base_color_r = colours[3];
    b.base_color_g = colours[4];
    b.base_color_b = colours[5];
    // Bumped on every success, even if the colours were already equal.
    ++scene.revision;
    return true;
}

}  // namespace tarnwick
