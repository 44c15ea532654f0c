// The splat pass's buffers (one set, every binding a storage buffer) and
// the records they hold.
//
// Records: 12 words a splat: position xyz, opacity, covariance xx xy xz yy
// yz zz, colour rgb as halves (word 10: r | g << 16, word 11: b).
// Sh: per-splat higher-order coefficients as halves, Frame.sh_words words a
// splat; with the palette flag the splats' palette indices come first (one
// word a splat), then the palette's entries of sh_words words.
// Projected: 8 words a splat: centre in clip space xy, the two ellipse axes
// (clip units, halves), colour rgba (halves), clip depth.
// Keys: one 16-bit depth key a splat; 0xFFFF for a splat that is not drawn.
// Bins: 256 counts (then offsets) a tile of 4096 keys.
// Draw: word 0 counts the drawn splats, words 1-3 spare; then six draws.
// Order: three arrays of the buffer's capacity: pass 0's keys and indices,
// then the sorted indices.

// The vertex stage only reads (it defines SPLAT_RW as readonly).
#ifndef SPLAT_RW
#define SPLAT_RW
#endif

layout(std430, set = 0, binding = 0) readonly buffer Records { uint records[]; };
layout(std430, set = 0, binding = 1) readonly buffer Sh { uint sh[]; };
layout(std430, set = 0, binding = 2) readonly buffer Frame {
    mat4 view;
    mat4 projection;
    vec3 eye;
    float one;
    vec2 size;
    float log_near;
    float log_range;
    uint count;
    uint sh_degree;
    uint sh_words;
    uint flags;
} frame;
layout(std430, set = 0, binding = 3) SPLAT_RW buffer Projected { uint projected[]; };
layout(std430, set = 0, binding = 4) SPLAT_RW buffer Keys { uint keys[]; };
layout(std430, set = 0, binding = 5) SPLAT_RW buffer Bins { uint bins[]; };
layout(std430, set = 0, binding = 6) SPLAT_RW buffer Draw { uint draw[]; };
layout(std430, set = 0, binding = 7) SPLAT_RW buffer Order { uint order[]; };

const uint SPLAT_FLAG_PALETTE = 4u;
const uint FRAME_QUADS = 0x200u;
const uint FRAME_FRONT_FIRST = 0x400u;
const uint KEY_HIDDEN = 0xFFFFu;

uint order_capacity() { return uint(order.length()) / 3u; }
