#version 450

// One level of the floor occluder's pyramid. Layer 0 of the depth image
// holds the model seen from above (depth 0 at the top of the occlusion box),
// layer 1 seen from below (depth 0 at its bottom); 1.0 is nothing. Each
// texel of level k covers a square of `step` x `step` depth texels and
// keeps: the height above the floor plane of the highest model point over
// the square, of the lowest one, the covered fraction, and 1 when any of it
// is covered (the heights are the box's top and bottom where nothing is).
layout(local_size_x = 8, local_size_y = 8) in;

layout(set = 0, binding = 0) uniform sampler2DArray occluder_depth;
layout(set = 0, binding = 1, rgba32f) uniform writeonly image2D level;

layout(push_constant) uniform Occlusion_Push {
    uint size;
    uint step;
    uint zero0;
    uint zero1;
    float top;
    float bottom;
    float span;
    uint zero2;
} pc;

void main() {
    uvec2 p = gl_GlobalInvocationID.xy;
    if (p.x >= pc.size || p.y >= pc.size) return;
    float nearest_down = 1.0, nearest_up = 1.0;
    uint covered = 0u;
    ivec2 origin = ivec2(p * pc.step);
    for (uint y = 0u; y < pc.step; ++y)
        for (uint x = 0u; x < pc.step; ++x) {
            ivec2 q = origin + ivec2(x, y);
            float down = texelFetch(occluder_depth, ivec3(q, 0), 0).r;
            float up = texelFetch(occluder_depth, ivec3(q, 1), 0).r;
            nearest_down = min(nearest_down, down);
            nearest_up = min(nearest_up, up);
            if (down < 1.0) covered += 1u;
        }
    float highest = pc.top - nearest_down * pc.span;
    float lowest = pc.bottom + nearest_up * pc.span;
    float fraction = float(covered) / float(pc.step * pc.step);
    imageStore(level, ivec2(p), vec4(highest, lowest, fraction, covered > 0u ? 1.0 : 0.0));
}
