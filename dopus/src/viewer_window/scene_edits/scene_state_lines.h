// Scene key lines ("scene.exposure 1.5", "look.outline on", ...) applied to
// the window after an edit batch or a script line set them.
#pragma once

#include <windows.h>

#include "tarnwick/scene_state/scene_lines.h"

namespace tarnwick::dopus {

struct ViewerState;

// Reads `lines` on top of the window's scene state in one pass and hands
// the result to the display panel, so that its cards show what the lines
// set; then takes the panel's settings into the window as after a press
// (the material variant, the mannequin colours, ...) and applies a named
// setup the panel has chosen; the lines that name the view camera, playback
// or the first object's placement then move them (apply_view_lines,
// state/window_hooks.h). Nothing for no lines.
void apply_scene_state_lines(ViewerState& state, HWND window, const SceneLines& lines);

}  // namespace tarnwick::dopus
