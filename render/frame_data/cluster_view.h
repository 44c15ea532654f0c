// The camera's cluster view (view, jittered inverse projection and near and
// far fitted to the scene), optionally mirrored in a plane, and how much a
// light matters on screen.
#pragma once

#include <cstdint>
#include <optional>

#include "base/helper_options.h"
#include "gpu/context.h"
#include "tarnwick/base/vec.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

struct Cluster_View {
    Mat4 view;      // world to view
    Mat4 inv_proj;  // inverse of the jittered projection
    float near = 0, far = 0;
    float width = 0, height = 0;
};

// A plane through `point`; the normal need not be unit length (zero counts
// as +z).
struct Mirror_Plane {
    Vec3 point;
    Vec3 normal;
};

// The cluster view of the request's camera on the context's render size, or
// of its mirror image in `mirror` (at half size, a quarter while the view
// moves unless the options' reflect_moving_quarter is off; never below 16).
// `jitter` shifts the projection in clip space. With `scene_box` (the union
// of the resident scene's source and draw bounds) near and far are fitted to
// the scene; the projection itself keeps the camera's own near and far.
Cluster_View camera_cluster_view(const Request_View& request, const Render_Context& context, Vec2 jitter,
                                 const Mirror_Plane* mirror, const Bounds* scene_box, const Helper_Options& options);

// The light fields the screen weight reads.
struct Light_Shape {
    Vec3 position;
    Vec3 direction;
    Vec3 color;
    float intensity = 0;
    float range = 0;
    uint32_t falloff = 1;  // 0 inverse square windowed, 1 inverse square, 2 linear, 3 none, 4 wide
    uint32_t type = 0;     // 3 spot
    float cone_outer = 0;  // radians
};

// Luminance times the share of the screen the light's influence sphere
// covers; 0 when the light adds nothing worth a shadow. `projection` is the
// inverse of the view's inv_proj.
float light_screen_weight(const Light_Shape& light, const Cluster_View& view, const Mat4& projection);

struct Screen_Extent {
    float min = 0, max = 0;
};
// The clip-space extent on `axis` (0 x, 1 y) of a sphere of radius `radius`
// whose view-space centre has coordinate `centre` on that axis and view-space
// z `view_z` (negative in front of the camera), clipped by the near plane at
// distance `near`. Perspective bounds are the tangent-point bounds of a
// clipped, perspective-projected sphere.
Screen_Extent sphere_screen_extent(const Mat4& projection, int axis, float centre, float view_z, float radius,
                                   float near, bool perspective);

}  // namespace tarnwick::render
