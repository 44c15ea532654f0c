#version 450
// One bone of the skeleton overlay, made from the vertex index alone:
// vertices 0-23 are the bone's eight faces, a double pyramid from the
// parent's joint to the bone's own, widest a sixth of the way along;
// vertices 24-29 are a square facing the camera around the bone's joint,
// which the fragment stage rounds into a ball. A bone whose shape is off
// keeps only its joint.
layout(push_constant) uniform Skeleton_Push {
    mat4 view_projection;
    vec3 parent;
    float bone_width;
    vec3 position;
    float joint_radius;
    float exposure;
    float alpha;
    float shape;
    float zero;
} pc;

layout(location = 0) out vec3 out_normal;
layout(location = 1) out vec2 out_disc;  // -1 .. 1 across the joint's square
layout(location = 2) flat out float out_joint;
layout(location = 3) flat out vec3 out_forward;

// Corners: 0 the head, 1-4 the ring, 5 the tail. Four faces from the head,
// four to the tail.
const int faces[24] = int[24](0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 5, 2, 1, 5, 3, 2, 5, 4, 3, 5, 1, 4);

vec3 row_of(int r) { return vec3(pc.view_projection[0][r], pc.view_projection[1][r], pc.view_projection[2][r]); }

void main() {
    // The direction the camera looks along: w grows with the distance in
    // front of a perspective camera, depth along an orthographic one.
    vec3 w_row = row_of(3);
    out_forward = dot(w_row, w_row) > 1e-12 ? normalize(w_row) : normalize(row_of(2));
    int v = gl_VertexIndex;
    if (v >= 24) {
        const vec2 square[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, -1), vec2(1, 1), vec2(-1, 1));
        vec2 q = square[v - 24];
        vec4 centre = pc.view_projection * vec4(pc.position, 1.0);
        // A world length r across the view is r x the row's length in clip
        // units (the view turns without stretching).
        vec2 extent = pc.joint_radius * vec2(length(row_of(0)), length(row_of(1)));
        gl_Position = centre + vec4(q * extent, 0.0, 0.0);
        out_disc = q;
        out_joint = 1.0;
        out_normal = -out_forward;
        return;
    }
    out_disc = vec2(0.0);
    out_joint = 0.0;
    vec3 axis = pc.position - pc.parent;
    float len = length(axis);
    if (pc.shape < 0.5 || len <= 0.0) {
        // Every corner at one point: nothing is drawn.
        out_normal = vec3(0.0, 1.0, 0.0);
        gl_Position = pc.view_projection * vec4(pc.position, 1.0);
        return;
    }
    vec3 d = axis / len;
    vec3 u = normalize(cross(abs(d.y) < 0.9 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0), d));
    vec3 s = cross(d, u);
    vec3 ring = pc.parent + axis / 6.0;
    float r = pc.bone_width;
    vec3 corners[6] = vec3[6](pc.parent, ring + u * r, ring + s * r, ring - u * r, ring - s * r, pc.position);
    int tri = v / 3;
    vec3 a = corners[faces[tri * 3]], b = corners[faces[tri * 3 + 1]], c = corners[faces[tri * 3 + 2]];
    vec3 n = cross(b - a, c - a);
    // Faces wound outward, whichever way round the bone's frame turned out.
    bool inward = dot(n, (a + b + c) / 3.0 - ring) < 0.0;
    int k = v % 3;
    if (inward && k != 0) k = 3 - k;
    vec3 p = corners[faces[tri * 3 + k]];
    out_normal = normalize(inward ? -n : n);
    gl_Position = pc.view_projection * vec4(p, 1.0);
}
