#version 450

// The key light's transmittance to each voxel of the light volume: a march
// from the voxel towards the light through the density grid, two voxels of
// the grid's longest side a step, until the ray leaves the unit cube.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;

layout(set = 0, binding = 0) uniform sampler3D density;
layout(set = 0, binding = 1, r32f) uniform writeonly image3D light;

layout(push_constant) uniform Push {
    vec4 step_and_length;  // the step in volume space, its length in world units
    vec4 extinction;       // sigma, the step limit, 0, 0
} pc;

void main() {
    ivec3 size = imageSize(light);
    ivec3 id = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(id, size))) return;
    vec3 p = (vec3(id) + 0.5) / vec3(size);
    vec3 step_uvw = pc.step_and_length.xyz;
    int steps = int(pc.extinction.y);
    float tau = 0.0;
    // Half a step first, so the voxel's own density counts half.
    vec3 q = p + 0.5 * step_uvw;
    for (int i = 0; i < steps; ++i) {
        if (any(lessThan(q, vec3(0.0))) || any(greaterThan(q, vec3(1.0)))) break;
        tau += max(texture(density, q).r, 0.0);
        q += step_uvw;
    }
    imageStore(light, id, vec4(exp(-tau * pc.extinction.x * pc.step_and_length.w)));
}
