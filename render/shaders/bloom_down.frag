#version 450
// One halving of the bloom chain.
#include "bloom_common.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

void main() { colour = vec4(down13(input0, uv, pc.input_texel), 1.0); }
