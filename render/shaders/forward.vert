#version 450
#include "forward_common.glsl"
#include "placed_vertex.glsl"

// Positions as sent, skinned by the joint palette where the vertex has skin
// weights, then moved by the placement of the vertex's object.
layout(location = 0) in vec3 in_position;
layout(location = 1) in vec3 in_normal;
layout(location = 2) in vec2 in_uv;
layout(location = 3) in vec4 in_tangent;

layout(location = 0) out vec3 out_normal;
layout(location = 1) out vec2 out_uv;
layout(location = 2) out vec4 out_tangent;
layout(location = 3) out vec3 out_world;

void main() {
    uint v = uint(gl_VertexIndex);
    vec3 p = in_position, n = in_normal, t = in_tangent.xyz;
    skin_vertex(v, p, n, t);
    Object_Record o = vertex_object(v);
    vec3 world = affine(o.model[0], o.model[1], o.model[2], p, 1.0);
    out_normal = affine(o.normal[0], o.normal[1], o.normal[2], n, 0.0);
    out_tangent = vec4(affine(o.model[0], o.model[1], o.model[2], t, 0.0), in_tangent.w);
    out_uv = in_uv;
    out_world = world;
    gl_Position = pc.view_projection * vec4(world, 1.0);
}
