#version 450
#include "forward_common.glsl"

// The forward pass without textures: what a driver that refuses the full
// shader can still draw (the material's base colour and the facing term).
layout(location = 0) in vec3 in_normal;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_tangent;
layout(location = 3) in vec3 in_world;
layout(location = 4) in float in_bone_weight;
layout(location = 0) out vec4 out_colour;
layout(location = 1) out vec4 out_normal;

void main() {
    vec3 n = normalize(in_normal);
    if (!gl_FrontFacing) n = -n;
    float facing = 0.3 + 0.7 * max(dot(n, normalize(pc.eye - in_world)), 0.0);
    vec4 base = material_word(0u);
    out_colour = vec4(base.rgb * facing, 1.0) + interface_term(in_normal, in_uv, in_tangent, in_world, in_bone_weight);
    out_normal = vec4(n * 0.5 + 0.5, 1.0);
}
