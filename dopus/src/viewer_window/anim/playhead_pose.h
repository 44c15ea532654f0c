// The shown clip's pose at the playhead, worked out off the window's thread:
// as the playhead moves to another frame of the selected clip a detached job
// poses the model's skeleton at that frame (its bones' poses and their world
// matrices) and hands them back with VWM_PLAYHEAD_POSE; the landed pose is
// what the pane's joints stand in until the playhead leaves that frame. UI
// thread only.
#pragma once

#include <windows.h>

#include <memory>

#include "viewer_window/state/anim_state.h"

namespace tarnwick::dopus {

struct ViewerState;

// The frame of the selected clip at the animation time (clamped to the
// clip's frames): when it is neither the frame held nor the one asked for,
// a job is started for it under a new request number and the frame is
// remembered as asked for; when no job can be started, none is (-1). A
// model or clip other than the held pose's drops that pose first. Nothing
// without an animated clip shown or a window.
void request_pose_at_playhead(const ViewerState& state, PlayheadPose& pose);

// VWM_PLAYHEAD_POSE: the answer to the newest request becomes the held pose
// and its frame the one shown, and the pane is repainted; an answer to an
// older request, or one for a model or clip shown no more, is dropped.
void playhead_pose_landed(const ViewerState& state, PlayheadPose& pose, HWND window,
                          std::unique_ptr<PlayheadPoseFrame> frame);

// The held pose when it is the shown clip's at the current frame; null
// otherwise (no clip shown, its job still running, another model or clip).
const PlayheadPose* held_playhead_pose(const ViewerState& state);

}  // namespace tarnwick::dopus
