#include "viewer_window/state/view_members.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "tarnwick/panels/display/display_panel.h"

namespace tarnwick::dopus {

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
    setup.cam_free = now.cam_free;
    setup.cam_azimuth = now.cam_azimuth;
    setup.cam_elevation = now.cam_elevation;
    setup.cam_zoom = now.cam_zoom;
    std::copy(std::begin(now.cam_pivot), std::end(now.cam_pivot), setup.cam_pivot);
    std::copy(std::begin(now.cam_eye), std::end(now.cam_eye), setup.cam_eye);
    setup.cam_yaw = now.cam_yaw;
    setup.cam_pitch = now.cam_pitch;
    setup.cam_fov = now.cam_fov;
    setup.spin_elevation = now.spin_elevation;
}

void adopt_panel_setup(const DisplayPanel& panel, SceneState& setup) {
    SceneState taken = panel.take_view_state();
    keep_view_members(taken, setup);
    setup = std::move(taken);
}

}  // namespace tarnwick::dopus
