// The scene camera the pane is shown through, edited in the view: while its
// row is the chosen row, a middle-button drag pans it (eye and aim move
// together across the view) and a left drag that would orbit the view
// orbits it about its aim. Every move starts again from the camera and the
// pane camera as they were at the press. A moved camera is keyed at the
// playhead when it is animated or Auto key is on, else the camera itself
// moves; the pointer's handling saves the animation at the release. Also
// removing a camera slot with everything that refers to it.
// UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/panels/display/scene_list.h"
#include "tarnwick/scene/camera.h"
#include "viewer_window/state/handles_state.h"

namespace tarnwick::dopus {

struct CameraCardState;
struct PaneFrameState;
struct PointerState;
struct ViewerState;

inline constexpr int32_t kSceneCameraRowFirst = kCameraRowBase;  // the row of camera 0; eight rows
inline constexpr float kCameraOrbitPerPixel = 0.0075f;       // radians
inline constexpr float kCameraPitchLimit = 1.5697963f;       // 0.001 short of the pole

// The shown camera when the chosen row is its row, -1 otherwise.
int32_t camera_under_edit(const ViewerState& s);

// The camera `start` after a drag of (dx, dy) pixels on a pane `height`
// pixels tall whose camera at the press was `pane`: `orbit` turns it about
// its aim (the aim stays), else it pans (eye and aim move by the same
// offset: a parallel pane camera by its half height, else by the lens's
// height at the aim's distance).
AnimCamera scene_camera_after_drag(const SceneCameraDrag& press, bool orbit, float dx, float dy, uint32_t height);

// Stores a moved camera (eye, aim, lens): keyed at `time` (the playhead)
// when the camera has keys or Auto key is on (`auto_key`, the display
// panel's), else written into the camera. `animation` is the window's
// animation document.
void place_camera(AnimAsset& animation, bool auto_key, double time, int32_t camera, const AnimCamera& moved);

// A press that starts a drag of the camera under edit: the camera at the
// playhead, the pane's camera and the press point, and whether it orbits.
struct SceneCameraPress {
    SceneCameraDrag drag;
    bool orbit = false;
};
// The press at (x, y) on the pane of `window`; none when no camera is under
// edit or the pane has no size.
std::optional<SceneCameraPress> scene_camera_press(const ViewerState& s, HWND window, bool orbit, int32_t x,
                                                  int32_t y);
// The press begins the drag: `drag` remembers it, the drag mode is set (19
// pan, 20 orbit) and the pointer is captured. False for no press. The
// records are the window's (s.handles.camera_drag, s.pane_drag, s.pointer,
// s.pane_frame).
bool begin_scene_camera_drag(const std::optional<SceneCameraPress>& press, SceneCameraDrag& drag, int32_t& pane_drag,
                             PointerState& pointer, PaneFrameState& frame, HWND window);
// A move of that drag: the camera is placed and the view follows it.
void drag_scene_camera(ViewerState& s, HWND window, int32_t x, int32_t y);
// The release: the drag ends; true when a camera was dragged (the caller
// saves the animation then).
bool end_scene_camera_drag(SceneCameraDrag& drag);

// Keys the shown camera (the camera shown through, else the chosen camera,
// else the cut's camera at the playhead) at the playhead with the view's
// eye, aim and lens, and the pane goes on showing scene cameras. False when
// there is no camera, its slot cannot be keyed, or the view already equals
// the camera there (eyes and aims within 0.01, lenses within 1e-4 mm).
// camera_key_at_playhead is that key, none where nothing is keyed for the
// camera or the view; key_camera_at_playhead puts it into `animation` and
// `card` (the window's animation document and cameras card) records the
// looking through.
struct CameraKey {
    int32_t camera = -1;
    float time = 0;
    AnimCamera pose;
};
std::optional<CameraKey> camera_key_at_playhead(const ViewerState& s, HWND window);
bool key_camera_at_playhead(AnimAsset& animation, CameraCardState& card, const std::optional<CameraKey>& key);

// Removes camera `n` (ignored outside the list): the chosen row, the chosen
// camera, the camera looked through (its pending zoom reset when it was n),
// the cameras card's selection and the timeline's camera channels follow;
// the pane stops showing scene cameras when none is left.
void remove_camera_track(ViewerState& s, int32_t n);

}  // namespace tarnwick::dopus
