#version 450
// One level of a colour mip chain from the level above: at the centre of
// each texel of the smaller level the linear filter averages the 2 x 2
// texels above it (a level of exactly half the size).
layout(set = 0, binding = 0) uniform sampler2D level_above;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_colour;

void main() { out_colour = textureLod(level_above, uv, 0.0); }
