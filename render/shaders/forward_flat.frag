#version 450
#include "forward_common.glsl"

layout(location = 0) out vec4 out_colour;

void main() { out_colour = pc.base_colour; }
