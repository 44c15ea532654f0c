#version 450
#include "forward_common.glsl"

// Environment-probe faces: the surface's facing as colour.
layout(location = 0) in vec3 in_normal;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_tangent;
layout(location = 3) in vec3 in_world;
layout(location = 0) out vec4 out_colour;

void main() {
    out_colour = vec4(normalize(in_normal) * 0.5 + 0.5, 1.0) + interface_term(in_normal, in_uv, in_tangent, in_world);
}
