#version 450
#include "forward_common.glsl"

layout(location = 0) in vec3 in_normal;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_tangent;
layout(location = 3) in vec3 in_world;
layout(location = 4) in float in_bone_weight;
layout(location = 0) out vec4 out_colour;
layout(location = 1) out vec4 out_normal;

void main() {
    out_colour = vec4(material_word(0u).rgb, 1.0) + interface_term(in_normal, in_uv, in_tangent, in_world, in_bone_weight);
    out_normal = vec4(0.5, 0.5, 1.0, 1.0);
}
