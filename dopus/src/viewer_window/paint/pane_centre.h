// Where the pane looks: the direction of the orbit camera's ray through the
// middle of a pane of a given size.
#pragma once

#include <cstdint>

#include "tarnwick/base/vec.h"

namespace tarnwick::dopus {

struct ViewerState;

// The unit direction of the orbit camera's view ray (orbit_camera_for)
// through the point at half the width and half the height of a pane of
// width x height. The camera's forward direction for an empty pane.
Vec3 pane_centre_direction(const ViewerState& state, uint32_t width, uint32_t height);

}  // namespace tarnwick::dopus
