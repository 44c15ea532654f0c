// The light card's values of a placed light, and back. The card shows a
// light relative to the scene it stands in, so one slider serves a ring
// and a warehouse: intensity over the squared distance from the light to
// the scene's centre (a sun's intensity is absolute), size (the source
// radius, or half an area light's side) over the scene's radius.
#pragma once

#include <cstdint>

#include "tarnwick/base/vec.h"
#include "tarnwick/composition/lights/placed_light.h"
#include "viewer_window/state/placed_light_edit.h"

namespace tarnwick::dopus {

struct ViewerState;

// The card's values of `spec` for a light `distance` from the scene's
// centre in a scene of radius `radius` (both at least 0.0001).
PlacedLightEdit spec_to_light_edit(const PlacedLightSpec& spec, float distance, float radius);

// The light the card's `edit` makes of `before`: the card's kind (above 3
// an area light); switching to an area light makes a size below 0.2 into
// 0.4, switching to any other kind a size of 0.2 or more into 0.04; the old
// direction and range kept; the pattern only for a spot. A value the card
// shows unchanged keeps the light's own, so an edit of the colour alone
// does not move the intensity or the size by a rounding.
PlacedLightSpec spec_from_light_edit(const PlacedLightSpec& before, const PlacedLightEdit& edit, float distance,
                                     float radius);

// The card's values of placed-light object `index` (its distance and the
// scene's radius from the shown model); the card's defaults (a white point
// light, intensity 1, cone 0.5, size 0.04, shadows on) for an object that
// is no placed light.
PlacedLightEdit light_edit_for_object(const ViewerState& state, int32_t index);

// The card's values of `spec` for a light standing at `point` (a light
// about to be placed there): the distance is the point's from the scene's
// centre, the radius the scene's.
PlacedLightEdit light_edit_at_point(const ViewerState& state, const PlacedLightSpec& spec, const Vec3& point);

}  // namespace tarnwick::dopus
