// Posing the composed model at the playhead for the folders below the scene
// edits that change keys (the timeline's track and curve views): every
// object's transform into its part, then the timeline's keys, the move card
// following. The scene edits install it as they load (pose_scene_at_playhead,
// scene_edits/pick_pose.h); none before. UI thread only.
#pragma once

#include <windows.h>

namespace tarnwick::dopus {

struct ViewerState;

// Poses the scene; true when a placement changed.
using ScenePoseAction = bool (*)(ViewerState& state, HWND window);
// Installs the action (null takes it off again).
void set_scene_pose_action(ScenePoseAction action);
// Runs the installed action; false (nothing posed) when none is installed.
bool pose_scene_by_action(ViewerState& state, HWND window);

}  // namespace tarnwick::dopus
