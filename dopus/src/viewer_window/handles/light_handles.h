// The light handles over a model pane: one handle per rig light that is on
// (kept inside the pane's free area, pinned to its edge when the light is
// off screen), a marker per light that is a scene object, the light
// parameter ids of the rig controls, and the distances the light cards
// show. Painting draws what these give; a press picks with them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "tarnwick/look/light_rig.h"
#include "tarnwick/scene/scene.h"

namespace tarnwick::dopus {

struct PaneView;
struct ViewerState;

// The part of a width x height pane the panel's overlays leave free.
RECT pane_free_rect(const ViewerState& s, uint32_t width, uint32_t height);

// The angle the rig is turned by about the scene's up axis, where the rig
// lights are placed from their two angles and where a drag turns a
// direction back into them.
float rig_turn_angle(const ViewerState& s);

// World position of rig light 0 (Key), 1 (Fill) or 2 (Rim) around the
// model bounds.
Vec3 rig_light_position(const ViewerState& s, int32_t light);

// Screen position of the rig light's handle; a light off the free area is
// pinned 22 pixels inside its edge along the unit direction from the pane
// centre reported in `direction`, which is (0, 0) for a handle not pinned.
// False on a pane with a zero side. `view` is the pane (pane_view_of).
bool rig_light_handle(const ViewerState& s, int32_t light, const PaneView& view, float& x, float& y, Vec2& direction);

// Whether the rig handles are drawn and picked: a model pane in light
// editing with a rig light on, while the pointer is over the pane or a rig
// light is being aimed.
bool rig_handles_shown(const ViewerState& s);

struct RigHandlePoint {
    int32_t light = 0;
    float x = 0, y = 0;
    // The unit direction toward the light of a handle pinned to the free
    // area's edge; (0, 0) for a handle on its light.
    float dx = 0, dy = 0;
};
// The handles of the rig lights that are on (none while hidden).
std::vector<RigHandlePoint> rig_handle_points(const ViewerState& s, HWND window);

// The rig light whose handle lies within 12 pixels of (x, y) (the nearest;
// the panel's selected light on a tie), -1 for none.
int32_t pick_rig_handle(const ViewerState& s, uint32_t width, uint32_t height, float x, float y);

// World position and unit direction of the light of object `index`; false
// when it carries none or has no row. A zero or NaN direction is
// (0, 0, -1), an infinite or vanishing one (0, 0, 1).
bool scene_light_pose(const ViewerState& s, int32_t index, Vec3& position, Vec3& direction);

struct LightFrame {
    SceneLight light;
    Mat4 matrix;  // the row's world matrix
    Vec3 position, direction, side, up;
};
// The pose plus two unit vectors across the direction.
bool object_light_frame(const ViewerState& s, int32_t index, LightFrame& frame);

// The scene light object whose marker lies within 12 pixels of (x, y):
// lights shown for light editing, or the picked object; hidden ones never.
// -1 for none.
int32_t pick_scene_light(const ViewerState& s, uint32_t width, uint32_t height, float x, float y);

// Distance of the object's light from the model centre (at least 1e-4),
// and the model's bounding radius; both the radius when either is unknown.
void scene_light_distance(const ViewerState& s, int32_t index, float& distance, float& radius);
// The same for a point: its distance from the model centre (at least
// 1e-4; the radius when the model has no bounds) and the model's radius.
void scene_point_distance(const ViewerState& s, const Vec3& point, float& distance, float& radius);
// Distance of a point from the model centre, at least the model radius.
float light_distance_to(const ViewerState& s, const Vec3& point);

// A rig control's id: 0x100000 + 16 x light + parameter, light 0 to 2,
// parameter 0 (on: 1 or 0) to 8 (azimuth, elevation, distance, intensity,
// size, red, green, blue). -1 for a pair out of range.
int32_t light_parameter_id(int32_t light, int32_t parameter);
bool decode_light_parameter_id(int32_t id, int32_t& light, int32_t& parameter);
float light_parameter(const RigLightOverride& light, int32_t parameter);

}  // namespace tarnwick::dopus
