#version 450
// Posterize: each channel is cut to a few levels in display terms (after
// the exposure and the display gamma), then taken back to linear light,
// so the bands fall evenly on screen.
#include "post_common.glsl"

layout(push_constant) uniform Posterize_Push {
    float levels;
    float exposure_scale;
    float gamma;
    float op;
} pc;

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

void main() {
    vec4 c = texture(input0, uv);
    float scale = max(pc.exposure_scale, 1e-6);
    vec3 shown = pow(clamp(c.rgb * scale, 0.0, 1.0), vec3(1.0 / pc.gamma));
    float steps = max(pc.levels - 1.0, 1.0);
    vec3 banded = floor(shown * steps + 0.5) / steps;
    colour = vec4(pow(banded, vec3(pc.gamma)) / scale, c.a);
}
