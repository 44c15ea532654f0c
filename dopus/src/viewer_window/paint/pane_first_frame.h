// The pane's first frame of new content: when it is asked, and with how
// many samples.
#pragma once

#include <cstdint>

namespace tarnwick::dopus {

struct ViewerState;

// The samples of a first frame: the decode job's frame of an opened model,
// and the pane's first still of a scene it has no frame of yet. The pane's
// full still follows, and the helper goes on from these samples.
inline constexpr int32_t kFirstFrameSamples = 1;

// True while the pane has no frame yet and a scene (a scene file, or a
// model's remembered arrangement) is being read or composed over the model
// opened first: the composed scene is the pane's picture, and a frame of
// that model alone would hold the render helper up before it. The pane is
// asked again once the scene is adopted or its read or merge fails, each of
// which repaints the window.
bool first_frame_waits_for_scene(const ViewerState& state);

// The samples of the pane's still, or of its moving frame, of its scene:
// `full`, or kFirstFrameSamples while no frame of this scene has landed (a
// scene just composed or switched in, a character's body a playing clip
// was just put on, is shown as soon as an opened model would be).
uint32_t still_samples(const ViewerState& state, uint32_t full);

// The interaction bits of the pane's frame of its scene: `bits`, or none
// but the settle preview's for a playing clip's first frame of a scene (the
// view itself not moving), which is drawn as an opened model's first frame
// is. The helper has no history of that scene to keep, and a frame told it
// plays would first be drawn once more to make the reflections' capture.
uint32_t first_frame_interaction(const ViewerState& state, uint32_t bits);

}  // namespace tarnwick::dopus
