/*
 * Casts the orbit camera's ray through the pane's middle, halved as floats: a width of 101 gives
 * 50.5, not 50.
 */
#include "viewer_window/paint/pane_centre.h"

#include "tarnwick/scene/camera.h"
#include "viewer_window/paint/mesh_requests.h"

namespace tarnwick::dopus {

Vec3 pane_centre_direction(const ViewerState& s, uint32_t width, uint32_t height) {
    const Camera camera = orbit_camera_for(s, width, height);
    return camera_ray_through_pixel(camera, width, height, float(width) / 2, float(height) / 2).direction;
}

}  // namespace tarnwick::dopus
