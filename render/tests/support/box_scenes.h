// Small scenes of boxes for the render tests.
#pragma once

#include <cstdint>

#include "tarnwick/scene/scene.h"

namespace tw_render_test {

// An axis-aligned box of one material into the scene, as a node of its own
// (counter-clockwise seen from outside, texture coordinates 0 to 1 on each
// face).
void add_box(tarnwick::Scene& scene, tarnwick::Vec3 lo, tarnwick::Vec3 hi, uint32_t material);
// The scene's bounds from its positions, its normals marked present and
// its revision set to 1.
void finish_scene(tarnwick::Scene& scene);

}  // namespace tw_render_test
