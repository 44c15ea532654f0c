// The light of a burning volume: a volume whose density grid carries a heat
// grid of the same size lights the scene with one point light, derived like
// the glowing-part lights (source 2) and replaced with them.
#pragma once

#include "tarnwick/base/vec.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick {

// Linear sRGB of a blackbody at `kelvin` (any temperature above 0; Planck's
// law over 380-780 nm against the CIE 1931 observer), scaled to a luminance
// (0.2126 r + 0.7152 g + 0.0722 b) of 1. Negative channels are clamped to 0
// before the scaling.
Vec3 blackbody_colour(float kelvin);

// When the scene's volume has a density and a heat value for every voxel
// and some voxel emits (emission = density x heat^4, both clamped to 0..1
// for heat and to 0 from below for density), fills `light` and returns
// true: name "Fire", a point light of source 2 without a node, at the
// emission-weighted centre of the voxels in scene space, of the blackbody
// colour of 700 + 1900 x the emission-weighted mean heat kelvin; its extent
// is the scene box of the voxels that emit at least 1% of the strongest one
// (half edges along the axes, radius that of a sphere of the box's
// surface), its intensity the emission summed over voxel volumes in scene
// units. Otherwise returns false and leaves `light` alone.
bool derive_fire_light(const Scene& scene, SceneLight& light);

}  // namespace tarnwick
