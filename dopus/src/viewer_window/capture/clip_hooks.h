// What a clip recording or a sprite sheet asks of the window's clip
// playback: the clip the pane shows, its frames, and whether the model
// moves. These answer from the shown scene's clips and the window's chosen
// clip until the playback's own queries take their place.
#pragma once

#include <cstdint>

namespace tarnwick::dopus {

struct ViewerState;

// The clip the pane plays: the chosen clip when it is one of the scene's and
// has frames, else the scene's first clip with frames; -1 when none.
int32_t selected_clip(const ViewerState& state);
// The frames of the selected clip (0 without one).
uint32_t selected_clip_frames(const ViewerState& state);
// The selected clip's length in seconds (0 without one).
double selected_clip_seconds(const ViewerState& state);
// True when the selected clip's last pose comes back close to its first.
bool selected_clip_loops(const ViewerState& state);
// True when the shown model has a clip with frames to play.
bool has_motion(const ViewerState& state);
// True when a capture should pose the model by the selected clip.
bool animated_for_capture(const ViewerState& state);

}  // namespace tarnwick::dopus
