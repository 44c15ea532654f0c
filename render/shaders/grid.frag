#version 450
#include "ground_common.glsl"

// Grid lines on the ground plane, every grid spacing with a stronger line
// every fifth, anti-aliased by their screen footprint and faded with the
// ground; nothing when the plan turned the lines off (width 0).
layout(constant_id = 5) const uint soft_shadow = 0;

layout(location = 0) in vec3 in_world;
layout(location = 0) out vec4 out_colour;
layout(location = 1) out vec4 out_normal;

// `footprint` is the change of p across one pixel (|d/dx| + |d/dy|).
float lines(vec2 p, vec2 footprint, float spacing, float width) {
    vec2 g = p / spacing;
    vec2 w = footprint / spacing;
    vec2 d = abs(fract(g - 0.5) - 0.5);
    vec2 half_width = vec2(width / spacing * 0.5) + w * 0.5;
    vec2 a = 1.0 - smoothstep(half_width - w, half_width + w, d);
    return max(a.x, a.y);
}

void main() {
    // The footprint comes from the interpolated position alone: a quad's
    // helper invocations need not see the frame constants (lavapipe's read
    // zeros), so derivatives of anything made from them are noise, and the
    // lines grew wide along every edge where a quad is partly covered.
    vec3 world_dx = dFdx(in_world), world_dy = dFdy(in_world);
    float width = frame_float(frame_grid_line_width);
    float spacing = frame_float(frame_grid_spacing);
    if (!(width > 0.0) || !(spacing > 0.0)) discard;
    vec3 n = frame_vec3(frame_ground_normal);
    vec3 t1, t2;
    plane_axes(n, t1, t2);
    vec3 d = in_world - frame_vec3(frame_ground_point);
    vec2 p = vec2(dot(d, t1), dot(d, t2));
    vec2 footprint = abs(vec2(dot(world_dx, t1), dot(world_dx, t2))) + abs(vec2(dot(world_dy, t1), dot(world_dy, t2)));
    float minor = lines(p, footprint, spacing, width * 0.02);
    float major = lines(p, footprint, spacing * 5.0, width * 0.04);
    float a = max(minor * 0.35, major * 0.7) * ground_fade(in_world);
    if (!(a > 0.002)) discard;
    vec3 colour = vec3(0.55);
    out_colour = vec4(colour * a, a);
    out_normal = vec4(0.0);
}
