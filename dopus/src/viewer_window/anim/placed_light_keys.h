// A placed light's changed values keyed at the playhead, so that the light
// animates as it was edited: one channel per value in the "Settings" layer,
// the ones apply_driven_values plays back (kDrivenSceneLightBase + 16 x the
// object's id + the channel). UI thread only.
#pragma once

#include <cstdint>

#include "tarnwick/composition/lights/placed_light.h"

namespace tarnwick::dopus {

struct ViewerState;

// Keys each of the light's channels (0 intensity, 1 red, 2 green, 3 blue,
// 4 outer cone, 5 range, 6 size: an area light's width, else its radius)
// whose value moved by more than 0.00001 from `before` to `after`, as a
// bezier key at the playhead. A channel is made only while the timeline
// card is open; otherwise only channels that exist are keyed. Nothing while
// the animated values or the drivers are being applied (they are what
// changed the light), or for an id outside 1 .. 0x7FDFFFF. When a key was
// set the animation is saved and the track rows follow. True when a key
// was set.
bool key_light_changes(ViewerState& state, int32_t object_id, const PlacedLightSpec& before,
                       const PlacedLightSpec& after);

}  // namespace tarnwick::dopus
