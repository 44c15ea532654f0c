#version 450
#include "forward_common.glsl"

// The forward pass without textures: what a driver that refuses the full
// shader can still draw.
layout(location = 0) in vec3 in_normal;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_tangent;
layout(location = 0) out vec4 out_colour;

void main() {
    float lit = max(dot(normalize(in_normal), normalize(pc.light_direction.xyz)), 0.0);
    out_colour = vec4(pc.base_colour.rgb * (pc.light_direction.w + lit), pc.base_colour.a) +
                 interface_term(in_normal, in_uv, in_tangent);
}
