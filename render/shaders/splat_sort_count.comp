#version 450

// Radix sort, step 1 of a pass: how many keys of this tile of 4096 fall in
// each of the 256 bins of the pass's byte.
layout(local_size_x = 256) in;

#include "splat_common.glsl"

layout(push_constant) uniform Pass { uint pass; uint tiles; } pc;

shared uint counts[256];

void main() {
    uint t = gl_WorkGroupID.x, l = gl_LocalInvocationID.x;
    counts[l] = 0u;
    barrier();
    uint n = uint(keys.length());
    uint shift = pc.pass * 8u;
    uint capacity = order_capacity();
    for (uint k = 0u; k < 16u; ++k) {
        uint i = t * 4096u + k * 256u + l;
        if (i >= n) break;
        uint key = pc.pass == 0u ? keys[i] : order[i];
        atomicAdd(counts[(key >> shift) & 255u], 1u);
    }
    barrier();
    bins[t * 256u + l] = counts[l];
}
