// What a clip recording or a sprite sheet asks of the window's clip
// playback: the clip the pane shows, its length, and whether the model
// moves. The selected clip and its frames are the playback's own
// (anim/clip_time.h).
#pragma once

#include <cstdint>

namespace tarnwick::dopus {

struct ViewerState;

// The clip the pane plays: the selected clip when the pane shows a model and
// that clip has frames; -1 otherwise.
int32_t selected_clip(const ViewerState& state);
// The selected clip's length in seconds (0 without one).
double selected_clip_seconds(const ViewerState& state);
// True when the selected clip's last pose comes back close to its first.
bool selected_clip_loops(const ViewerState& state);
// True when the shown model has a selected clip with frames to play, or
// keys on the timeline that move something.
bool has_motion(const ViewerState& state);
// True when a capture should pose the model by the selected clip.
bool animated_for_capture(const ViewerState& state);

}  // namespace tarnwick::dopus
