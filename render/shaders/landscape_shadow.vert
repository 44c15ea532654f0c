#version 450
#include "frame_constants.glsl"
#include "landscape_grid.glsl"

// The landscape mesh for the shadow views: the same vertices as the forward
// pass's landscape, through the view's view-projection matrix.
layout(push_constant) uniform Shadow_Push {
    mat4 view_projection;  // 0
} pc;

layout(location = 0) out vec2 out_uv;

void main() {
    Landscape_Vertex v;
    bool made = landscape_vertex(uint(gl_VertexIndex), v);
    out_uv = v.uv;
    gl_Position = made ? pc.view_projection * vec4(v.world, 1.0) : vec4(0.0, 0.0, 2.0, 1.0);
}
