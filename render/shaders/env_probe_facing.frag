#version 450
#include "forward_common.glsl"

// Environment-probe coverage faces: red 1 where the surface faces the probe
// (the eye of the push constants), 0 where the probe sees its back; green 1
// wherever a surface was hit. A probe inside a closed shape sees only backs
// and is dropped.
layout(location = 0) in vec3 in_normal;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_tangent;
layout(location = 3) in vec3 in_world;
layout(location = 4) in float in_bone_weight;
layout(location = 0) out vec4 out_colour;

void main() {
    float facing = dot(in_normal, pc.eye - in_world) > 0.0 ? 1.0 : 0.0;
    out_colour = vec4(facing, 1.0, 0.0, 1.0) + interface_term(in_normal, in_uv, in_tangent, in_world, in_bone_weight);
}
