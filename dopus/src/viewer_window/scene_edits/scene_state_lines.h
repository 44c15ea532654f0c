// Scene key lines ("scene.exposure 1.5", "look.outline on", ...) applied to
// the window after an edit batch or a script line set them.
#pragma once

#include <windows.h>

#include "tarnwick/scene_state/scene_lines.h"
#include "tarnwick/scene_state/scene_state.h"

namespace tarnwick::dopus {

struct ViewerState;
struct ViewerSettings;
class DisplayPanel;

// Reads `lines` on top of the window's scene state in one pass and hands
// the result to the display panel, so that its cards show what the lines
// set; then takes the panel's settings into the window as after a press
// (the material variant, the mannequin colours, ...) and applies a named
// setup the panel has chosen; the lines that name the view camera, playback
// or the first object's placement then move them (apply_view_lines,
// state/window_hooks.h). Nothing for no lines.
// The capture, record, turntable and sprite keys (spin., record.,
// capture., sprite.) take what the captures, recordings, sheets and the
// turning pane use: a line of them sets the viewer settings and the capture
// cards (the turntable's speed with spin.rate; the control verbs switch the
// turntable itself by it).
void apply_scene_state_lines(ViewerState& state, HWND window, const SceneLines& lines);

// The capture, record, turntable and sprite keys of the window's scene
// state `setup` handed to what reads them: `settings` (a key left unset
// keeps its setting, the turntable's speed without a positive spin.rate)
// and the capture cards of `panel`. The caller keeps the settings' change
// as a card's change is (note_settings_change, after this).
void hand_out_capture_keys(const SceneState& setup, ViewerSettings& settings, DisplayPanel& panel);
// Whether two scene states hold the same capture, record, turntable and
// sprite keys.
bool same_capture_keys(const SceneState& a, const SceneState& b);

// The window's scene state as the control lines read it: its capture,
// record, turntable and sprite keys as the outputs use them
// (capture_keys_into, open/settings_destinations.h) and, in a model pane,
// the camera's pose as the pane shows it (window_view_state,
// open/open_scene.h).
SceneState shown_setup(const ViewerState& state);

}  // namespace tarnwick::dopus
