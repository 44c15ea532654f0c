// The pane's direct-manipulation drags besides the gizmo: aiming a rig
// light on a sphere around the model, placing a manual-rig landmark (its
// mirror twin follows across the body's mid-plane), panning the orbit's
// centre across the view, and the hand and finger lookups the pose panel
// uses. Each drag takes the pointer in pane pixels and says whether
// anything changed; the caller repaints.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <optional>

#include "tarnwick/rig/fit/guide_joints.h"
#include "tarnwick/scene/scene.h"
#include "viewer_window/state/handles_state.h"

namespace tarnwick::dopus {

class DisplayPanel;
struct FrameLoop;
struct CameraViewState;
struct PaneFrameState;
struct PaneView;
struct ViewCameras;
struct ViewerState;

// The angles of a rig light of the display panel.
struct LightAim {
    float azimuth = 0, elevation = 0;
};
// The angles that turn rig light `light` of the window's display panel
// toward the point under the pointer on a sphere around the model (radius:
// the bounding radius times the light's distance factor, at least 1.1);
// none while the pane has no size or for a light outside 0 to 2.
std::optional<LightAim> light_aim_at(const ViewerState& s, HWND window, int32_t light, int32_t x, int32_t y);
// Gives rig light `light` of `panel` (the window's display panel) those
// angles: the rig is no setup of the lighting card from then on, the pane
// frame's request key is cleared and the pane repaints.
void aim_panel_light(DisplayPanel& panel, PaneFrameState& frame, HWND window, int32_t light, const LightAim& aim);

// The automatic rig gives way to lights of the panel's own, grabbed by a
// handle press: the three-point setup, each light pointing as it does in
// the default rig seen from the view (with the free camera, turned against
// its yaw; otherwise the view's turn and its undoing cancel). Returns the
// panel's focal length in mm. `scene` and `views` are the window's shown
// scene and view cameras.
float seed_panel_light_rig(const Scene& scene, const ViewCameras& views, DisplayPanel& panel);

// Moves the dragged landmark to where the pointer ray meets the view plane
// through it; its mirror twin (3/4, 5/6, 7/8, 9/10, 11/12) takes the point
// reflected across the body's mid-plane. False when nothing moved. The
// landmarks are those of `handles`, the window's pane handles; `view` is
// the pane of `window` (pane_view_of).
bool drag_rig_landmark(PaneHandles& handles, const PaneView& view, HWND window, int32_t x, int32_t y);
// The same on the pane `view`, without the repaint.
bool drag_rig_landmark_in(PaneHandles& handles, const PaneView& view, float x, float y);

// While guides are placed by hand the landmarks stand for the 13 fitting
// guides (in the guide order: head, neck, hips, then the left and right
// shoulders, elbows, wrists, knees and ankles): one the pointer moved keeps
// its own point and the eye ray that placed it, the others stand where the
// fitting guides are. False for a guide that is not placed.
bool fitting_guide_point(const ViewerState& s, int32_t guide, Vec3& point);
// Takes the fitting guides into the landmarks the pointer has not moved
// (as a guide drag starts), so that the drag and its mirror twin start
// where the guides are shown. `guides` are the window's rig's.
void take_fitting_guides(const AutorigGuides& guides, PaneHandles& handles);

// The body's mid-plane from landmarks 3 and 4, else 9 and 10: the pair's
// midpoint and their difference; false when neither pair is placed apart.
bool body_mirror_plane(const std::array<RigLandmark, kLandmarkCount>& landmarks, Vec3& point, Vec3& normal);

// The view-plane pan of the orbit: the press's pose with its centre offset
// moved by the travel from the drag's anchor (the press, past any burst of
// moves absorbed while the drag was fresh) (one pixel is 2 x the view's half
// height / pane height), the offset at most three bounding radii of the
// scene bounds long. panned_view_pose is that pose for the pane of
// `window`, none while the pane has no size; drag_view_pan shows `panned`
// at once (nothing for none). The records are the window's (s.view_cameras,
// s.camera_view, s.frame_loop).
std::optional<OrbitPose> panned_view_pose(const ViewerState& s, HWND window, int32_t x, int32_t y);
void drag_view_pan(ViewCameras& cameras, CameraViewState& camera_view, FrameLoop& loop,
                   HWND window, const std::optional<OrbitPose>& panned);
OrbitPose view_pan_pose(const ViewerState& s, uint32_t width, uint32_t height, int32_t x, int32_t y);

// The bone index of the hand ("hand_l" or "hand_r") above (or at) the
// selected bone, -1 for none.
int32_t hand_of_selected_bone(const ViewerState& s);
// The 15 finger bones of a hand, thumb to pinky, segments 1 to 3 (for
// example "index_02_r"); -1 where a bone is missing.
std::array<int32_t, 15> finger_bones(const Scene& scene, int32_t hand);
float mean_finger_curl(const std::array<float, 5>& curls);

// Rodrigues' rotation of v about the unit axis k by angle a.
Vec3 rotate_about_axis(const Vec3& v, const Vec3& k, float a);

}  // namespace tarnwick::dopus
