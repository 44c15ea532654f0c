#version 450

// Stands in for a fragment shader the driver refused: an unmistakable
// magenta. It reads no input, so it pairs with any vertex shader.
layout(location = 0) out vec4 out_colour;

void main() { out_colour = vec4(1.0, 0.0, 1.0, 1.0); }
