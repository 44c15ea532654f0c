// How many things of the window's scene could be animated, the count the
// panel's controls that need more than one such thing are enabled by.
#pragma once

#include <cstddef>

namespace tarnwick::dopus {

struct ViewerState;

// Scene cameras of the window's animation whose camera curves hold a key.
size_t keyed_camera_count(const ViewerState& state);

// The greater of the placed whole objects (not pieces of a file, not
// groups, nothing hidden on their parent walk) and 1 for a shown model with
// geometry (0 without); plus keyed_camera_count.
size_t animatable_count(const ViewerState& state);

}  // namespace tarnwick::dopus
