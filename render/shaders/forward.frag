#version 450
#include "forward_common.glsl"

layout(location = 0) in vec3 in_normal;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_tangent;
layout(location = 0) out vec4 out_colour;

void main() {
    vec4 texel = texture(sampler2D(base_colour_map, material_sampler), in_uv);
    vec4 albedo = pc.base_colour * mix(vec4(1.0), texel, pc.params.x);
    float lit = max(dot(normalize(in_normal), normalize(pc.light_direction.xyz)), 0.0);
    out_colour = vec4(albedo.rgb * (pc.light_direction.w + lit), albedo.a) + interface_term(in_normal, in_uv, in_tangent);
}
