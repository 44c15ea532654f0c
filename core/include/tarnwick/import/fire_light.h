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
// and some voxel radiates (power = heat^4 x density x the volume's emission
// x 12 x the voxel's volume, heat clamped to 0..1), fills `light` and
// returns true: name "Fire", a point light of source 2 on the volume's node
// (-1 when that index is past the node list), at the power-weighted centre
// of the voxels in scene space, of the blackbody colour of 700 + 1900 x the
// power-weighted mean heat kelvin; its extent the box of the centres of the
// voxels at least 1% as strong as the strongest (half edges along the axes,
// radius that of a sphere of the box's surface), its intensity that of the
// box's surface at the mean heat, at most the power summed. Otherwise
// (no such voxel, a flat box, a voxel count past 64 bits) returns false and
// leaves `light` alone.
bool derive_fire_light(const Scene& scene, SceneLight& light);

}  // namespace tarnwick
