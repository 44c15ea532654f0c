#version 450
// The occlusion (or the traced indirect light) of a reduced slot brought up
// to full size: the four nearest texels of the smaller picture, each
// weighted by its bilinear share and by how near its depth lies to this
// pixel's; depths within the world radius count fully (offset 100 holds
// 4 / R, 0 when there is no radius: then the plain bilinear value).
#include "ao_common.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 result;

void main() {
    vec2 size = max(pc.size, vec2(1.0));
    float d0 = textureLod(input1, uv, 0.0).r;
    vec2 at = uv * size - 0.5;
    vec2 base = floor(at);
    vec2 f = at - base;
    if (d0 >= 1.0 || !(pc.intensity > 0.0)) {
        result = textureLod(input0, uv, 0.0);
        return;
    }
    float z0 = length(world_at(uv, d0) - pc.eye);
    vec4 sum = vec4(0.0);
    float weight = 0.0;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            vec2 tap = (base + vec2(x, y) + 0.5) / size;
            float d = textureLod(input1, tap, 0.0).r;
            if (d >= 1.0) continue;
            float z = length(world_at(tap, d) - pc.eye);
            float w = (x == 0 ? 1.0 - f.x : f.x) * (y == 0 ? 1.0 - f.y : f.y);
            w *= exp(-abs(z - z0) * pc.intensity);
            vec4 v = textureLod(input0, tap, 0.0);
            if (any(isnan(v)) || any(isinf(v))) continue;
            sum += v * w;
            weight += w;
        }
    result = weight > 1e-6 ? sum / weight : textureLod(input0, uv, 0.0);
}
