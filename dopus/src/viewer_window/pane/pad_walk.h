// Exploring a model with a game controller and the walking keys: the
// controller's buttons enter and leave walk mode, jump and step through the
// places of the places card; in walk mode the
// sticks and the keys move the walker and turn the view on every frame
// tick. The controller counts only while the viewer's top-level window is
// the foreground window.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tarnwick/scene/camera.h"
#include "tarnwick/viewer/walk_ground.h"
#include "viewer_window/state/pad_walk_state.h"

namespace tarnwick::dopus {

struct FrameLoop;
struct PaneFrameState;
struct ViewCameras;
struct ViewerState;

// A walk controller exists and a model is shown.
bool walk_available(const ViewerState& s);
// The controller as the walk controller last read it while the window's
// root is the foreground window; all zero otherwise.
PadState read_walk_pad(const WalkGround* ground, HWND window);
// The controller's buttons changed (the poller's notice): D-pad right and
// left step the viewpoints; in walk mode Y leaves it (and nothing else), A
// jumps; outside it A enters walk mode. A press made while the window was
// in the background never fires later.
void pad_buttons_changed(ViewerState& s, HWND window);
// Walk mode on (it needs the walk ground; it forces the free camera) or
// off; `focus` gives the window the keyboard focus.
void set_walk_mode(ViewerState& s, HWND window, bool on, bool focus);
// A jump of the walker on `ground` (the window's walk ground, or none); the
// frames go on (`loop` is the window's frame loop).
void walk_jump(const WalkGround* ground, FrameLoop& loop, PaneFrameState& frame, HWND window);
// One walk tick of `seconds`: the right stick turns the view (2.6 radians a
// second at full deflection), the left stick and the keys move the walker
// (their sum kept within -1..1). True when the view moved.
// The window's walk ground, walk state and view cameras are what it uses.
bool walk_step(const WalkGround* ground, PadWalkState& walk, ViewCameras& cameras, HWND window, float seconds);
// Goes to the capture place `delta` (+1 or -1) from the one last gone to,
// wrapping; from none, the first for +1 and the last for -1.
void step_viewpoint(ViewerState& s, HWND window, int32_t delta);
// Goes to capture place `index`: the free camera takes the place's pose at
// once (a running glide is stopped), the panel's lens its field of view,
// the walker is placed anew (walk mode for a place kept while walking), and
// the frame loop starts. False for an index out of range.
bool go_to_capture_place(ViewerState& s, HWND window, int32_t index);
// The index step_viewpoint goes to among `count` viewpoints (-1 for none).
int32_t stepped_viewpoint(int32_t count, int32_t current, int32_t delta);

// A model adopted from `path`: a splat capture gets a walk ground and the
// controller poller (posting VWM_WALK_UPDATE), anything else none; walk
// mode ends.
void start_walk_controller(PadWalkState& walk, std::unique_ptr<WalkGround>& ground, HWND window,
                           const std::wstring& path);

}  // namespace tarnwick::dopus
