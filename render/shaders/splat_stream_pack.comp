#version 450

// Moves a staged file's decoded splats into the block pool: one block copy
// per four groups of 256 threads, one splat a thread. A pooled splat is five
// words: the position's 16-bit codes x | y << 16, z | file index << 16, the
// rotation texel as it stands, the scale codes and the opacity
// (x | y << 8 | z << 16 | opacity << 24), and the colour codes
// (r | g << 8 | b << 16); the file's codebook record in the file table
// turns the codes into values when the splats are projected.
layout(local_size_x = 256) in;

layout(std430, set = 0, binding = 0) readonly buffer Slot { uint slot[]; };
layout(std430, set = 0, binding = 1) writeonly buffer Pool { uint pool[]; };

layout(push_constant) uniform Push {
    uint file;
    uint texels;
    uint words;   // 5 x texels: where the block copies start
    uint copies;
} pc;

uint channel(uint texel, uint shift) { return (texel >> shift) & 255u; }

void main() {
    uint copy = gl_WorkGroupID.x / 4u;
    uint t = (gl_WorkGroupID.x % 4u) * 256u + gl_LocalInvocationID.x;
    if (copy >= pc.copies) return;
    uint c = pc.words + copy * 3u;
    uint block = slot[c], first = slot[c + 1u], end = slot[c + 2u];
    uint i = first + t;
    if (i >= end || i >= pc.texels) return;
    uint n = pc.texels;
    uint low = slot[i], high = slot[n + i], sc = slot[2u * n + i], qt = slot[3u * n + i], col = slot[4u * n + i];
    uint qx = channel(high, 16u) * 256u + channel(low, 16u);
    uint qy = channel(high, 8u) * 256u + channel(low, 8u);
    uint qz = channel(high, 0u) * 256u + channel(low, 0u);
    uint o = (block * 1024u + t) * 5u;
    pool[o] = qx | (qy << 16u);
    pool[o + 1u] = qz | (pc.file << 16u);
    pool[o + 2u] = qt;
    pool[o + 3u] = channel(sc, 16u) | (channel(sc, 8u) << 8u) | (channel(sc, 0u) << 16u) | (channel(col, 24u) << 24u);
    pool[o + 4u] = channel(col, 16u) | (channel(col, 8u) << 8u) | (channel(col, 0u) << 16u);
}
