#version 450
#include "forward_common.glsl"
#include "frame_constants.glsl"
#include "landscape_grid.glsl"

// The landscape mesh for the forward pass: no vertex input; the fragment
// shader gets the world normal, the patch coordinate, a tangent along the
// patch's x axis and the world position.
layout(location = 0) out vec3 out_normal;
layout(location = 1) out vec2 out_uv;
layout(location = 2) out vec4 out_tangent;
layout(location = 3) out vec3 out_world;
layout(location = 4) out float out_bone_weight;  // no skin: 0

void main() {
    Landscape_Vertex v;
    if (!landscape_vertex(uint(gl_VertexIndex), v)) {
        out_normal = vec3(0.0, 1.0, 0.0);
        out_uv = vec2(0.0);
        out_tangent = vec4(1.0, 0.0, 0.0, 1.0);
        out_world = vec3(0.0);
        out_bone_weight = 0.0;
        gl_Position = vec4(0.0, 0.0, 2.0, 1.0);
        return;
    }
    out_normal = v.normal;
    out_uv = v.uv;
    mat4 world = frame_mat4(frame_landscape_world);
    out_tangent = vec4(normalize(world[0].xyz + vec3(1e-9, 0.0, 0.0)), 1.0);
    out_world = v.world;
    out_bone_weight = 0.0;
    gl_Position = pc.view_projection * vec4(v.world, 1.0);
    // The sample's sub-pixel jitter moves clip x and y by that much of w.
    gl_Position.xy += pc.jitter * gl_Position.w;
}
