#version 450

// Radix sort, step 3 of a pass: each key of the tile goes to its bin's next
// place, stably. The tile is read in 16 rounds of 256 keys; within a round
// a key's rank among the keys of its bin before it comes from a bit mask a
// bin (256 bits) of the round's threads.
layout(local_size_x = 256) in;

#include "splat_common.glsl"

layout(push_constant) uniform Pass { uint pass; uint tiles; } pc;

shared uint next[256];
shared uint masks[256 * 8];

void main() {
    uint t = gl_WorkGroupID.x, l = gl_LocalInvocationID.x;
    uint n = uint(keys.length());
    uint capacity = order_capacity();
    uint shift = pc.pass * 8u;
    next[l] = bins[t * 256u + l];
    for (uint k = 0u; k < 16u; ++k) {
        for (uint m = 0u; m < 8u; ++m) masks[l * 8u + m] = 0u;
        barrier();
        uint i = t * 4096u + k * 256u + l;
        bool valid = i < n;
        uint key = 0u, index = 0u, bin = 0u;
        if (valid) {
            key = pc.pass == 0u ? keys[i] : order[i];
            index = pc.pass == 0u ? i : order[capacity + i];
            bin = (key >> shift) & 255u;
            atomicOr(masks[bin * 8u + l / 32u], 1u << (l & 31u));
        }
        barrier();
        if (valid) {
            uint rank = bitCount(masks[bin * 8u + l / 32u] & ((1u << (l & 31u)) - 1u));
            for (uint w = 0u; w < l / 32u; ++w) rank += bitCount(masks[bin * 8u + w]);
            uint place = next[bin] + rank;
            if (pc.pass == 0u) {
                order[place] = key;
                order[capacity + place] = index;
            } else {
                order[2u * capacity + place] = index;
            }
        }
        barrier();
        uint here = 0u;
        for (uint w = 0u; w < 8u; ++w) here += bitCount(masks[l * 8u + w]);
        next[l] += here;
        barrier();
    }
}
