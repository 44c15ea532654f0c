// The model view's camera: the camera the pane renders (the orbit or the
// free camera, shown copy), the view-motion step that moves the shown
// cameras toward their targets, and the view glide, which moves the view
// smoothly to a new pose in free-camera terms around the scene bounds and
// ends in the free or the orbit camera.
//
// Other units frame the view through start_view_glide with where to go: a
// pose to reach, or an orbit target to reach (orbit_glide, ending in the
// orbit camera).
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "tarnwick/scene/camera.h"
#include "viewer_window/timers/frame_clock.h"

namespace tarnwick::dopus {

struct FrameLoop;
struct Glide;
struct ViewCameras;
struct ViewerState;

// The field of view of the pane's orbit camera (40 degrees, as the
// thumbnails frame a model).
inline constexpr float kPaneFov = 0.6981317f;
// Degrees in a radian, for the readouts of the view's angles.
inline constexpr float kDegreesPerRadian = 57.29578f;

// The camera of the pane at width x height: the shown free camera when the
// free camera is on, else the shown orbit around the scene bounds.
Camera view_camera_for(const ViewerState& s, uint32_t width, uint32_t height);
// The same camera with its near plane as framing gives it, before it is
// brought in to the nearest surface: for readers of where the camera stands
// and looks (the lights' choice), which need not pay for the surface search.
Camera view_camera_before_near_fit(const ViewerState& s, uint32_t width, uint32_t height);
// The pane's size (0 x 0 when the window has no client area): the client
// area, less, while a model is shown, the side panel's scene dock and a
// docked notebook on the right and the timeline dock at the bottom. The
// pane stands at the client's top left corner.
void pane_size(HWND window, uint32_t& width, uint32_t& height);
// The pane's size and the camera it renders, read together by the handles
// that follow the pointer.
struct PaneView {
    uint32_t width = 0, height = 0;
    Camera camera;
};
// The pane of `window` (pane_size) and, when neither side is zero, its
// camera (view_camera_for); pane_view_sized for a pane of width x height.
PaneView pane_view_of(const ViewerState& s, HWND window);
PaneView pane_view_sized(const ViewerState& s, uint32_t width, uint32_t height);
// The shown view as a free-camera pose, for the pane's aspect.
WalkPose current_view_pose(const ViewerState& s, float aspect);
// The free camera is on and stays on: a glide toward the orbit, which runs
// on the free camera, does not count.
bool free_camera_in_use(const ViewerState& s);

// Where a glide goes: the free-camera pose it reaches, whether it ends in
// the free camera or the orbit, and the orbit target it sets as it starts
// (none: the orbit target stays).
struct GlideAim {
    WalkPose target;
    bool end_in_free_camera = false;
    std::optional<OrbitPose> orbit_target;
};

// Starts a glide of window `s` from the shown view to `aim`; a glide to the
// current pose finishes at once. It ends the pane's drag and runs on the
// frame loop; either way the host is told the view's zoom. It changes the
// window's glide, view cameras, pane drag, frame loop and the shown
// picture's zoom, and tells the host what it reads of the whole window.
void start_view_glide(ViewerState& s, HWND window, const GlideAim& aim);
// Ends a running glide: the free camera at the target, the free-camera flag
// as asked, the shown orbit at the orbit target when it ends in the orbit.
// The records are the window's glide, view cameras and frame loop (its flag
// and pacer), which stops.
void finish_view_glide(Glide& glide, ViewCameras& views, FrameLoop& loop, HWND window);
// A glide to the orbit target `orbit`, ending in the orbit camera.
GlideAim orbit_glide(const ViewerState& s, HWND window, const OrbitPose& orbit);
// The glide that frames the scene bounds (zoom 1, no offset, the angles
// kept).
GlideAim scene_framing_glide(const ViewerState& s, HWND window);
// The glide after models were added: the orbit's target is the default view
// (35 degrees around, 25 up, zoom 1, no offset); with the free camera in
// use it glides to where that view frames the scene's bounds with the
// pane's field and stays the free camera, else the view glides into that
// orbit.
GlideAim added_models_glide(const ViewerState& s, HWND window);

// The glide progress after one tick of dt seconds (time constant 0.06 s);
// false once it reached 1.
bool approach_one(float& progress, float dt);

// One step of the view's motion (dt at most 0.25 s): the glide, else the
// shown camera toward its target. True when the view moved. `glide` and
// `views` are the window's, the glide blending around `scene`'s bounds (the
// shown scene); a glide that ends stops the window's frame loop (`loop`).
bool step_view_motion(const Scene& scene, Glide& glide, ViewCameras& views, FrameLoop& loop, HWND window, float dt);

}  // namespace tarnwick::dopus
