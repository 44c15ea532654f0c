/*
 * Turns a pixel of a kept look into a point on the scene's geometry at rest. The look's own camera
 * and frame give the ray, the ray is picked against the scene as it is now, and the hit is carried
 * from the placed triangle back to its rest corners. Failures return false with a message naming
 * the look.
 */
#include "viewer_window/state/look_pixels.h"

#include <windows.h>

#include "tarnwick/import/scene_merge.h"
#include "tarnwick/scene/ray_pick.h"
#include "tarnwick/scene/scene.h"
#include "tarnwick/script/look_requests.h"
#include "viewer_window/state/control_session.h"

namespace tarnwick::dopus {

namespace {

// The point at rest under a hit: the hit's place on its triangle as the
// scene places it now, carried to the same triangle's corners at rest.
// False when the hit's triangle or node is not the scene's.
bool rest_point_of(const Scene& scene, const PickHit& hit, Vec3& point) {
    // Triangle 2 uses indices 6 to 8, so at least 9 must exist.
    if (hit.triangle * 3 + 2 >= scene.indices.size()) return false;
    // A scene without nodes is accepted with node 0; its corners then count as placed where they
    // rest.
    if (hit.node >= scene.nodes.size() && !(scene.nodes.empty() && hit.node == 0)) return false;
    Vec3 rest[3], placed[3];
    for (size_t k = 0; k < 3; ++k) {
        const uint32_t v = scene.indices[size_t(hit.triangle * 3 + k)];
        if (v >= scene.positions.size()) return false;
        rest[k] = scene.positions[v];
        placed[k] = scene.nodes.empty() ? rest[k] : transform_point(scene.nodes[hit.node].pending_transform, rest[k]);
    }
    point = script::rest_point_of_hit(placed, rest, hit.point);
    return true;
}

}  // namespace

// The crop offset moves the pixel back into the full frame, and the half aims at its centre: x 10
// with crop 100 gives 110.5.
Ray look_pixel_ray(const script::KeptLook& look, uint32_t x, uint32_t y) {
    return camera_ray_through_pixel(look.camera, look.frame_width, look.frame_height, float(x + look.crop_x) + 0.5f,
                                    float(y + look.crop_y) + 0.5f);
}

bool rest_point_under_look_pixel(ControlSession* session, const Scene& scene, const LookPixel& pixel, Vec3& point,
                                 std::string& error) {
    const uint64_t look_id = pixel.look_id;
    const uint32_t x = pixel.x, y = pixel.y;
    const std::string id = std::to_string(look_id);
    const script::KeptLook* look =
        session ? script::use_kept_look(session->kept_looks, look_id, GetTickCount64()) : nullptr;
    if (!look) {
        error = "no look " + id + " is kept";
        return false;
    }
    if (look->contact_sheet) {
        error = "look " + id + " is a contact sheet";
        return false;
    }
    // The bounds are those of the cropped picture, so they are tested before any crop offset is
    // added.
    if (x >= look->picture_width || y >= look->picture_height) {
        error = "the pixel lies outside look " + id;
        return false;
    }
    PickHit hit;
    // The rest point is sought only after a hit; a miss and a hit that cannot be resolved in the
    // scene share one message.
    if (pick_scene(scene, look_pixel_ray(*look, x, y), hit) && rest_point_of(scene, hit, point)) return true;
    error = "nothing is under " + std::to_string(x) + " " + std::to_string(y) + " in look " + id;
    return false;
}

}  // namespace tarnwick::dopus
