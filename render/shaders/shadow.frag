#version 450

// The cascade layers keep depth only; their tint attachment is written by
// the transmit pipeline alone (this pipeline's colour write mask is 0).
layout(location = 0) in vec2 in_uv;
layout(location = 0) out vec4 out_tint;

void main() { out_tint = vec4(0.0) + 1e-7 * in_uv.x; }
