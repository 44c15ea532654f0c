#version 450

// One view's level-of-detail pieces culled on the GPU: each invocation tests
// one piece's world box against the view's six planes and, when it is seen,
// appends an indexed indirect draw of its chosen level to its batch's range
// of commands (the range starts at the batch's first piece) and counts it.
// A piece that cannot follow one bone is always drawn at its first level.
layout(local_size_x = 64) in;

struct Piece {
    vec3 lo;
    uint object;
    vec3 hi;
    uint batch;
    uint first_index;
    uint index_count;
    uint batch_first_piece;
    uint deforms;
    uint rigid_bone;
    uint first_level;
    uint level_count;
    uint pad;
};

layout(std430, set = 0, binding = 0) readonly buffer Pieces { Piece pieces[]; };
// Each piece's world box: min x, y, z, max x, y, z.
layout(std430, set = 0, binding = 1) readonly buffer Boxes { float boxes[]; };
// Indexed indirect draws: index count, instance count, first index, vertex
// offset, first instance.
layout(std430, set = 0, binding = 2) writeonly buffer Commands { uint commands[]; };
layout(std430, set = 0, binding = 3) buffer Counts { uint counts[]; };
layout(std430, set = 0, binding = 4) readonly buffer Joints { vec4 joints[]; };
// Level records: first index, index count, error (as bits).
layout(std430, set = 0, binding = 5) readonly buffer Levels { uint levels[]; };

layout(push_constant) uniform View {
    vec4 planes[4];
    vec4 near_plane;
    vec4 far_plane;
    uint piece_count;
    uint command_base;
    uint count_base;
    uint instances;
    vec3 eye;
    float level_factor;
} pc;

bool outside(vec4 p, vec3 lo, vec3 hi) {
    vec3 q = mix(lo, hi, greaterThanEqual(p.xyz, vec3(0.0)));
    return dot(p.xyz, q) + p.w < 0.0;
}

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= pc.piece_count) return;
    Piece piece = pieces[i];
    if (piece.level_count == 0u) return;
    uint level = piece.first_level;
    if (piece.deforms == 0u) {
        vec3 lo = vec3(boxes[6u * i], boxes[6u * i + 1u], boxes[6u * i + 2u]);
        vec3 hi = vec3(boxes[6u * i + 3u], boxes[6u * i + 4u], boxes[6u * i + 5u]);
        for (int k = 0; k < 4; ++k)
            if (outside(pc.planes[k], lo, hi)) return;
        if (outside(pc.near_plane, lo, hi) || outside(pc.far_plane, lo, hi)) return;
        vec3 gap = max(max(lo - pc.eye, pc.eye - hi), vec3(0.0));
        float d = length(gap);
        if (pc.level_factor > 0.0 && d > 0.0)
            for (uint l = 1u; l < piece.level_count; ++l)
                if (pc.level_factor * uintBitsToFloat(levels[3u * (piece.first_level + l) + 2u]) / d <= 1.0)
                    level = piece.first_level + l;
    }
    uint slot = atomicAdd(counts[pc.count_base + piece.batch], 1u);
    uint at = 5u * (pc.command_base + piece.batch_first_piece + slot);
    commands[at] = levels[3u * level + 1u];
    commands[at + 1u] = pc.instances;
    commands[at + 2u] = levels[3u * level];
    commands[at + 3u] = 0u;
    commands[at + 4u] = 0u;
}
