#version 450
// Posterize: the brightness is cut to a few levels in display terms (after
// the exposure and the display gamma), and the colour scaled to it, so the
// bands fall evenly on screen and keep their hue.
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
    float l = luminance(max(c.rgb, vec3(0.0))) * scale;
    if (!(l > 1e-6)) {
        colour = vec4(0.0, 0.0, 0.0, c.a);
        return;
    }
    float shown = pow(min(l, 1.0), 1.0 / pc.gamma);
    float steps = max(pc.levels - 1.0, 1.0);
    float banded = max(floor(shown * steps + 0.5), 0.5) / steps;
    float target = pow(banded, pc.gamma) * max(l, 1.0);
    colour = vec4(max(c.rgb, vec3(0.0)) * (target / l), c.a);
}
