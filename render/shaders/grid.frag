#version 450
#include "ground_common.glsl"
#include "grid_common.glsl"
#include "lights_common.glsl"

// The grid over the finished frame. Over a ground (the catcher or the
// floor) it is darkened where the key light's shadow falls as the shadow
// darkens the ground itself; over the plain backdrop no shadow is drawn,
// and the lines keep their brightness.
layout(constant_id = 5) const uint soft_shadow = 0;

#include "ground_key.glsl"

layout(location = 0) in vec3 in_world;
layout(location = 0) out vec4 out_colour;
layout(location = 1) out vec4 out_normal;

void main() {
    float a = grid_coverage(in_world);
    if (!(a > 0.002)) discard;
    float lit = 1.0;
    if (frame_float(frame_ground_mode) > 0.5) {
        float shadow = 1.0;
        ground_key(in_world, frame_vec3(frame_ground_normal), shadow);
        lit = 1.0 - 0.75 * clamp(1.0 - shadow, 0.0, 1.0);
    }
    out_colour = vec4(grid_colour() * lit * a, a);
    out_normal = vec4(0.0);
}
