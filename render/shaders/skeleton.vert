#version 450
// One bone or joint of the skeleton overlay: a box of 36 vertices around
// the segment from `from` to `to` (`from.w` its half width), shaded by its
// faces' facing.
layout(push_constant) uniform Skeleton_Push {
    mat4 view_projection;
    vec4 from;
    vec4 to;
    vec4 colour;
} pc;

layout(location = 0) out vec3 out_normal;

const int faces[36] = int[36](0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                              2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5);

void main() {
    vec3 axis = pc.to.xyz - pc.from.xyz;
    float len = length(axis);
    vec3 w = len > 1e-12 ? axis / len : vec3(0.0, 1.0, 0.0);
    vec3 u = normalize(cross(abs(w.y) < 0.9 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0), w));
    vec3 v = cross(w, u);
    int corner = faces[gl_VertexIndex % 36];
    float r = max(pc.from.w, 1e-6);
    vec3 local = vec3((corner & 1) != 0 ? r : -r, (corner & 2) != 0 ? r : -r, (corner & 4) != 0 ? len + r : -r);
    vec3 p = pc.from.xyz + u * local.x + v * local.y + w * local.z;
    out_normal = normalize(u * sign(local.x) + v * sign(local.y) + w * sign(local.z - len * 0.5));
    gl_Position = pc.view_projection * vec4(p, 1.0);
}
