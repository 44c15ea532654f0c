#version 450

// The scene guides, made from the vertex index alone. Edges are thin
// screen-space quads (six vertices each): kind 0 the three axes from the
// origin, one step long (red x, green y, blue z); kind 1 the outline of a
// cube one step wide standing on the floor at the guide's corner; kind 2 a
// filled square 1.75 wide lying on the floor around the guide; kind 3 the
// print bed's outline (its box when it has a height) around the guide,
// green when the model fits and amber on the axes it does not.
layout(push_constant) uniform Overlay_Push {
    mat4 view_projection;
    vec4 guide;
    float zero;
    float up_y;
    float up_z;
    float kind;
    vec4 common_values;  // exposure compensation, pass alpha, 0.025 x step, 0
    vec4 print_bed;      // x, y, z, fit code
} pc;

layout(location = 0) out vec4 out_colour;


// The corners of a unit box, bit 0 along the first horizontal axis, bit 1
// along the second, bit 2 up; its twelve edges as corner pairs, the bottom
// rectangle first (a print bed without height draws only those four).
const ivec2 box_edges[12] = ivec2[12](ivec2(0, 1), ivec2(2, 3), ivec2(0, 2), ivec2(1, 3), ivec2(4, 5), ivec2(6, 7),
                                      ivec2(4, 6), ivec2(5, 7), ivec2(0, 4), ivec2(1, 5), ivec2(2, 6), ivec2(3, 7));

vec3 up_axis() { return pc.up_y > 0.5 ? vec3(0.0, 1.0, 0.0) : vec3(0.0, 0.0, 1.0); }
vec3 side_axis() { return vec3(1.0, 0.0, 0.0); }
vec3 other_axis() { return cross(side_axis(), up_axis()); }

vec3 box_corner(int c, vec3 origin, vec3 size) {
    return origin + side_axis() * (float(c & 1) * size.x) + other_axis() * (float((c >> 1) & 1) * size.y) +
           up_axis() * (float((c >> 2) & 1) * size.z);
}

vec2 ndc_of(vec3 p) {
    vec4 c = pc.view_projection * vec4(p, 1.0);
    return c.xy / max(abs(c.w), 1e-6);
}

// An edge as a screen-facing quad whose half-width is the guide's line
// width (0.025 steps) seen at the end the vertex belongs to.
vec4 edge_vertex(vec3 a, vec3 b, int corner) {
    vec4 ca = pc.view_projection * vec4(a, 1.0);
    vec4 cb = pc.view_projection * vec4(b, 1.0);
    vec2 na = ndc_of(a), nb = ndc_of(b);
    vec2 d = nb - na;
    d = dot(d, d) > 1e-12 ? normalize(d) : vec2(1.0, 0.0);
    const int end_of[6] = int[6](0, 1, 1, 0, 1, 0);
    const float side_of[6] = float[6](-1.0, -1.0, 1.0, -1.0, 1.0, 1.0);
    vec3 at = end_of[corner] == 0 ? a : b;
    vec2 n0 = end_of[corner] == 0 ? na : nb;
    float width = pc.common_values.z;
    float half_width = 1e-3;
    for (int i = 0; i < 3; ++i) {
        vec3 offset = vec3(0.0);
        offset[i] = width;
        half_width = max(half_width, length(ndc_of(at + offset) - n0));
    }
    vec2 across = vec2(-d.y, d.x) * half_width;
    vec4 c = end_of[corner] == 0 ? ca : cb;
    c.xy += across * side_of[corner] * c.w;
    return c;
}

void main() {
    int kind = int(pc.kind + 0.5);
    int edge = gl_VertexIndex / 6, corner = gl_VertexIndex % 6;
    vec3 g = pc.guide.xyz;
    vec3 colour = vec3(0.9);
    float alpha = 1.0;
    if (kind == 0) {
        vec3 axis = edge == 0 ? vec3(1.0, 0.0, 0.0) : edge == 1 ? vec3(0.0, 1.0, 0.0) : vec3(0.0, 0.0, 1.0);
        colour = axis;
        gl_Position = edge_vertex(g, g + axis * pc.guide.w, corner);
    } else if (kind == 1) {
        ivec2 e = box_edges[edge % 12];
        vec3 size = vec3(pc.guide.w);
        gl_Position = edge_vertex(box_corner(e.x, g, size), box_corner(e.y, g, size), corner);
    } else if (kind == 2) {
        const vec2 square[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, -1), vec2(1, 1), vec2(-1, 1));
        vec2 s = square[corner] * 0.5 * pc.guide.w;
        gl_Position = pc.view_projection * vec4(g + side_axis() * s.x + other_axis() * s.y, 1.0);
        alpha = 0.3;
    } else {
        ivec2 e = box_edges[edge % 12];
        vec3 size = vec3(pc.print_bed.x, pc.print_bed.y, pc.print_bed.z);
        vec3 origin = g - side_axis() * (0.5 * size.x) - other_axis() * (0.5 * size.y);
        gl_Position = edge_vertex(box_corner(e.x, origin, size), box_corner(e.y, origin, size), corner);
        colour = int(pc.print_bed.w + 0.5) == 0 ? vec3(0.3, 0.85, 0.4) : vec3(1.0, 0.6, 0.1);
    }
    float a = alpha * pc.common_values.y;
    out_colour = vec4(colour * pc.common_values.x * a, a);
}
