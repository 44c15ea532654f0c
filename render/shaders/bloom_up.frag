#version 450
// One doubling of the bloom chain: the smaller level through a 3 x 3 tent
// widened by the radius, added to this level's down image.
#include "bloom_common.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

void main() {
    vec2 t = pc.input_texel * pc.pass_value;
    vec3 s = texture(input0, uv).rgb * 4.0;
    s += (texture(input0, uv + vec2(-t.x, 0)).rgb + texture(input0, uv + vec2(t.x, 0)).rgb +
          texture(input0, uv + vec2(0, -t.y)).rgb + texture(input0, uv + vec2(0, t.y)).rgb) * 2.0;
    s += texture(input0, uv + vec2(-t.x, -t.y)).rgb + texture(input0, uv + vec2(t.x, -t.y)).rgb +
         texture(input0, uv + vec2(-t.x, t.y)).rgb + texture(input0, uv + vec2(t.x, t.y)).rgb;
    colour = vec4(s / 16.0 + texture(input1, uv).rgb, 1.0);
}
