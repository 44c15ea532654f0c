// The thin-walls buffer (forward binding 52): a 32-byte head (the padded
// box's minimum, a valid flag, its maximum, thin_wall_min), then for each
// axis 768 x 768 cells of eight u32 depths.
layout(std430, set = 0, binding = 52) buffer Thin_Walls {
    vec4 box_min;  // w: 1 when measured
    vec4 box_max;  // w: thin_wall_min
    uint words[];
} thin_walls;

uint thin_walls_cell(uint axis, uvec2 cell) { return ((axis * 768u + cell.y) * 768u + cell.x) * 8u; }
