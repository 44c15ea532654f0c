#version 450
#include "lights_common.glsl"

// One invocation per cluster of a 16 x 9 x 24 grid: 16 x 3 invocations a
// group, dispatched 1 x 3 x 24. Screen tile x, y (row 0 at the top of the
// picture) and a depth slice spaced logarithmically between near and far.
// A cluster keeps the count of its lights and up to 128 light indices.
layout(local_size_x = 16, local_size_y = 3, local_size_z = 1) in;

layout(push_constant) uniform Cull_Push {
    vec4 view_rows[3];
    mat4 inv_proj;
    float near_depth;
    float far_depth;
    uint light_count;
} pc;

layout(std430, set = 0, binding = 41) readonly buffer Lights { Gpu_Light lights[]; };
layout(std430, set = 0, binding = 43) writeonly buffer Records { uint counts[]; } records;
layout(std430, set = 0, binding = 44) writeonly buffer Indices { uint indices[]; } lists;
// Word 0 light references stored, 1 references dropped beyond 128 a
// cluster, 2 the most lights touching one cluster, 3 clusters lit.
layout(std430, set = 0, binding = 45) buffer Statistics { uint words[27]; } statistics;

const uint tiles_x = 16u, tiles_y = 9u, slices = 24u, per_cluster = 128u;

vec3 unproject(vec2 ndc, float z) {
    vec4 p = pc.inv_proj * vec4(ndc, z, 1.0);
    // A singular projection comes as the identity: w stays 1.
    return abs(p.w) > 1e-20 ? p.xyz / p.w : p.xyz;
}

// The view-space point on the ray through ndc at depth d (view z = -d):
// works for perspective and orthographic projections alike.
vec3 at_depth(vec2 ndc, float d) {
    vec3 a = unproject(ndc, 0.0), b = unproject(ndc, 1.0);
    float dz = b.z - a.z;
    float t = abs(dz) > 1e-20 ? (-d - a.z) / dz : 0.0;
    return a + t * (b - a);
}

void main() {
    uvec3 c = uvec3(gl_LocalInvocationID.x, gl_WorkGroupID.y * 3u + gl_LocalInvocationID.y, gl_WorkGroupID.z);
    uint cluster = (c.z * tiles_y + c.y) * tiles_x + c.x;
    float near_d = max(pc.near_depth, 1e-6);
    float far_d = max(pc.far_depth, near_d * 1.0001);
    float ratio = far_d / near_d;
    float d0 = near_d * pow(ratio, float(c.z) / float(slices));
    float d1 = near_d * pow(ratio, float(c.z + 1u) / float(slices));
    vec2 lo = vec2(-1.0 + 2.0 * float(c.x) / float(tiles_x), 1.0 - 2.0 * float(c.y + 1u) / float(tiles_y));
    vec2 hi = vec2(-1.0 + 2.0 * float(c.x + 1u) / float(tiles_x), 1.0 - 2.0 * float(c.y) / float(tiles_y));
    vec3 box_min = vec3(3.0e38), box_max = vec3(-3.0e38);
    for (int k = 0; k < 4; ++k) {
        vec2 ndc = vec2((k & 1) != 0 ? hi.x : lo.x, (k & 2) != 0 ? hi.y : lo.y);
        vec3 p0 = at_depth(ndc, d0), p1 = at_depth(ndc, d1);
        box_min = min(box_min, min(p0, p1));
        box_max = max(box_max, max(p0, p1));
    }

    uint stored = 0u, touching = 0u;
    uint count = min(pc.light_count, uint(lights.length()));
    for (uint i = 0u; i < count; ++i) {
        Gpu_Light l = lights[i];
        if (!(light_luminance(l) > 0.0)) continue;
        float reach = light_reach(l);
        bool inside = true;
        if (reach < light_unlimited) {
            vec4 p = vec4(l.position_radius.xyz, 1.0);
            vec3 v = vec3(dot(pc.view_rows[0], p), dot(pc.view_rows[1], p), dot(pc.view_rows[2], p));
            vec3 nearest = clamp(v, box_min, box_max);
            vec3 gap = v - nearest;
            inside = dot(gap, gap) <= reach * reach;
        }
        if (!inside) continue;
        ++touching;
        if (stored < per_cluster) {
            lists.indices[cluster * per_cluster + stored] = i;
            ++stored;
        }
    }
    records.counts[cluster] = stored;
    if (stored > 0u) {
        atomicAdd(statistics.words[0], stored);
        atomicAdd(statistics.words[3], 1u);
    }
    if (touching > stored) atomicAdd(statistics.words[1], touching - stored);
    atomicMax(statistics.words[2], touching);
}
