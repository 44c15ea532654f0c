/*
 * Places a light where a press in the pane points. light_cast_at turns the pixel into a ray and
 * copies the scene, and drop_light_at intersects the two on a detached job. The answer returns as
 * a window message, which on_light_dropped takes and light_dropped turns into a position.
 * light_spec_for then derives strength, cone and source size from the distance and the scene's
 * size, and the light joins the scene as an object. Job and window share only const copies, so
 * neither waits for the other.
 */
#include "viewer_window/scene_edits/place_lights.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "tarnwick/base/detached_work.h"
#include "tarnwick/scene/camera.h"
#include "tarnwick/scene/ray_pick.h"
#include "tarnwick/viewer/jobs/hand_back.h"
#include "tarnwick/viewer/window_messages.h"
#include "tarnwick/viewer_records/boxes/box_records.h"
#include "viewer_window/cameras/view_glide.h"
#include "viewer_window/paint/mesh_requests.h"
#include "viewer_window/state/payload_drain.h"
#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {
namespace {

// The message carries an untyped pointer, so the type named here must stay the one that
// drop_light_at posts.
void free_drop(WPARAM, LPARAM lparam) { delete reinterpret_cast<LightDropHit*>(lparam); }

// An answer that reaches a window without state (or the teardown drain) is
// freed through the table; installed before any window exists.
const bool g_drop_freer_installed = [] {
    set_payload_freer(VWM_LIGHT_DROPPED, &free_drop);
    return true;
}();

Vec3 add(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 scaled(const Vec3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(const Vec3& a) { return std::sqrt(dot(a, a)); }

// The floor the pane stands the model on: the foot of its bounds along the
// up axis (0 without bounds).
float floor_height(const Bounds& b, bool z_up) {
    if (!b.valid()) return 0;
    return z_up ? b.min_z : b.min_y;
}

}  // namespace

const char* placed_light_name(int32_t kind) {
    switch (kind) {
    case placed_point: return "Point light";
    case placed_spot: return "Spot light";
    case placed_sun: return "Sun";
    default: return "Area light";
    }
}

void arm_light_placement(int32_t& armed_light, DisplayPanel& panel, HWND window, int32_t kind) {
    // A kind outside 0 to 3 becomes -1, which is also how drop_light_at disarms.
    armed_light = kind >= 0 && kind <= 3 ? kind : -1;
    panel.set_light_kind(armed_light);
    InvalidateRect(window, nullptr, FALSE);
}

std::optional<LightCast> light_cast_at(const ViewerState& s, HWND window, int32_t kind, float x, float y) {
    // The pane, not the client: the docked scene list and timeline take
    // their share of the client, and the press is a pixel of the pane's view.
    uint32_t width = 0, height = 0;
    pane_size(window, width, height);
    if (kind < 0 || width == 0 || height == 0 || s.content_kind != ContentKind::model) return std::nullopt;
    auto drop = std::make_shared<LightDropHit>();
    drop->kind = uint8_t(kind);
    drop->camera = orbit_camera_for(s, width, height);
    const Ray ray = camera_ray_through_pixel(drop->camera, width, height, x, y);
    drop->ray_origin = ray.origin;
    drop->ray_direction = ray.direction;
    // The job casts against its own copy: it never reads the window's scene.
    return LightCast{std::move(drop), std::make_shared<const Scene>(s.scene)};
}

bool drop_light_at(int32_t& armed_light, DisplayPanel& panel, HWND window, std::optional<LightCast> cast) {
    // Disarming comes first, so a press that has no cast ends the placement too. The caller must
    // have built the cast beforehand, while the armed kind was still known.
    arm_light_placement(armed_light, panel, window, -1);
    if (!cast) return false;
    std::shared_ptr<const Scene> scene = std::move(cast->scene);
    std::shared_ptr<const LightDropHit> drop = std::move(cast->drop);
    return run_detached([window, scene, drop] {
        // The shared record is const, so the job fills in a copy of its own. That copy carries the
        // camera and ray of the press back with the hit, and light_dropped works from them even if
        // the view has moved since.
        auto answer = std::make_unique<LightDropHit>(*drop);
        answer->found = pick_scene(*scene, Ray{answer->ray_origin, answer->ray_direction}, answer->hit) ? 1 : 0;
        post_record(window, VWM_LIGHT_DROPPED, std::move(answer));
    });
}

bool light_dropped(ViewerState& s, HWND window, const LightDropHit& hit) {
    const Bounds& b = s.scene.bounds;
    const Vec3 centre = b.valid() ? Vec3{(b.min_x + b.max_x) / 2, (b.min_y + b.max_y) / 2, (b.min_z + b.max_z) / 2}
                                  : Vec3{0, 0, 0};
    // The lower limit keeps the size above 0 for a scene without valid bounds; the offset and the
    // light's own measures are all multiples of it.
    const float size = std::max(1e-4f, b.valid() ? bounding_sphere(b) : 0.0f);
    const float offset = 0.1f * size;
    const float distance = length(sub(hit.camera.eye, centre));
    const Vec3 up = swap_up_axis(Vec3{0, 1, 0}, s.scene.z_up);
    // Used when neither the model nor a usable floor point is met: two scene sizes along the ray
    // from its origin.
    Vec3 place = add(hit.ray_origin, scaled(hit.ray_direction, 2 * size));
    std::optional<Vec3> aim;
    if (hit.found) {
        place = add(hit.hit.point, scaled(hit.hit.normal, offset));
        aim = hit.hit.normal;
    } else if (std::fabs(dot(hit.ray_direction, up)) > 1e-6f) {
        // Solves for the ray parameter at which the height along `up` equals the floor's. From a
        // height of 8 with an upward direction component of -0.8 and the floor at 0, t is (0 - 8)
        // / -0.8 = 10.
        const float t = (floor_height(b, s.scene.z_up) - dot(hit.ray_origin, up)) / dot(hit.ray_direction, up);
        // A t of 0 or less puts the floor behind the ray, and a nearly level ray meets it very far
        // off; both keep the fallback place. With size 5 and the eye 9 from the centre, the limit
        // is 36, so a t of 10 is accepted.
        if (t > 0 && t < 4 * std::max(size, distance)) {
            place = add(add(hit.ray_origin, scaled(hit.ray_direction, t)), scaled(up, offset));
            aim = up;
        }
    }
    // An aim that would turn the light away from the model is dropped: it
    // then faces the centre.
    if (aim && dot(sub(centre, place), *aim) > 0) aim.reset();
    if (add_light_at(s, window, {hit.kind, place, centre, size, aim}, std::string()) < 0) return false;
    show_scene_notice(s.panel_notice, s.display_panel, window, kLightAddedNotice);
    return true;
}

LRESULT on_light_dropped(ViewerState* s, HWND window, LPARAM lparam) {
    // The record is taken before the state is tested, so it is freed on return even when no light
    // gets placed.
    std::unique_ptr<LightDropHit> hit = take_record<LightDropHit>(VWM_LIGHT_DROPPED, lparam);
    if (s && hit && s->content_kind == ContentKind::model) light_dropped(*s, window, *hit);
    return 0;
}

PlacedLightSpec light_spec_for(int32_t kind, const Vec3& position, const Vec3& target, float size,
                               const std::optional<Vec3>& aim) {
    PlacedLightSpec spec;
    spec.kind = uint8_t(std::clamp(kind, 0, 3));
    const Vec3 toward = sub(target, position);
    // The lower limit keeps the cone's division finite when the light stands on its target.
    const float distance = std::max(1e-4f, length(toward));
    // Under inverse-square falloff the square of the distance cancels out, so a target is lit
    // equally from near and far; a sun has no such falloff and stays at 1. At distance 10 with
    // size 4, the intensity is 100, the outer cone atan(0.5), about 0.46 radians, and the inner
    // one about 0.32.
    spec.intensity = spec.kind == placed_sun ? 1.0f : distance * distance;
    spec.cone_outer = std::atan(1.25f * size / distance);
    spec.cone_inner = 0.7f * spec.cone_outer;
    spec.radius = 0.04f * size;
    spec.width = spec.height = 0.8f * size;
    spec.casts = 1;
    // A given aim is used as it is, without normalising. Without one, a light standing on its
    // target has no direction to normalise and points along -Y.
    Vec3 direction = aim ? *aim : (length(toward) < 1e-4f ? Vec3{0, -1, 0} : scaled(toward, 1 / length(toward)));
    spec.direction[0] = direction.x;
    spec.direction[1] = direction.y;
    spec.direction[2] = direction.z;
    return spec;
}

int32_t add_light_node_at(ViewerState& s, HWND window, const PlacedLightSpec& spec, const Vec3& position,
                          const std::string& name, AddedCallback then) {
    SceneObjectSource light;
    light.light = spec;
    light.scene = make_light_scene(spec);
    light.name = name;
    // The position lives in the translation elements of the object's base matrix, not in the spec,
    // so moving the light leaves its spec alone.
    light.base.m[12] = position.x;
    light.base.m[13] = position.y;
    light.base.m[14] = position.z;
    return add_made_node(s, window, std::move(light), std::move(then));
}

int32_t add_light_at(ViewerState& s, HWND window, const LightPlacement& light, const std::string& name) {
    // A scene without indices has no triangles to light and is refused here; add_light_node_at
    // does not test for this itself.
    if (s.content_kind != ContentKind::model || s.scene.indices.empty()) return -1;
    const PlacedLightSpec spec = light_spec_for(light.kind, light.position, light.target, light.size, light.aim);
    return add_light_node_at(s, window, spec, light.position, name.empty() ? placed_light_name(light.kind) : name,
                             nullptr);
}

}  // namespace tarnwick::dopus
