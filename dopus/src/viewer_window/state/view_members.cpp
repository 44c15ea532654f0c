/*
 * Merges two setups by copying chosen members one by one; a member not named here keeps the
 * destination's value. Adopting the panel's setup relies on the keeping of view members, which in
 * turn uses the camera copy.
 */
#include "viewer_window/state/view_members.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "tarnwick/panels/display/display_panel.h"

namespace tarnwick::dopus {

void copy_camera_pose(SceneState& to, const SceneState& from) {
    to.cam_free = from.cam_free;
    to.cam_azimuth = from.cam_azimuth;
    to.cam_elevation = from.cam_elevation;
    to.cam_zoom = from.cam_zoom;
    std::copy(std::begin(from.cam_pivot), std::end(from.cam_pivot), to.cam_pivot);
    std::copy(std::begin(from.cam_eye), std::end(from.cam_eye), to.cam_eye);
    to.cam_yaw = from.cam_yaw;
    to.cam_pitch = from.cam_pitch;
}

void keep_view_members(SceneState& setup, const SceneState& now) {
    setup.model = now.model;
    setup.anim_clip = now.anim_clip;
    setup.anim_frame = now.anim_frame;
    setup.anim_playing = now.anim_playing;
    setup.anim_loop = now.anim_loop;
    setup.anim_in_place = now.anim_in_place;
    setup.anim_skeleton = now.anim_skeleton;
    setup.variant = now.variant;
    setup.pane_mode = now.pane_mode;
    copy_camera_pose(setup, now);
    // The pose copy leaves the field of view out, so it is carried over here.
    setup.cam_fov = now.cam_fov;
    setup.spin_elevation = now.spin_elevation;
}

void adopt_panel_setup(const DisplayPanel& panel, SceneState& setup) {
    SceneState taken = panel.take_view_state();
    // The window's view goes into the panel's copy before the move, which overwrites `setup`
    // whole; the other way round it would be lost.
    keep_view_members(taken, setup);
    setup = std::move(taken);
}

}  // namespace tarnwick::dopus
