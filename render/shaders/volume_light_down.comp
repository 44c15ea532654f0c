#version 450

// One halved level of the key light's transmittance, for the light that
// scatters more than once: each texel is the mean of the level before over
// its own cell and its six neighbours, so every level spreads the light
// farther. Level 0 reads the light volume and keeps the density beside it.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;

layout(set = 0, binding = 0) uniform sampler3D before;
layout(set = 0, binding = 1, rgba16f) uniform writeonly image3D level;
layout(set = 0, binding = 2) uniform sampler3D density;

layout(push_constant) uniform Push {
    uint first;  // 1: the level before is the light volume (one channel)
    uint zero[3];
} pc;

vec4 read_before(vec3 p) {
    if (pc.first == 1u) {
        float t = texture(before, p).r;
        float d = max(texture(density, p).r, 0.0);
        return vec4(t, d, t * d, 1.0);
    }
    return texture(before, p);
}

void main() {
    ivec3 size = imageSize(level);
    ivec3 id = ivec3(gl_GlobalInvocationID);
    if (any(greaterThanEqual(id, size))) return;
    vec3 texel = 1.0 / vec3(size);
    vec3 p = (vec3(id) + 0.5) * texel;
    vec4 sum = 2.0 * read_before(p);
    sum += read_before(clamp(p + vec3(texel.x, 0.0, 0.0), 0.0, 1.0));
    sum += read_before(clamp(p - vec3(texel.x, 0.0, 0.0), 0.0, 1.0));
    sum += read_before(clamp(p + vec3(0.0, texel.y, 0.0), 0.0, 1.0));
    sum += read_before(clamp(p - vec3(0.0, texel.y, 0.0), 0.0, 1.0));
    sum += read_before(clamp(p + vec3(0.0, 0.0, texel.z), 0.0, 1.0));
    sum += read_before(clamp(p - vec3(0.0, 0.0, texel.z), 0.0, 1.0));
    imageStore(level, id, sum / 8.0);
}
