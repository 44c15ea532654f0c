#version 450

// Radix sort, step 2 of a pass: the tiles' bin counts become the first
// output place of each (tile, bin), bins in order and tiles in order within
// a bin, so that the placing keeps equal keys in their order. After the
// second pass the six draws are filled from the drawn count: front first,
// six chunks of nearly equal size in sorted order; otherwise one draw of
// all.
layout(local_size_x = 256) in;

#include "splat_common.glsl"

layout(push_constant) uniform Pass { uint pass; uint tiles; } pc;

shared uint totals[256];

void main() {
    uint b = gl_LocalInvocationID.x;
    uint sum = 0u;
    for (uint t = 0u; t < pc.tiles; ++t) {
        uint c = bins[t * 256u + b];
        bins[t * 256u + b] = sum;
        sum += c;
    }
    totals[b] = sum;
    barrier();
    if (b == 0u) {
        uint running = 0u;
        for (uint k = 0u; k < 256u; ++k) {
            uint c = totals[k];
            totals[k] = running;
            running += c;
        }
    }
    barrier();
    uint base = totals[b];
    for (uint t = 0u; t < pc.tiles; ++t) bins[t * 256u + b] += base;
    if (pc.pass == 1u && b < 6u) {
        uint drawn = min(draw[0], frame.count);
        uint first = 0u, n = 0u;
        if ((frame.flags & FRAME_FRONT_FIRST) != 0u) {
            first = drawn * b / 6u;
            n = drawn * (b + 1u) / 6u - first;
        } else if (b == 0u) {
            n = drawn;
        }
        draw[4u + b * 4u + 1u] = n;
        draw[4u + b * 4u + 3u] = first;
    }
}
