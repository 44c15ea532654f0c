// Where a vertex of the forward scene is drawn: its position as sent,
// skinned by the joint palette where the vertex has skin weights, then moved
// by the placement of the vertex's object. Every pass that draws the scene's
// own triangles (the forward pass and its mirror and probe views, the shadow
// views, the outline masks, the floor's occluders, the pick and the thin-wall
// measurement) places them here, so that a moved, scaled or posed object is
// shadowed, outlined, picked and measured where it is drawn.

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

// The four joints and weights of vertex v's skin entry (v below the count).
void skin_entry(uint v, out uint bones[4], out vec4 weights) {
    uint base = 4u + 3u * v;
    bones = uint[4](skin.words[base] & 0xFFFFu, skin.words[base] >> 16, skin.words[base + 1u] & 0xFFFFu,
                    skin.words[base + 1u] >> 16);
    weights = unpackUnorm4x8(skin.words[base + 2u]);
}

// The skinned position, normal and tangent of vertex v (unchanged without
// skin weights), in its object's own space.
void skin_vertex(uint v, inout vec3 p, inout vec3 n, inout vec3 t) {
    if (v < skin.words[0]) {
        uint bones[4];
        vec4 weights;
        skin_entry(v, bones, weights);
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
}

Object_Record vertex_object(uint v) { return objects.records[object_of_vertex.object[v]]; }
