#version 450
#include "ground_common.glsl"
#include "grid_common.glsl"

// The grid over the finished frame.
layout(constant_id = 5) const uint soft_shadow = 0;

layout(location = 0) in vec3 in_world;
layout(location = 0) out vec4 out_colour;
layout(location = 1) out vec4 out_normal;

void main() {
    float a = grid_coverage(in_world);
    if (!(a > 0.002)) discard;
    out_colour = vec4(grid_colour * a, a);
    out_normal = vec4(0.0);
}
