#version 450

// The multisample probe's triangle (with fullscreen.vert): a gradient, so
// that the samples of an edge differ and the resolve has work to do.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_colour;

void main() { out_colour = vec4(uv, 0.5, 1.0); }
