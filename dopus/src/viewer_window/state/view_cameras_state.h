// The records the window state keeps for viewer_window/cameras/view_cameras.h
// (the functions that act on them are declared there).
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/ray_pick.h"
#include "tarnwick/viewer_records/capture/capture_records.h"
#include "tarnwick/viewer_records/capture/places_text.h"

namespace tarnwick::dopus {

inline constexpr float kParallelFov = 0.0872665f;  // 5 degrees

// The view's projection (CameraViewState::projection); the bookmarks and
// viewer.ini keep the same numbers.
namespace projections {
enum : int32_t {
    kPerspective = 0,
    kParallel = 1,
};
}  // namespace projections

// What a capture's standing viewpoint took from the view, given back with
// the next model that has none: the lens, and the floor and grid switches.
struct StandingViewKept {
    bool kept = false;
    float fov = 0.6981317f;
    bool floor = false;
    bool grid = false;
};

// What the window keeps of its view beyond the orbit and free poses.
struct CameraViewState {
    int32_t named_viewpoint = -1;  // 0..7 of the viewpoint table, -1 none
    float vertical_fov = 0.6981317f;
    float lens_fov = 0.6981317f;
    int32_t projection = projections::kPerspective;  // any value but kParallel is perspective
    int32_t last_perspective = projections::kPerspective;
    bool held_view = false;
    float pending_zoom = 1;           // 1 none
    int32_t pending_zoom_camera = -1;  // the scene camera it belongs to
    int32_t chosen_scene_camera = -1;
    int32_t forced_camera = -1;  // chosen by hand, -1 none
    bool camera_tracks = true;   // the timeline's cuts decide the camera
    StandingViewKept before_standing;
};

// The near distance for a camera of near `near_z` and far `far_z`:
// `nearest` (the distance to the nearest geometry it sees; negative when
// unknown) halved when it is nearer than `near_z` while the fit is on for a
// perspective model view, at most 0.05 for a model of rig points only, then
// scaled by 10^slider and kept at least min(near_z, far_z * 0.0001).
struct NearFit {
    bool fit_on = true;
    bool model_shown = true;
    bool perspective = true;
    bool rig_only = false;
    float nearest = -1;
    float slider = 0;
};

// What the near-plane fit keeps between frames: the triangle index of the
// shown model (rebuilt when its arrays or revision change) and the last
// distance found, with the camera, frame and scene it was found for.
struct NearSurfaceCache {
    NearDepthIndex index;
    uint64_t builds = 0;  // raised by every rebuild of the index
    bool valid = false;
    Vec3 eye, aim;
    float fov = 0, far_z = 0, aspect = 0;
    uint64_t index_build = 0, scene_content = 0, model_revision = 0, placements = 0;
    float distance = 0;
};

}  // namespace tarnwick::dopus
