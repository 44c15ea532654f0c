#version 450
#include "ground_common.glsl"

// The ground plane as two triangles reaching the plan's extent around its
// point.
layout(location = 0) out vec3 out_world;

void main() {
    const vec2 corners[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, -1), vec2(1, 1), vec2(-1, 1));
    vec2 c = corners[gl_VertexIndex % 6];
    vec3 n = frame_vec3(frame_ground_normal);
    if (!(dot(n, n) > 0.5)) n = vec3(0.0, 1.0, 0.0);
    vec3 t1, t2;
    plane_axes(n, t1, t2);
    float extent = max(frame_float(frame_ground_extent), 1e-3);
    vec3 world = frame_vec3(frame_ground_point) + (t1 * c.x + t2 * c.y) * extent;
    out_world = world;
    gl_Position = pc.view_projection * vec4(world, 1.0);
    // The sample's sub-pixel jitter moves clip x and y by that much of w,
    // as it moves the scene's.
    gl_Position.xy += pc.jitter * gl_Position.w;
}
