// The pane's cameras as panels and menus change them: looking through a
// scene camera, framing the model, the projection (a parallel view is a 5
// degree field), the near plane fitted to what the camera sees, the list of
// scene cameras in the cameras card, and the capture places of the shown
// model (at most 64, "Place N" when the name field is empty).
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/ray_pick.h"
#include "tarnwick/viewer_records/capture/capture_records.h"
#include "tarnwick/viewer_records/capture/places_text.h"
#include "tarnwick/viewer_records/writers/latest_writer.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/state/places_saving_state.h"
#include "viewer_window/state/view_cameras_state.h"

namespace tarnwick::dopus {

class DisplayPanel;
struct PaneHandles;
struct ViewCameras;
struct ViewerState;

// The field of view narrowed for a zoom factor above 1: 2 atan(tan(fov / 2)
// / factor); the field itself for a factor of 1 or less.
float zoomed_fov(float fov, float factor);

float fitted_near_distance(float near_z, float far_z, const NearFit& fit);

// The view camera with its near distance fitted as above for a frame of
// width / height = `aspect`, the nearest geometry being the one
// `nearest_surface_distance` finds.
Camera with_fitted_near_plane(const ViewerState& state, Camera camera, float aspect);

// The depth of the nearest surface of the shown model inside the view of a
// perspective camera over a frame of width / height = `aspect`; +infinity
// when none is seen. The answer is kept and given again while the camera,
// the frame, the model and its placements stay as they were.
float nearest_surface_distance(const ViewerState& state, const Camera& camera, float aspect);

// "Place N", N from the count + 1 up until no place has that name.
std::wstring new_place_name(const std::vector<CapturePlace>& places);

// The view is no longer one of the named viewpoints.
void leave_camera_view(CameraViewState& view);
// What the cameras card and the scene tree show of the scene cameras
// (sync_camera_list, below).
struct CameraList {
    std::vector<std::u16string> names;
    int32_t shown = -1;  // shown_camera_index
    bool looked_through = false;
    bool following = false;      // the shown camera follows an aim node
    bool follow_offered = false;  // a camera is shown and an object picked
    bool all_actors = false;      // clips of more than one character
    bool own_clocks = false;
};
// Looks through the chosen scene camera (`camera_choice`), else the cut row's
// camera at the playhead: its lens (narrowed by a zoom waiting for it) and
// pose become the view's, the pose in the free camera when that is on,
// else as the orbit for the pane of `window`, and the camera list follows.
// camera_look_of reads that from the window (none without such a camera);
// look_through_camera shows it, false for none. The records are the
// window's (s.camera_view, s.view_cameras, s.display_panel).
struct CameraLook {
    int32_t camera = -1;
    float fov = 0;
    bool free_camera = false;
    WalkPose free;
    OrbitPose orbit;
    CameraList list;
};
std::optional<CameraLook> camera_look_of(const ViewerState& state, HWND window);
bool look_through_camera(CameraViewState& view, ViewCameras& cameras, DisplayPanel& panel,
                         const std::optional<CameraLook>& look);
// 1 parallel (a 5 degree field), anything else a perspective mode (the
// lens slider's field); nothing when unchanged. The records are the
// window's; the frame loop starts when there is a window.
void set_projection(CameraViewState& view, DisplayPanel& panel, FrameLoop& loop, PaneFrameState& frame, HWND window,
                    int mode);
// The view made to follow a setup's parallel switch: parallel when it is on,
// perspective when it is off and the view is parallel (another perspective
// mode is kept); nothing when they agree.
void follow_parallel_switch(CameraViewState& view, DisplayPanel& panel, FrameLoop& loop, PaneFrameState& frame,
                            HWND window, bool parallel);
// "Reset view": the pane's own camera again (no scene camera looked
// through, the orbit rather than the free camera), perspective with the
// 40-degree field, no named viewpoint, and the orbit glides to its home
// (35 degrees around, 25 up, framing the model, no offset).
void reset_view(ViewerState& state, HWND window);
// The camera of the scene list's selected row when that is a camera row of
// an existing camera, else the shown camera (shown_camera_index: the one
// chosen by name, else the one the pane is cut to; -1 none): the one the
// cameras card's actions act on and its buttons are enabled for.
int32_t selected_camera_index(const ViewerState& state);
// The scene cameras to the cameras card (a button each, the shown camera's
// emphasised; the aim button following the shown camera's aim) and the
// scene tree, and the "All actors" button (shown when the model holds
// clips of more than one character, emphasised while each plays on its own
// clock): camera_list_of reads it from the window (CameraList, above),
// sync_camera_list shows it on `panel` (the window's display panel).
CameraList camera_list_of(const ViewerState& state);
void sync_camera_list(const CameraList& list, DisplayPanel& panel);
// The capture places' names to the places card, the current place picked
// there; the card is offered only while a model is shown. `handles`, `kind`
// and `scene` are the window's pane handles, shown content and scene.
void refresh_place_list(const PaneHandles& handles, ContentKind kind, const Scene& scene, DisplayPanel& panel);
// What the places card's actions read of the window besides the places:
// the shown file's path and content key (the places are saved under them),
// whether the card is offered, and the view as a place (without a name)
// for the pane of `window`.
struct PlacesContext {
    std::wstring path, content_key;
    bool offered = false;
    CapturePlace view;
};
PlacesContext places_context_of(const ViewerState& state, HWND window);
// Panel actions 707 and 709. These and 708 change the window's capture
// places and chosen place (state.handles), the places card
// (state.display_panel) and the places' writers (state.place_writers);
// `shown` is places_context_of the window.
void add_place(PaneHandles& handles, DisplayPanel& panel, LatestWriterMap<PlacesJob>& writers,
               const PlacesContext& shown);
void delete_place(PaneHandles& handles, DisplayPanel& panel, LatestWriterMap<PlacesJob>& writers,
                  const PlacesContext& shown);
// Panel action 708 "Start here": the place picked in the card becomes the
// one the view starts at, or none when it already was; kept with the places.
void choose_bookmark(PaneHandles& handles, DisplayPanel& panel, LatestWriterMap<PlacesJob>& writers,
                     const PlacesContext& shown);

}  // namespace tarnwick::dopus
