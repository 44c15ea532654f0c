#version 450
// The thin-walls measurement: the model rasterised along one world axis
// into 768 x 768 cells; each cell keeps the eight nearest surface depths
// (0 to 1 across the padded box, as u32 of the float's bits, sorted) by an
// atomic insertion.
#include "thin_walls_common.glsl"

layout(push_constant) uniform Shadow_Push {
    mat4 view_projection;
    float material_index;
    float far;
    float emissive;
    float zero0;
    vec3 axis;  // x: the axis 0, 1 or 2
    float zero1;
} pc;

layout(location = 0) in vec2 in_uv;

void main() {
    uint axis = uint(pc.axis.x + 0.5);
    ivec2 cell = ivec2(gl_FragCoord.xy);
    if (cell.x < 0 || cell.y < 0 || cell.x >= 768 || cell.y >= 768) return;
    uint value = floatBitsToUint(clamp(gl_FragCoord.z, 0.0, 1.0));
    uint base = thin_walls_cell(axis, uvec2(cell));
    for (uint i = 0u; i < 8u; ++i) {
        uint before = atomicMin(thin_walls.words[base + i], value);
        value = max(before, value);
        if (value == 0xFFFFFFFFu) break;
    }
    if (in_uv.x > 1e30) atomicMin(thin_walls.words[base], 0u);
}
