#version 460
#extension GL_EXT_ray_query : require
// The traced ambient term, on devices that trace rays: from each prepass
// point, cosine-distributed rays into the scene's top-level acceleration
// structure (binding 3) within the world radius give the occlusion; one
// ray toward the key light within the traced reach gives its shadow; rays
// that leave the scene bring the environment's irradiance (binding 4) as
// indirect light. Red: occlusion kept (1 open); green: the key light's
// visibility; blue: 1; the second output the indirect light. Offset 76 of
// the constants masks the effects: 1 occlusion not traced, 2 the key
// shadow off, 4 the specular occlusion off. Bindings 5-9 (the traced
// scene, positions, indices, attributes and objects) are declared with the
// set and read by the hits' instance records.
//
// Three variants (constant 0): 0 the traced result alone; 1 over the
// screen-space estimate, whose red the pipeline keeps (it writes green
// and blue only); 2 with the indirect light as a second target.
#include "ao_common.glsl"

layout(constant_id = 0) const int variant = 0;

layout(set = 0, binding = 3) uniform accelerationStructureEXT scene_tlas;
layout(set = 0, binding = 4) uniform samplerCube environment_b;
layout(std430, set = 0, binding = 5) readonly buffer Traced_Scene { vec4 traced_words[]; };
layout(std430, set = 0, binding = 6) readonly buffer Positions { float positions[]; };
layout(std430, set = 0, binding = 7) readonly buffer Indices { uint indices[]; };
layout(std430, set = 0, binding = 8) readonly buffer Attributes { float attributes[]; };
layout(std430, set = 0, binding = 9) readonly buffer Objects { vec4 object_words[]; };

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 occlusion;
layout(location = 1) out vec4 indirect;

bool blocked(vec3 origin, vec3 direction, float reach) {
    if (!(reach > 0.0)) return false;
    rayQueryEXT query;
    rayQueryInitializeEXT(query, scene_tlas, gl_RayFlagsOpaqueEXT | gl_RayFlagsTerminateOnFirstHitEXT, 0xFF,
                          origin, 0.0, direction, reach);
    while (rayQueryProceedEXT(query)) {
    }
    return rayQueryGetIntersectionTypeEXT(query, true) == gl_RayQueryCommittedIntersectionTriangleEXT;
}

void main() {
    float d = textureLod(input0, uv, 0.0).r;
    vec3 n = textureLod(input1, uv, 0.0).xyz;
    occlusion = vec4(1.0);
    indirect = vec4(0.0);
    if (d >= 1.0 || dot(n, n) < 0.25) return;
    n = normalize(n);
    vec3 p = world_at(uv, d);
    float scale = max(length(p - pc.eye), 1e-4);
    vec3 origin = p + n * (1e-3 * scale);
    uint mask = uint(pc.traced_mask + 0.5);
    vec3 t1 = normalize(abs(n.y) < 0.9 ? cross(n, vec3(0.0, 1.0, 0.0)) : cross(n, vec3(1.0, 0.0, 0.0)));
    vec3 t2 = cross(n, t1);
    vec2 f = gl_FragCoord.xy + pc.sample_index * vec2(5.588238, 5.588238);
    float turn = 6.2831853 * fract(52.9829189 * fract(dot(f, vec2(0.06711056, 0.00583715))));
    int count = int(clamp(pc.samples, 1.0, 32.0));
    if ((mask & 1u) == 0u && pc.radius > 0.0) {
        float open = 0.0;
        vec3 light = vec3(0.0);
        for (int i = 0; i < count; ++i) {
            // A cosine-weighted direction from a golden-angle spiral.
            float u = (float(i) + 0.5) / float(count);
            float a = turn + 2.3999632 * float(i);
            float r = sqrt(u);
            vec3 dir = normalize(t1 * (r * cos(a)) + t2 * (r * sin(a)) + n * sqrt(max(1.0 - u, 0.0)));
            if (blocked(origin, dir, pc.radius)) continue;
            open += 1.0;
            if (variant == 2) light += textureLod(environment_b, dir, 0.0).rgb;
        }
        float kept = open / float(count);
        occlusion.r = mix(1.0, kept, clamp(pc.intensity, 0.0, 1.0));
        indirect = vec4(light / float(count), 1.0);
    }
    if ((mask & 2u) == 0u && pc.traced_reach > 0.0) {
        vec3 to_light = -normalize(pc.key_direction + vec3(0.0, 1e-9, 0.0));
        occlusion.g = dot(n, to_light) > 0.0 && blocked(origin, to_light, pc.traced_reach) ? 0.0 : 1.0;
    }
    // Touch the scene's buffers so that the set's interface stays whole.
    if (pc.four < 0.0)
        occlusion.b += traced_words[0].x + positions[0] + float(indices[0]) + attributes[0] + object_words[0].x;
}
