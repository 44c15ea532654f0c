#version 450

// The splat layer (premultiplied) over the frame's colour, and its coverage
// into the veil.
layout(set = 0, binding = 0) uniform sampler2D layer;
// fullscreen.vert's coordinates (drawn with an unflipped viewport, so that
// they name the layer's texels as they lie).
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
// The veil has one channel; its blend takes this output's alpha.
layout(location = 1) out vec4 coverage;

void main() {
    vec4 c = texture(layer, uv);
    colour = c;
    coverage = vec4(c.a, 0.0, 0.0, c.a);
}
