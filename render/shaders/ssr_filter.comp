#version 450
// Screen-space reflection filter: a 5 x 5 gather of the trace's results,
// each neighbour weighted by its confidence and by how close its depth and
// normal are to the centre's, so that reflections do not bleed across
// edges. Image 1 is what the forward shading reads: the mean reflected
// colour and the mean confidence of the neighbourhood. At a scale of 2 the
// results are of half the prepass's size a side, each pixel read with the
// prepass pixel its trace started from.
layout(local_size_x = 16, local_size_y = 16) in;
#include "ssr_common.glsl"

layout(set = 0, binding = 0) uniform sampler2D trace_a;
layout(set = 0, binding = 1) uniform sampler2D prepass_depth;
layout(set = 0, binding = 2) uniform sampler2D prepass_normals;
layout(set = 0, binding = 3, rgba16f) uniform writeonly image2D filtered_a;
layout(set = 0, binding = 4) uniform sampler2D prepass_surface;
layout(set = 0, binding = 5) uniform sampler2D trace_b;
layout(set = 0, binding = 6, rgba16f) uniform writeonly image2D filtered_b;

layout(push_constant) uniform Push { uvec2 size; uint scale; uint zero; } pc;

void main() {
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = ivec2(pc.size);
    if (pixel.x >= size.x || pixel.y >= size.y) return;
    vec4 lin = frame_vec4(frame_depth_linearise);
    int scale = int(max(pc.scale, 1u));
    float d0 = texelFetch(prepass_depth, pixel * scale, 0).r;
    vec3 n0 = texelFetch(prepass_normals, pixel * scale, 0).xyz;
    if (d0 >= 1.0 || texelFetch(prepass_surface, pixel * scale, 0).a < 0.5) {
        imageStore(filtered_a, pixel, vec4(0.0));
        imageStore(filtered_b, pixel, vec4(0.0));
        return;
    }
    float z0 = ssr_view_distance(d0, lin);
    vec3 colour = vec3(0.0);
    float confidence = 0.0, weights = 0.0, nearest = 1e30;
    for (int y = -2; y <= 2; ++y)
        for (int x = -2; x <= 2; ++x) {
            ivec2 q = clamp(pixel + ivec2(x, y), ivec2(0), size - 1);
            float d = texelFetch(prepass_depth, q * scale, 0).r;
            if (d >= 1.0) continue;
            float z = ssr_view_distance(d, lin);
            vec3 n = texelFetch(prepass_normals, q * scale, 0).xyz;
            float w = exp(-abs(z - z0) / max(z0 * 0.02, 1e-6)) * pow(max(dot(n, n0), 0.0), 8.0);
            vec4 a = texelFetch(trace_a, q, 0);
            colour += a.rgb * a.a * w;
            confidence += a.a * w;
            weights += w;
            vec4 b = texelFetch(trace_b, q, 0);
            if (b.y > 0.0) nearest = min(nearest, b.x);
        }
    vec4 outcome = vec4(0.0);
    if (confidence > 1e-5) outcome = vec4(colour / confidence, confidence / max(weights, 1e-5));
    imageStore(filtered_a, pixel, outcome);
    imageStore(filtered_b, pixel, vec4(nearest < 1e30 ? nearest : 0.0, outcome.a, 0.0, 0.0));
}
