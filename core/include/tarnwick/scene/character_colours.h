// The built-in mannequin's colour presets: two of its materials carry the
// exact "authored" base colours as markers, and take the chosen pair.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "tarnwick/scene/scene.h"

namespace tarnwick {

struct ColourPreset {
    std::wstring_view name;
    float first[3];
    float second[3];
};

// "clay", "bone", "slate", "authored", in that order; the last is the marker
// pair.
const std::array<ColourPreset, 4>& colour_presets();

// A colour matches a marker when red, green and blue each differ by at most
// 1/512.
inline constexpr float colour_marker_tolerance = 1.0f / 512.0f;

struct MarkerMaterials {
    int32_t first = -1;
    int32_t second = -1;
};
// The first material matching the first marker, and the first later match
// of the second marker that is not already the first; -1 when absent.
MarkerMaterials find_marker_materials(const Scene& scene);

// Gives materials `pair[0]` and `pair[1]` the base colours `colours[0..2]`
// and `colours[3..5]` (alpha and everything else stay) and raises the
// scene's revision; false, nothing changed, when either index is not a
// material.
bool set_material_pair_colours(Scene& scene, const int32_t (&pair)[2], const float (&colours)[6]);

// The preset whose six colours equal these exactly (no NaN matches), or -1.
int32_t colour_preset_of(const float (&colours)[6]);

}  // namespace tarnwick
