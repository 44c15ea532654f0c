#version 450

layout(push_constant) uniform Shadow_Push {
    mat4 light_view_projection;
    vec4 tint;
} pc;

layout(location = 0) in vec2 in_uv;
layout(location = 0) out vec4 out_tint;

void main() { out_tint = pc.tint + 1e-7 * in_uv.x; }
