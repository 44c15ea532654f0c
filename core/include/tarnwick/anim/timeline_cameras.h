// The document's cameras over time: keying a camera's eye, aim and lens,
// cutting between cameras with the camera switch curve (camera target, index
// -1, property cam), removing a camera slot, and a camera's view at a time.
// Camera slots 0 to 7 can be keyed.
#pragma once

#include <cstdint>
#include <vector>

#include "tarnwick/anim/anim_document.h"
#include "tarnwick/scene/camera.h"

namespace tarnwick {

inline constexpr int32_t kCameraSlots = 8;

struct CameraCut {
    float time = 0;
    int32_t slot = 0;
};

// The track new camera keys go to: the last enabled, positively weighted
// track that is not imported; a new "Camera" track when there is none.
Track& editable_track(Timeline& timeline);

// The switch curve that counts: in the last enabled track of positive weight
// holding a switch curve, its last one with keys; null when none.
const Curve* camera_switch(const Timeline& timeline);

// -1 without cameras, 0 without cuts, else the switch value at the time
// rounded and held within the cameras.
int32_t active_camera(const Timeline& timeline, float time, int32_t camera_count);
std::vector<CameraCut> camera_cuts(const Timeline& timeline, int32_t camera_count);

// The track's first curve of camera `slot` and `property`, appended empty
// when missing.
Curve& camera_curve(Track& track, int32_t slot, uint8_t property);

// Keys the camera's eye, aim and lens at the time; false for a slot outside
// 0 to 7.
bool key_camera_pose(Timeline& timeline, int32_t slot, float time, const AnimCamera& camera);
// Keys a cut to `slot` at the time; false for a slot outside 0 to 7.
bool key_camera_cut(Timeline& timeline, int32_t slot, float time);
// Drops slot's curves, moves the higher slots' curves and cuts down by one.
void remove_camera_slot(Timeline& timeline, int32_t slot);
// Whether any curve of camera `slot`, in any track, holds keys.
bool camera_has_keys(const Timeline& timeline, int32_t slot);

// Camera `index` with its animated values applied (a default camera for an
// index outside the list); the blended lens within 12 to 400 mm.
AnimCamera camera_at(const std::vector<AnimCamera>& cameras, const Timeline& timeline, int32_t index, float time);
// The centre of the aim node's geometry under the matrix the node is drawn
// with (`pending_transform`) when it names a node with vertices, else the
// camera's aim.
Vec3 camera_aim_point(const Scene& scene, const AnimCamera& camera);
// The view through camera `index` at the time, over the given bounds.
Camera camera_view_at(const Scene& scene, const std::vector<AnimCamera>& cameras, const Timeline& timeline,
                      int32_t index, float time, const Bounds& bounds);
Camera camera_view_at(bool z_up, const std::vector<AnimCamera>& cameras, const Timeline& timeline, int32_t index,
                      float time, const Bounds& bounds);

// The midpoint of the node's vertex bounds (never reading past the scene's
// positions); 0, 0, 0 for a bad index or a node without vertices.
Vec3 node_geometry_centre(const Scene& scene, int32_t index);

}  // namespace tarnwick
