#version 450
#include "ground_common.glsl"
#include "grid_common.glsl"

// The grid faded where the splats or the volume cover the ground: the
// veil holds their coverage per pixel.
layout(constant_id = 5) const uint soft_shadow = 0;

layout(set = 2, binding = 0) uniform sampler2D veil;

layout(location = 0) in vec3 in_world;
layout(location = 0) out vec4 out_colour;
layout(location = 1) out vec4 out_normal;

void main() {
    float a = grid_coverage(in_world) * (1.0 - clamp(texelFetch(veil, ivec2(gl_FragCoord.xy), 0).r, 0.0, 1.0));
    if (!(a > 0.002)) discard;
    out_colour = vec4(grid_colour() * a, a);
    out_normal = vec4(0.0);
}
