#version 450
#include "forward_common.glsl"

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

// Head: the entry count and three zero words; then three words an entry
// (four u16 joints, four u8 weights).
layout(std430, set = 0, binding = 16) readonly buffer Skin { uint words[]; } skin;
layout(std430, set = 0, binding = 17) readonly buffer Joints { vec4 rows[]; } joints;
layout(std430, set = 0, binding = 38) readonly buffer Object_Of_Vertex { uint object[]; } object_of_vertex;
struct Object_Record {
    vec4 model[3];
    vec4 normal[3];
    uvec4 extra;
};
layout(std430, set = 0, binding = 39) readonly buffer Objects { Object_Record records[]; } objects;

vec3 affine(vec4 r0, vec4 r1, vec4 r2, vec3 p, float w) {
    vec4 q = vec4(p, w);
    return vec3(dot(r0, q), dot(r1, q), dot(r2, q));
}

void main() {
    uint v = uint(gl_VertexIndex);
    vec3 p = in_position, n = in_normal, t = in_tangent.xyz;
    if (v < skin.words[0]) {
        uint base = 4u + 3u * v;
        uint bones[4] = uint[4](skin.words[base] & 0xFFFFu, skin.words[base] >> 16,
                                skin.words[base + 1u] & 0xFFFFu, skin.words[base + 1u] >> 16);
        vec4 weights = unpackUnorm4x8(skin.words[base + 2u]);
        float total = weights.x + weights.y + weights.z + weights.w;
        if (total > 0.0) {
            vec4 r0 = vec4(0.0), r1 = vec4(0.0), r2 = vec4(0.0);
            for (int k = 0; k < 4; ++k) {
                r0 += weights[k] * joints.rows[3u * bones[k]];
                r1 += weights[k] * joints.rows[3u * bones[k] + 1u];
                r2 += weights[k] * joints.rows[3u * bones[k] + 2u];
            }
            r0 /= total;
            r1 /= total;
            r2 /= total;
            p = affine(r0, r1, r2, p, 1.0);
            n = affine(r0, r1, r2, n, 0.0);
            t = affine(r0, r1, r2, t, 0.0);
        }
    }
    Object_Record o = objects.records[object_of_vertex.object[v]];
    vec3 world = affine(o.model[0], o.model[1], o.model[2], p, 1.0);
    out_normal = affine(o.normal[0], o.normal[1], o.normal[2], n, 0.0);
    out_tangent = vec4(affine(o.model[0], o.model[1], o.model[2], t, 0.0), in_tangent.w);
    out_uv = in_uv;
    out_world = world;
    gl_Position = pc.view_projection * vec4(world, 1.0);
}
