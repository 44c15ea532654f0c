// Placing lights: a light kind armed on the panel, then a press in the pane
// casts a ray (on a detached job, against a copy of the shown scene); the
// answer (VWM_LIGHT_DROPPED) places the light off the surface or the floor
// under the pointer, facing the model, adds it as a placed-light object and
// says "Light added.".
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "tarnwick/base/vec.h"
#include "tarnwick/composition/lights/placed_light.h"
#include "viewer_window/scene_edits/add_objects.h"

namespace tarnwick::dopus {

class DisplayPanel;
struct ViewerState;
struct LightDropHit;

inline constexpr const char* kLightAddedNotice = "Light added.";

// The kind the next press places (0 point, 1 spot, 2 sun, 3 area), -1 none,
// kept in `armed_light` (the window's) and marked among the "Add light"
// buttons of `panel` (the window's).
void arm_light_placement(int32_t& armed_light, DisplayPanel& panel, HWND window, int32_t kind);
// What a press at pane point (x, y) casts for a light of `kind`: the ray
// through that pixel of the orbit camera, and a copy of the shown scene to
// cast against. None for no kind, an empty pane or no model shown.
struct LightCast {
    std::shared_ptr<const LightDropHit> drop;
    std::shared_ptr<const Scene> scene;
};
std::optional<LightCast> light_cast_at(const ViewerState& state, HWND window, int32_t kind, float x, float y);
// The press while a kind is armed (`armed_light` and `panel`, the window's):
// disarms, and starts the ray cast `cast` (light_cast_at of the armed kind).
// False when nothing could start (no cast, no thread).
bool drop_light_at(int32_t& armed_light, DisplayPanel& panel, HWND window, std::optional<LightCast> cast);
// The ray cast's answer; false when nothing was placed.
bool light_dropped(ViewerState& state, HWND window, const LightDropHit& hit);
// VWM_LIGHT_DROPPED: the record taken (or freed without a state or a model).
LRESULT on_light_dropped(ViewerState* state, HWND window, LPARAM lparam);

// The placed light of `kind` at `position` shining toward `target` (or along
// `aim`), sized for a scene of radius `size`: white, a sun at intensity 1,
// the others at the square of their distance to the target; spot cone
// atan(1.25 size / distance) with an inner cone of 0.7 of it; source radius
// 0.04 size; an area 0.8 size square; shadows on.
PlacedLightSpec light_spec_for(int32_t kind, const Vec3& position, const Vec3& target, float size,
                               const std::optional<Vec3>& aim);
// "Point light", "Spot light", "Sun" or "Area light".
const char* placed_light_name(int32_t kind);

// Adds the light as an object at `position` and recomposes; the new
// object's index, or -1.
int32_t add_light_node_at(ViewerState& state, HWND window, const PlacedLightSpec& spec, const Vec3& position,
                          const std::string& name, AddedCallback then);
// A light to place as light_spec_for makes it: its kind, where it stands,
// the point it shines toward (or its direction `aim`) and the scene radius
// it is sized for.
struct LightPlacement {
    int32_t kind = 0;
    Vec3 position;
    Vec3 target;
    float size = 1;
    std::optional<Vec3> aim;
};
// That light added under `name` (its kind's name when empty) while a model
// is shown; the new object's index, or -1.
int32_t add_light_at(ViewerState& state, HWND window, const LightPlacement& light, const std::string& name);

}  // namespace tarnwick::dopus
