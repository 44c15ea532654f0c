// Edits that wait for a composition, and the light card's edits of a placed
// light: an edit made while a composition is in flight is applied once that
// composition is adopted, and is dropped with it when the shown scene is
// replaced first. Also the six per-scene light settings, which a settings
// list can be stripped of.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tarnwick/composition/lights/placed_light.h"
#include "viewer_window/state/placed_light_edit.h"

namespace tarnwick::dopus {

struct ViewerState;

// Applies the edit to placed-light object `index` (spec_from_light_edit
// with the light's distance and the scene's radius) and composes the scene
// again; false when the object is not a placed light or the composition was
// refused.
bool edit_placed_light(ViewerState& state, HWND window, int32_t index, const PlacedLightEdit& edit);
// Placed-light object `index` takes `spec` and the scene is composed again,
// its changed values keyed (key_light_changes); false (the object as it
// was) when it is no placed light or the scene cannot be composed.
bool set_object_light(ViewerState& state, HWND window, int32_t index, const PlacedLightSpec& spec);

// The card's edit of placed-light object `index`: applied now, or queued
// for the composition in flight. False when `index` is not a placed light.
bool apply_placed_light_edit(ViewerState& state, HWND window, int32_t index, const PlacedLightEdit& edit);

}  // namespace tarnwick::dopus
