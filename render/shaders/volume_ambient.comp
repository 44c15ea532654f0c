#version 450

// The sky's light reaching each voxel of the ambient volume: the
// environment's irradiance seen along the ground normal (the sky above the
// ground), times the transmittance of a march from the voxel out of the grid
// in that direction.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;

#include "environment_direction.glsl"

layout(set = 0, binding = 0) uniform sampler3D density;
layout(set = 0, binding = 1) uniform samplerCube environment;
layout(set = 0, binding = 2, rgba16f) uniform writeonly image3D ambient;

layout(push_constant) uniform Push {
    mat4 world_to_volume;
    vec4 params;  // sigma, the step count across the grid, the environment yaw, 1 for a Z-up world
    vec4 normal;  // the ground normal (world), 0
} pc;

void main() {
    ivec3 size = imageSize(ambient);
    ivec3 id = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(id, size))) return;
    vec3 p = (vec3(id) + 0.5) / vec3(size);
    vec3 n = normalize(pc.normal.xyz);
    vec3 u = mat3(pc.world_to_volume) * n;
    float reach = length(u);
    float steps = max(pc.params.y, 1.0);
    float tau = 0.0, h = 0.0;
    if (reach > 0.0) {
        // A step of 1/steps of the unit cube; its world length is h.
        h = 1.0 / (steps * reach);
        vec3 step_uvw = u * h;
        vec3 q = p + 0.5 * step_uvw;
        for (int i = 0; i < int(steps) * 2; ++i) {
            if (any(lessThan(q, vec3(0.0))) || any(greaterThan(q, vec3(1.0)))) break;
            tau += max(texture(density, q).r, 0.0);
            q += step_uvw;
        }
    }
    float t = exp(-tau * pc.params.x * h);
    vec3 sky = textureLod(environment, environment_direction(n, pc.params.z, pc.params.w > 0.5), 0.0).rgb;
    imageStore(ambient, id, vec4(sky * t, t));
}
