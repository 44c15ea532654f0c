#version 450

// The scene's depth for the floor-visibility measurement; the colour
// targets are not written (the pipeline's write mask is 0). The inputs are
// forward.vert's outputs, declared so that the two stages match.
layout(location = 0) in vec3 in_normal;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_tangent;
layout(location = 3) in vec3 in_world;
layout(location = 4) in float in_bone_weight;
layout(location = 0) out vec4 out_colour;
layout(location = 1) out vec4 out_normal;

void main() {
    out_colour = vec4(0.0) + 1e-7 * vec4(in_normal, in_uv.x);
    out_normal = vec4(0.0) + 1e-7 * (in_tangent + vec4(in_world, in_bone_weight));
}
