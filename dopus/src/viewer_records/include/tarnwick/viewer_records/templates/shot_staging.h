// Staging one shot of a template run before its frames are captured: the
// scene state the shot renders with, the box its camera frames, the camera
// pose, and each frame's orbit pose and clip time. Pure functions on values.
#pragma once

#include <cstdint>

#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/scene_state/scene_state.h"
#include "tarnwick/viewer_records/templates/shot_template.h"

namespace tarnwick::dopus {

// The base state with the shot's set list applied as scene lines, the
// shot's spin, recording, capture and sprite values in place of the
// state's, and, when the set list's last "backdrop.display" value starts
// with three numbers, a backdrop colour that displays as exactly those
// values under the state's tone, exposure and gamma (sky bloom off).
SceneState apply_shot_scene(const TemplateShot& shot, const SceneState& base);

// The scene's bounds; for a clocked shot whose clip (a negative index counts
// as 0) is one of the scene's clips, the union of the posed boxes at every
// frame's clip time (the scene's bounds when none of them is valid).
Bounds shot_framing_bounds(const Scene& scene, const TemplateShot& shot);

// The orbit preset of an aim: front 2, back 3, left 4, right 5, top 6,
// bottom 7, isometric 0, iso 2:1 1; any other aim gives front.
int aim_view_preset(uint32_t aim);

// The shot's camera: the pane's pose for aim 0, else the aim's preset;
// turned by az and raised by el (degrees, the pitch held short of straight
// up or down). With a positive `scale` (the view half height of the frame's
// camera at zoom 1) and a valid box, the zoom makes the box fill `fill`
// (held to 0.1..1) of the frame; the pivot, in box radii, is the offset.
OrbitPose shot_camera_pose(const TemplateShot& shot, const Bounds& bounds, bool z_up, float aspect, float scale,
                           const OrbitPose& pane);

struct ShotFramePose {
    OrbitPose pose;
    float time = 0;  // clip seconds; 0 unless the shot is clocked
};

// Frame i of the shot: an orbiting shot (path 1, more than one frame) turns
// the base pose a whole turn every frames / turns frames (rounded, at least
// one); a clocked shot's time is i / fps + from, held at `to` when to lies
// after from.
ShotFramePose shot_frame_pose(const TemplateShot& shot, const OrbitPose& base, bool orbit_flag, uint32_t frame);

}  // namespace tarnwick::dopus
