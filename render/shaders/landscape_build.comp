#version 450

// One run of shaping layers over the whole height field: every texel's
// height goes through the run's layers in order. A run with no shaping
// layer before it starts from 0; a later one (after an erosion layer) from
// the height the texel holds. Each invocation reads and writes its own
// texel only.
layout(local_size_x = 8, local_size_y = 8) in;

layout(std430, set = 0, binding = 0) readonly buffer Layers { uint layer_words[]; };
layout(set = 0, binding = 1, r32f) uniform image2D heights;

#define LANDSCAPE_LAYER_WORDS layer_words
#include "landscape_noise.glsl"

layout(push_constant) uniform Build_Push {
    uint resolution;
    uint layer_count;
    uint first;
    uint end;
    vec2 size;
} pc;

void main() {
    uvec2 p = gl_GlobalInvocationID.xy;
    if (p.x >= pc.resolution || p.y >= pc.resolution) return;
    uint end = min(pc.end, pc.layer_count);
    bool shaped_before = false;
    for (uint k = 0u; k < min(pc.first, pc.layer_count); ++k)
        if (landscape_shapes(layer_words[k * 16u])) shaped_before = true;
    float h = shaped_before ? imageLoad(heights, ivec2(p)).r : 0.0;
    vec2 at = landscape_texel_position(p, pc.resolution, pc.size);
    h = landscape_run(h, pc.first, end, at.x, at.y);
    imageStore(heights, ivec2(p), vec4(h, 0.0, 0.0, 0.0));
}
