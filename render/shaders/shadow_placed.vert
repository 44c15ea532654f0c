#version 450
#include "placed_vertex.glsl"

// The shadow views (the key light's cascades and the atlas faces), the
// outline masks, the floor's occluder layers, the pick and the thin-wall
// measurement draw the forward scene with this vertex shader: each vertex
// skinned and placed as the forward pass draws it, then through the view's
// view-projection matrix; the texture coordinate is passed on for the
// fragment shaders that read the material.
layout(push_constant) uniform Shadow_Push {
    mat4 view_projection;  // 0
} pc;

layout(location = 0) in vec3 in_position;
layout(location = 1) in vec3 in_normal;
layout(location = 2) in vec2 in_uv;

layout(location = 0) out vec2 out_uv;

void main() {
    uint v = uint(gl_VertexIndex);
    vec3 p = in_position, n = in_normal, t = vec3(0.0);
    skin_vertex(v, p, n, t);
    Object_Record o = vertex_object(v);
    vec3 world = affine(o.model[0], o.model[1], o.model[2], p, 1.0);
    out_uv = in_uv + 1e-7 * in_normal.xy;
    gl_Position = pc.view_projection * vec4(world, 1.0);
}
