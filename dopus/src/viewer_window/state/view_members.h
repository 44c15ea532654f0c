// The members of a setup that stay the window's when a setup comes from
// elsewhere (the panel, a history step, a saved setup): the view, the shown
// file and playback. UI thread only.
#pragma once

#include "tarnwick/scene_state/scene_state.h"

namespace tarnwick::dopus {

class DisplayPanel;

// The view, the shown file and playback of `now` written into `setup`: the
// members a setup taken from elsewhere leaves as they stand.
void keep_view_members(SceneState& setup, const SceneState& now);

// The camera's pose of `from` (free or orbit, its angles, zoom, pivot, eye,
// yaw and pitch) written into `to`.
void copy_camera_pose(SceneState& to, const SceneState& from);

// The panel's settings taken into the window's setup `setup` (the view,
// the shown file and playback kept).
void adopt_panel_setup(const DisplayPanel& panel, SceneState& setup);

}  // namespace tarnwick::dopus
