#version 450
// Screen-space ambient occlusion: points of the prepass within the world
// radius around the pixel that stand above its surface hide part of the
// sky. A spiral of samples turned per pixel; the a-trous passes remove the
// noise that leaves.
#include "ao_common.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out float occlusion;

void main() {
    float d = textureLod(input0, uv, 0.0).r;
    vec3 n = textureLod(input1, uv, 0.0).xyz;
    if (d >= 1.0 || dot(n, n) < 0.25 || pc.radius <= 0.0) {
        occlusion = 1.0;
        return;
    }
    n = normalize(n);
    vec3 p = world_at(uv, d);
    // The world size of a pixel here gives the radius in pixels.
    vec2 texel = 1.0 / max(pc.size, vec2(1.0));
    float pixel = max(length(world_at(uv + vec2(texel.x, 0.0), d) - p), 1e-7);
    float reach = clamp(pc.radius / pixel, 2.0, 0.15 * pc.size.y);
    float world_radius = reach * pixel;
    // Interleaved gradient noise turns the spiral per pixel and per sample.
    vec2 f = gl_FragCoord.xy + pc.sample_index * vec2(5.588238, 5.588238);
    float turn = 6.2831853 * fract(52.9829189 * fract(dot(f, vec2(0.06711056, 0.00583715))));
    int count = int(clamp(pc.samples, 1.0, 32.0));
    float hidden = 0.0;
    for (int i = 0; i < count; ++i) {
        float t = (float(i) + 0.5) / float(count);
        float a = float(i) * 2.3999632 + turn;
        vec2 at = uv + vec2(cos(a), sin(a)) * (reach * sqrt(t)) * texel;
        if (any(lessThan(at, vec2(0.0))) || any(greaterThan(at, vec2(1.0)))) continue;
        float ds = textureLod(input0, at, 0.0).r;
        if (ds >= 1.0) continue;
        vec3 v = world_at(at, ds) - p;
        float dist = length(v);
        float rise = dot(n, v) / max(dist, 1e-7);
        float falloff = clamp(1.0 - dist / world_radius, 0.0, 1.0);
        hidden += max(rise - 0.05, 0.0) * falloff;
    }
    occlusion = clamp(1.0 - pc.intensity * 3.0 * hidden / float(count), 0.0, 1.0);
}
