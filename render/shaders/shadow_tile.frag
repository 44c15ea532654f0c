#version 450

// An atlas face keeps depth only, as a cascade layer does.
layout(location = 0) in vec2 in_uv;
layout(location = 0) out vec4 out_tint;

void main() { out_tint = vec4(0.0) + 1e-7 * in_uv.x; }
