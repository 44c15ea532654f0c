// The landscape's ground colour in the forward fragment shader: the
// material's colour, then each surface layer of the frame constants laid
// over it where the ground's height and slope fall in the layer's bands
// (soft edges), scaled by its strength, grown where water flowed and where
// sediment settled. A layer whose surface is resident in the surface arrays
// shows its picture, tiled over the world's x and z; any other shows its
// plain colour (its normal picture bends the shading normal). Needs
// frame_constants.glsl and forward_common.glsl.
layout(set = 0, binding = 54) uniform texture2DArray landscape_surface_albedo;
layout(set = 0, binding = 55) uniform texture2DArray landscape_surface_normal;
layout(set = 0, binding = 56) uniform texture2D landscape_layer_map;

const uint frame_landscape_layer_count = 58976u;
const uint frame_landscape_layers = 58992u;

float landscape_band(float v, float lo, float hi, float soft) {
    float s = max(soft, 1e-4);
    return clamp((v - lo) / s + 0.5, 0.0, 1.0) * clamp((hi - v) / s + 0.5, 0.0, 1.0);
}

// A cheap value noise in 0..1 that breaks the bands' edges up.
float landscape_breakup_noise(vec2 p) {
    vec2 c = floor(p), f = fract(p);
    vec2 u = f * f * (3.0 - 2.0 * f);
    float a = fract(sin(dot(c, vec2(127.1, 311.7))) * 43758.5453);
    float b = fract(sin(dot(c + vec2(1.0, 0.0), vec2(127.1, 311.7))) * 43758.5453);
    float d = fract(sin(dot(c + vec2(0.0, 1.0), vec2(127.1, 311.7))) * 43758.5453);
    float e = fract(sin(dot(c + vec2(1.0, 1.0), vec2(127.1, 311.7))) * 43758.5453);
    return mix(mix(a, b, u.x), mix(d, e, u.x), u.y);
}

// The surface picture's normal (two channels, x and y of a tangent-space
// normal) around `n`, the picture's u along world x and v along world z.
vec3 landscape_picture_normal(vec3 n, vec2 tiled, float slot) {
    vec2 xy = texture(sampler2DArray(landscape_surface_normal, material_sampler), vec3(tiled, slot)).rg * 2.0 - 1.0;
    vec3 t = vec3(1.0, 0.0, 0.0) - n * n.x;
    float tl = length(t);
    t = tl > 1e-4 ? t / tl : normalize(cross(n, vec3(0.0, 0.0, 1.0)));
    vec3 b = cross(t, n);
    vec3 p = t * xy.x + b * xy.y + n * sqrt(max(1.0 - dot(xy, xy), 0.0));
    float pl = length(p);
    return pl > 0.0 ? p / pl : n;
}

// `local_height` is the height in the landscape's own frame, `up` its unit
// up axis in world space; `normal` leaves with the resident pictures'
// normals blended in by their weights.
vec3 landscape_albedo(vec3 base, vec3 world, inout vec3 normal, vec2 uv, float local_height, vec3 up) {
    int count = int(min(frame_float(frame_landscape_layer_count), 8.0) + 0.5);
    vec4 map = texture(sampler2D(landscape_layer_map, material_sampler), uv);
    float slope = degrees(acos(clamp(dot(normal, up), -1.0, 1.0)));
    vec3 colour = base;
    vec3 shading_normal = normal;
    for (int k = 0; k < count; ++k) {
        uint at = frame_landscape_layers + uint(k) * 64u;
        vec4 a = frame_vec4(at), b = frame_vec4(at + 16u), c = frame_vec4(at + 32u), d = frame_vec4(at + 48u);
        // a: slot, height lo, hi, height softness; b: slope lo, hi, slope
        // softness, strength; c: flow, deposit, breakup, tile; d: colour, k.
        float w = landscape_band(local_height, a.y, a.z, a.w) * landscape_band(slope, b.x, b.y, b.z);
        w = clamp(w + c.x * map.x + c.y * map.y, 0.0, 1.0) * b.w;
        if (c.z > 0.0) w *= clamp(1.0 - c.z + 2.0 * c.z * landscape_breakup_noise(world.xz * 1.7 + d.w * 13.0), 0.0, 1.0);
        vec3 surface = d.xyz;
        if (a.x >= 0.0) {
            vec2 tiled = vec2(world.x, world.z) / max(c.w, 0.01);
            surface = texture(sampler2DArray(landscape_surface_albedo, material_sampler), vec3(tiled, a.x)).rgb;
            vec3 bent = landscape_picture_normal(normal, tiled, a.x);
            vec3 mixed = mix(shading_normal, bent, w);
            float ml = length(mixed);
            if (ml > 1e-4) shading_normal = mixed / ml;
        }
        colour = mix(colour, surface, w);
    }
    normal = shading_normal;
    return colour;
}
