// A grid of test lights over the shown model: the debug message that
// measures how the renderer copes with many lights places them.
#pragma once

#include <cstdint>

#include "tarnwick/scene/scene.h"

namespace tarnwick::dopus {

// Replaces the scenario lights made before (lights named exactly "Scenario
// light" of source 1; every other light stays) with `count` new ones over
// the footprint of `scene` (the shown model), one in the middle of each cell of a grid
// (columns from the footprint's shape), at the model's top and pointing
// down: point lights at even places, spots at odd ones, each a pale colour
// of its own. Their range is twice the larger cell side, or a quarter of
// the bounds' diagonal when `narrow` is set or the cells have no size.
// Returns the range; 0, with the old scenario lights gone and none made, for
// no lights or a model without bounds.
float place_scenario_lights(Scene& scene, uint32_t count, bool narrow);

}  // namespace tarnwick::dopus
