#version 450

// One sorted splat an instance: its ellipse as one triangle around the unit
// circle (3 vertices) or a quad (6), in the ellipse's axes.
#define SPLAT_RW readonly
#include "splat_common.glsl"

layout(location = 0) out vec2 local;
layout(location = 1) out vec4 colour;

const vec2 triangle[3] = vec2[](vec2(0.0, 2.0), vec2(-1.7320508, -1.0), vec2(1.7320508, -1.0));
const vec2 quad[6] = vec2[](vec2(-1.0, -1.0), vec2(1.0, -1.0), vec2(1.0, 1.0), vec2(-1.0, -1.0), vec2(1.0, 1.0),
                            vec2(-1.0, 1.0));

void main() {
    uint splat = order[2u * order_capacity() + uint(gl_InstanceIndex)];
    uint o = splat * 8u;
    vec2 centre = vec2(uintBitsToFloat(projected[o]), uintBitsToFloat(projected[o + 1u]));
    vec2 axis1 = unpackHalf2x16(projected[o + 2u]);
    vec2 axis2 = unpackHalf2x16(projected[o + 3u]);
    vec2 rg = unpackHalf2x16(projected[o + 4u]);
    vec2 ba = unpackHalf2x16(projected[o + 5u]);
    float depth = uintBitsToFloat(projected[o + 6u]);
    vec2 q = (frame.flags & FRAME_QUADS) != 0u ? quad[gl_VertexIndex % 6] : triangle[gl_VertexIndex % 3];
    local = q;
    colour = vec4(rg, ba);
    gl_Position = vec4(centre + q.x * axis1 + q.y * axis2, depth, 1.0);
}
