// The light buffer's 128-byte record and the rules every shader that reads
// lights shares: how far a light reaches and how its colour falls off.
struct Gpu_Light {
    vec4 direction_shadow;  // direction it shines in, casts shadow
    vec4 colour_intensity;
    vec4 position_radius;
    vec4 range_falloff_kind_pattern;  // kind 0 directional, 1 local, 2 spot
    vec4 cones_slot_source;           // cos inner, cos outer, shadow slot, source
    vec4 half_edge_u;
    vec4 half_edge_v;
    vec4 half_edge_w;
};

const float light_unlimited = 3.0e38;

float light_luminance(Gpu_Light l) {
    return max(dot(l.colour_intensity.rgb, vec3(0.2126, 0.7152, 0.0722)) * l.colour_intensity.w, 0.0);
}

// The distance beyond which the light adds nothing: its range where the
// falloff has one, else where it falls to 1/256 of a unit of luminance.
float light_reach(Gpu_Light l) {
    float kind = l.range_falloff_kind_pattern.z;
    if (kind < 0.5) return light_unlimited;
    int falloff = int(l.range_falloff_kind_pattern.y + 0.5);
    float range = l.range_falloff_kind_pattern.x;
    float root = sqrt(light_luminance(l) * 256.0);
    if (falloff == 0 || falloff == 2) return range > 0.0 ? range : root;
    if (falloff == 3) return light_unlimited;
    if (falloff == 4) return 256.0 * light_luminance(l);
    return root;
}

// The attenuation at distance d: inverse square (windowed to zero at the
// reach for falloff 0), linear to the reach, or none.
float light_attenuation(Gpu_Light l, float d) {
    int falloff = int(l.range_falloff_kind_pattern.y + 0.5);
    float reach = light_reach(l);
    if (falloff == 3) return 1.0;
    if (falloff == 2) return reach > 0.0 ? clamp(1.0 - d / reach, 0.0, 1.0) : 0.0;
    float inverse_square = 1.0 / max(d * d, 1e-4);
    if (falloff == 0 && reach > 0.0 && reach < light_unlimited) {
        float x = d / reach;
        float window = clamp(1.0 - x * x * x * x, 0.0, 1.0);
        return inverse_square * window * window;
    }
    return inverse_square;
}
