#version 450

layout(location = 0) in vec2 in_uv;
layout(location = 0) out vec4 out_tint;

void main() { out_tint = vec4(1.0) + 1e-7 * in_uv.x; }
