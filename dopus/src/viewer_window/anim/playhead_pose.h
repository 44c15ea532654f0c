// The shown clip's pose at the playhead, worked out off the window's thread:
// as the playhead moves to another frame of the selected clip a detached job
// poses the model's skeleton at that frame (its bones' poses and their world
// matrices) and hands them back with VWM_PLAYHEAD_POSE; the landed pose is
// what the pane's joints stand in until the playhead leaves that frame. UI
// thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "viewer_window/state/anim_state.h"

namespace tarnwick::dopus {

struct ViewerState;

// What the pane shows of the selected clip at the playhead: what a pose
// there is of and the frame (the animation time clamped to the clip's
// frames); nothing without an animated clip shown.
struct PlayheadAt {
    PlayheadPoseSource source;
    int32_t frame = -1;
};
std::optional<PlayheadAt> playhead_at(const ViewerState& state);

// The frame `at` names: when it is neither the frame held nor the one
// asked for, a job posing the skeleton of `scene` at it is started for
// `window` under a new request number and the frame is remembered as asked
// for; when no job can be started, none is (-1). A model or clip other
// than the held pose's drops that pose first. Nothing without an animated
// clip shown, bones or a window.
void request_pose_at_playhead(const Scene& scene, HWND window, const std::optional<PlayheadAt>& at,
                              PlayheadPose& pose);

// VWM_PLAYHEAD_POSE: the answer to the newest request becomes the held pose
// and its frame the one shown, and the pane is repainted; an answer to an
// older request, or one for a model or clip other than `at`'s (or with no
// animated clip shown), is dropped.
void playhead_pose_landed(const std::optional<PlayheadAt>& at, PlayheadPose& pose, HWND window,
                          std::unique_ptr<PlayheadPoseFrame> frame);

// The held pose when it is the shown clip's at the current frame; null
// otherwise (no clip shown, its job still running, another model or clip).
const PlayheadPose* held_playhead_pose(const ViewerState& state);

}  // namespace tarnwick::dopus
