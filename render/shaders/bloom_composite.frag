#version 450
// The frame with its bloom added; the edge fade lets the glow die out
// towards the border of the frame.
#include "bloom_common.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

void main() {
    vec4 frame = texture(input0, uv);
    vec3 glow = texture(input1, uv).rgb;
    float fade = 1.0;
    if (pc.pass_value > 0.0) {
        vec2 edge = min(uv, 1.0 - uv);
        fade = smoothstep(0.0, pc.pass_value, min(edge.x, edge.y));
    }
    colour = vec4(frame.rgb + glow * pc.intensity * fade, frame.a);
}
