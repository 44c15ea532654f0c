// What a material gives off: the luminance of a linear colour, and the test
// that makes a material glowing (its triangles become lights, its emissive
// map is decoded for them).
#pragma once

#include <cstddef>

#include "tarnwick/scene/material.h"

namespace tarnwick {

// The least emitted luminance of a glowing material and of a glowing
// triangle.
inline constexpr float glow_threshold = 0.02f;

// 0.2126 r + 0.7152 g + 0.0722 b of a linear colour.
float luminance(float r, float g, float b);

// The material's emissive colour's luminance times its emissive strength,
// a negative or not-a-number strength taken as 0.
float emitted_luminance(const Material& m);

// Glowing: it emits at least glow_threshold, and its emissive map is none or
// one of the scene's `texture_count` slots (a map past them makes it dark).
bool material_glows(const Material& m, size_t texture_count);

}  // namespace tarnwick
