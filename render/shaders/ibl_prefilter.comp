#version 450

// One mip of an environment cube prefiltered from the equirectangular
// source: the GGX lobe of the pushed roughness around each texel's
// direction (view along the normal), importance-sampled with the pushed
// sample count, each sample read from the source level whose texel covers
// the sample's solid angle. Mode 0 fills the specular cube (roughness
// squared), mode 1 the secondary cube (roughness as it is); mip 0 of the
// specular cube is the source itself.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

layout(set = 0, binding = 0) uniform sampler2D source;
layout(set = 0, binding = 1, rgba16f) uniform writeonly image2DArray cube;

layout(push_constant) uniform Prefilter_Push {
    uint face_width;
    uint face_height;
    int source_width;
    int source_height;
    float roughness;
    uint sample_count;
    uint mode;
} pc;

const float pi = 3.14159265358979;

vec3 face_direction(uint face, vec2 st) {
    float s = st.x, t = st.y;
    vec3 d;
    if (face == 0u) d = vec3(1.0, -t, -s);
    else if (face == 1u) d = vec3(-1.0, -t, s);
    else if (face == 2u) d = vec3(s, 1.0, t);
    else if (face == 3u) d = vec3(s, -1.0, -t);
    else if (face == 4u) d = vec3(s, -t, 1.0);
    else d = vec3(-s, -t, -1.0);
    return normalize(d);
}

vec2 equirect_uv(vec3 d) {
    float phi = atan(d.x, -d.z);
    float theta = acos(clamp(d.y, -1.0, 1.0));
    return vec2((phi + pi) / (2.0 * pi), theta / pi);
}

vec2 hammersley(uint i, uint n) {
    uint bits = bitfieldReverse(i);
    return vec2(float(i) / float(n), float(bits) * 2.3283064365386963e-10);
}

void main() {
    uvec3 id = gl_GlobalInvocationID;
    if (id.x >= pc.face_width || id.y >= pc.face_height) return;
    vec2 st = (vec2(id.xy) + 0.5) / vec2(pc.face_width, pc.face_height) * 2.0 - 1.0;
    vec3 n = face_direction(id.z, st);
    float levels = float(textureQueryLevels(source));
    // Solid angle of one source texel at level 0, and of one cube texel.
    float source_texel = 4.0 * pi / float(max(pc.source_width * pc.source_height, 1));
    float cube_texel = 4.0 * pi / (6.0 * float(pc.face_width * pc.face_width));
    float alpha = pc.roughness * pc.roughness;
    if (alpha < 1e-4) {
        float lod = clamp(0.5 * log2(cube_texel / source_texel), 0.0, levels - 1.0);
        imageStore(cube, ivec3(id), vec4(textureLod(source, equirect_uv(n), lod).rgb, 1.0));
        return;
    }
    vec3 up = abs(n.y) < 0.999 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
    vec3 tx = normalize(cross(up, n));
    vec3 ty = cross(n, tx);
    vec3 sum = vec3(0.0);
    float weight = 0.0;
    uint count = max(pc.sample_count, 1u);
    for (uint i = 0u; i < count; ++i) {
        vec2 xi = hammersley(i, count);
        float phi = 2.0 * pi * xi.x;
        float cos_theta = sqrt((1.0 - xi.y) / (1.0 + (alpha * alpha - 1.0) * xi.y));
        float sin_theta = sqrt(max(1.0 - cos_theta * cos_theta, 0.0));
        vec3 h = tx * (cos(phi) * sin_theta) + ty * (sin(phi) * sin_theta) + n * cos_theta;
        vec3 l = 2.0 * dot(n, h) * h - n;
        float n_dot_l = dot(n, l);
        if (n_dot_l <= 0.0) continue;
        float a2 = alpha * alpha;
        float d = cos_theta * cos_theta * (a2 - 1.0) + 1.0;
        float pdf = a2 / (pi * d * d) * 0.25;  // D(h) cos / (4 v.h) with n = v
        float sample_angle = 1.0 / (float(count) * max(pdf, 1e-6));
        float lod = clamp(0.5 * log2(sample_angle / source_texel) + 1.0, 0.0, levels - 1.0);
        sum += textureLod(source, equirect_uv(l), lod).rgb * n_dot_l;
        weight += n_dot_l;
    }
    imageStore(cube, ivec3(id), vec4(weight > 0.0 ? sum / weight : vec3(0.0), 1.0));
}
