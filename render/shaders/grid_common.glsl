// Grid lines on the ground plane, every grid spacing with a stronger line
// every fifth, anti-aliased by their screen footprint and faded with the
// ground: the coverage of one fragment of the ground quad, 0 where no line
// passes or the plan turned the lines off (width 0). Needs ground_common.glsl.

// `footprint` is the change of p across one pixel (|d/dx| + |d/dy|).
float grid_lines(vec2 p, vec2 footprint, float spacing, float width) {
    vec2 g = p / spacing;
    vec2 w = footprint / spacing;
    vec2 d = abs(fract(g - 0.5) - 0.5);
    vec2 half_width = vec2(width / spacing * 0.5) + w * 0.5;
    vec2 a = 1.0 - smoothstep(half_width - w, half_width + w, d);
    return max(a.x, a.y);
}

float grid_coverage(vec3 world) {
    // The footprint comes from the interpolated position alone: a quad's
    // helper invocations need not see the frame constants (lavapipe's read
    // zeros), so derivatives of anything made from them are noise, and the
    // lines grew wide along every edge where a quad is partly covered.
    vec3 world_dx = dFdx(world), world_dy = dFdy(world);
    float width = frame_float(frame_grid_line_width);
    float spacing = frame_float(frame_grid_spacing);
    if (!(width > 0.0) || !(spacing > 0.0)) return 0.0;
    vec3 n = frame_vec3(frame_ground_normal);
    vec3 t1, t2;
    plane_axes(n, t1, t2);
    vec3 d = world - frame_vec3(frame_ground_point);
    vec2 p = vec2(dot(d, t1), dot(d, t2));
    vec2 footprint = abs(vec2(dot(world_dx, t1), dot(world_dx, t2))) + abs(vec2(dot(world_dy, t1), dot(world_dy, t2)));
    float minor = grid_lines(p, footprint, spacing, width * 0.02);
    float major = grid_lines(p, footprint, spacing * 5.0, width * 0.04);
    return max(minor * 0.35, major * 0.7) * ground_fade(world);
}

// The lines' brightness: the grid constant scaled back by the frame's
// exposure (the host writes it so), so that the lines show alike at any
// exposure, as the guides over the frame do: a dim sun balanced by a raised
// exposure does not blow them out.
vec3 grid_colour() { return vec3(frame_float(frame_grid_first)); }
