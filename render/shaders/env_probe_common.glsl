// The environment probes' table (forward binding 48): a 16-byte header
// whose first float is the probe count, then 192 bytes a probe: nine
// irradiance coefficients of second-order spherical harmonics (RGB each,
// band 0, then band 1 as y, z, x, then band 2 as xy, yz, xz, 3z^2 - 1,
// x^2 - y^2), the site's centre, its box's minimum with the blend margin,
// and the box's maximum. The coefficients are convolved to irradiance over
// pi, so a constant surrounding of radiance L gives L.
layout(std430, set = 0, binding = 48) readonly buffer Env_Probe_Table { vec4 probe_words[]; };

vec3 probe_irradiance(uint i, vec3 n) {
    uint at = 1u + 12u * i;
    vec3 e = probe_words[at].rgb * 0.282095;
    e += probe_words[at + 1u].rgb * (0.488603 * n.y);
    e += probe_words[at + 2u].rgb * (0.488603 * n.z);
    e += probe_words[at + 3u].rgb * (0.488603 * n.x);
    e += probe_words[at + 4u].rgb * (1.092548 * n.x * n.y);
    e += probe_words[at + 5u].rgb * (1.092548 * n.y * n.z);
    e += probe_words[at + 6u].rgb * (1.092548 * n.x * n.z);
    e += probe_words[at + 7u].rgb * (0.315392 * (3.0 * n.z * n.z - 1.0));
    e += probe_words[at + 8u].rgb * (0.546274 * (n.x * n.x - n.y * n.y));
    return max(e, vec3(0.0));
}

// The probes' irradiance at a point for a normal, and how much it counts:
// each probe whose box holds the point weighs by its distance inside the
// box over the margin (1 from a margin in); the result is their weighted
// mean, counting as much as the strongest weight.
vec4 probe_light(vec3 position, vec3 n) {
    if (probe_words.length() < 1) return vec4(0.0);
    uint count = min(uint(max(probe_words[0].x, 0.0)), 256u);
    count = min(count, uint(max(probe_words.length() - 1, 0)) / 12u);
    vec3 sum = vec3(0.0);
    float total = 0.0, strongest = 0.0;
    for (uint i = 0u; i < count; ++i) {
        vec4 lo = probe_words[1u + 12u * i + 10u];
        vec3 hi = probe_words[1u + 12u * i + 11u].xyz;
        vec3 inside = min(position - lo.xyz, hi - position);
        float depth = min(inside.x, min(inside.y, inside.z));
        if (depth <= 0.0) continue;
        float w = clamp(depth / max(lo.w, 1e-6), 0.0, 1.0);
        sum += probe_irradiance(i, n) * w;
        total += w;
        strongest = max(strongest, w);
    }
    if (!(total > 0.0)) return vec4(0.0);
    vec3 e = sum / total;
    if (any(isnan(e)) || any(isinf(e))) return vec4(0.0);
    return vec4(e, strongest);
}
