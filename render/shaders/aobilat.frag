#version 450
// One a-trous step of the occlusion's blur: a 5 x 5 B-spline kernel with
// taps `step` pixels apart, each weighted down where the depth or the
// normal differs from the centre's, so the blur stops at edges. Every
// channel is blurred: on the traced tier green is the key light's traced
// visibility.
#include "ao_common.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 occlusion;

void main() {
    vec2 texel = 1.0 / max(pc.size, vec2(1.0));
    float d0 = textureLod(input1, uv, 0.0).r;
    vec4 centre = textureLod(input0, uv, 0.0);
    if (d0 >= 1.0) {
        occlusion = centre;
        return;
    }
    vec3 n0 = textureLod(input2, uv, 0.0).xyz;
    float z0 = length(world_at(uv, d0) - pc.eye);
    const float kernel[3] = float[](0.375, 0.25, 0.0625);
    vec4 sum = vec4(0.0);
    float weight = 0.0;
    for (int y = -2; y <= 2; ++y)
        for (int x = -2; x <= 2; ++x) {
            vec2 at = uv + vec2(x, y) * pc.radius * texel;
            float d = textureLod(input1, at, 0.0).r;
            if (d >= 1.0) continue;
            float z = length(world_at(at, d) - pc.eye);
            vec3 n = textureLod(input2, at, 0.0).xyz;
            float w = kernel[abs(x)] * kernel[abs(y)];
            w *= exp(-abs(z - z0) / max(0.02 * z0, 1e-6));
            w *= pow(max(dot(n, n0), 0.0), 8.0);
            sum += textureLod(input0, at, 0.0) * w;
            weight += w;
        }
    occlusion = weight > 1e-6 ? sum / weight : centre;
}
