#version 450
#include "forward_common.glsl"
#include "placed_vertex.glsl"
#include "frame_constants.glsl"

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
layout(location = 4) out float out_bone_weight;

// 1: the scene is one object, whose record every vertex takes without
// reading its owner (the same record: the picture is the same, and the
// CPU rasteriser saves a gather a vertex).
layout(constant_id = 10) const uint one_object = 0;

// The weights view (frame constants at 58816: the bone, then 1 while the
// view is shown): the bone's share of vertex v's skin weights; 0 for a
// vertex it does not move, for no bone (-1) and outside the view.
float shown_bone_weight(uint v) {
    vec2 view = frame_vec2(58816u);
    if (view.y < 0.5 || !(view.x >= 0.0) || v >= skin.words[0]) return 0.0;
    uint bone = uint(view.x + 0.5);
    uint bones[4];
    vec4 weights;
    skin_entry(v, bones, weights);
    float total = weights.x + weights.y + weights.z + weights.w, share = 0.0;
    for (int k = 0; k < 4; ++k)
        if (bones[k] == bone) share += weights[k];
    return total > 0.0 ? share / total : 0.0;
}

void main() {
    uint v = uint(gl_VertexIndex);
    vec3 p = in_position, n = in_normal, t = in_tangent.xyz;
    skin_vertex(v, p, n, t);
    Object_Record o;
    if (one_object != 0u) o = objects.records[0];
    else o = vertex_object(v);
    vec3 world = affine(o.model[0], o.model[1], o.model[2], p, 1.0);
    out_normal = affine(o.normal[0], o.normal[1], o.normal[2], n, 0.0);
    out_tangent = vec4(affine(o.model[0], o.model[1], o.model[2], t, 0.0), in_tangent.w);
    out_uv = in_uv;
    out_world = world;
    out_bone_weight = shown_bone_weight(v);
    gl_Position = pc.view_projection * vec4(world, 1.0);
    // The sample's sub-pixel jitter moves clip x and y by that much of w.
    gl_Position.xy += pc.jitter * gl_Position.w;
}
