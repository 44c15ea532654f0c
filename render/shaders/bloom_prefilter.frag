#version 450
// The bright part of the frame at half size: a soft knee below the
// threshold, and no value above 64 so a hot pixel cannot flood the chain.
// With the option set the backdrop (depth at the far plane) gives no glow.
#include "bloom_common.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

void main() {
    vec3 c = min(down13(input0, uv, pc.input_texel), vec3(64.0));
    if (any(isnan(c))) c = vec3(0.0);
    float l = max(max(c.r, c.g), c.b);
    float knee = max(pc.threshold * 0.5, 1e-4);
    float soft = clamp(l - pc.threshold + knee, 0.0, 2.0 * knee);
    soft = soft * soft / (4.0 * knee);
    float weight = max(soft, l - pc.threshold) / max(l, 1e-4);
    if (pc.option > 0.5 && textureLod(input2, uv, 0.0).r >= 1.0) weight = 0.0;
    colour = vec4(c * weight, 1.0);
}
