#version 450
// The transparency layers composited over the frame: the weighted mean of
// the fragments' colours times their coverage, premultiplied (the pipeline
// blends one, one minus source alpha), so that 2^-sum of the background
// stays.
#include "oit_common.glsl"

layout(set = 0, binding = 0, r32ui) uniform readonly uimage2DArray oit_layers;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_colour;

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    uint w[9];
    for (int i = 0; i < 9; ++i) w[i] = imageLoad(oit_layers, ivec3(p, i)).r;
    float weight = oit_sum(w[6], w[7]);
    if (!(weight > 0.0) || w[8] == 0u) {
        out_colour = vec4(0.0) + 1e-30 * uv.x;
        return;
    }
    vec3 mean = vec3(oit_sum(w[0], w[1]), oit_sum(w[2], w[3]), oit_sum(w[4], w[5])) / weight;
    float covered = 1.0 - exp2(-float(w[8]) / oit_unit);
    out_colour = vec4(mean * covered, covered);
}
