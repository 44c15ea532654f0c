// What the transmissive shaders share: a blended or transmissive surface
// lit like the forward pass's, its refraction of the frame behind it (the
// mip-mapped colour copy at forward binding 12, blurred by roughness),
// Beer-Lambert attenuation through its thickness, and the fragment's
// weighted sums added into the layer image (oit_common.glsl). The includer
// declares `soft_shadow` and defines transmission_exit_distance(origin,
// direction, thickness): how far the refracted ray travels inside.
#define FORWARD_PUSH_HOLDS_RADIUS 1
#include "forward_common.glsl"
#include "forward_lighting.glsl"
#include "ibl_sampling.glsl"
#include "oit_common.glsl"
#include "normal_mapping.glsl"

layout(constant_id = 0) const uint feature_sheen = 0;
layout(constant_id = 1) const uint feature_specular = 0;
layout(constant_id = 2) const uint feature_clearcoat = 0;
layout(constant_id = 3) const uint feature_anisotropy = 0;
layout(constant_id = 4) const uint feature_iridescence = 0;
layout(constant_id = 6) const uint landscape = 0;

layout(early_fragment_tests) in;

layout(set = 0, binding = 3) uniform texture2D metallic_roughness_map;
layout(set = 0, binding = 12) uniform texture2D colour_copy;
layout(set = 0, binding = 15) uniform texture2D thickness_map;
layout(set = 1, binding = 0, r32ui) uniform coherent uimage2DArray oit_layers;

layout(location = 0) in vec3 in_normal;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_tangent;
layout(location = 3) in vec3 in_world;
layout(location = 4) in float in_bone_weight;

float transmission_exit_distance(vec3 origin, vec3 direction, float thickness);

// Adds a 32-bit amount to a 64-bit sum held in two layers; the carry of the
// low word goes to the high one.
void oit_add(ivec2 p, uint layer, float value) {
    uint amount = uint(clamp(value, 0.0, 65535.0) * oit_unit);
    if (amount == 0u) return;
    uint before = imageAtomicAdd(oit_layers, ivec3(p, int(layer)), amount);
    if (before + amount < before) imageAtomicAdd(oit_layers, ivec3(p, int(layer + 1u)), 1u);
}

// Nearer fragments weigh more: 1 / (1 + d^4) with d the distance from the
// eye in scene radii (the push block's offset 76), never below 2^-12.
float oit_weight(vec3 world) {
    float radius = max(pc.display_mode, 1e-6);
    float d = length(world - pc.eye) / radius;
    return clamp(1.0 / (1.0 + d * d * d * d), 1.0 / 4096.0, 1.0);
}

void shade_transmissive() {
    vec2 uv_dx = dFdx(in_uv), uv_dy = dFdy(in_uv);
    vec3 p_dx = dFdx(in_world), p_dy = dFdy(in_world);
    vec4 base = material_word(0u) * sample_slot(base_colour_map, 0u, in_uv, uv_dx, uv_dy);
    vec4 emissive_factor = material_word(2u);
    vec3 emissive = emissive_factor.rgb * emissive_factor.a * sample_slot(emissive_map, 4u, in_uv, uv_dx, uv_dy).rgb *
                    frame_float(frame_emissive_gain);
    vec4 alpha_mode = material_word(3u);
    if (alpha_mode.x > 0.5 && alpha_mode.x < 1.5 && base.a < alpha_mode.y) discard;
    vec3 n = normalize(in_normal);
    if (any(isnan(n))) n = vec3(0.0, 0.0, 1.0);
    vec4 factors = material_word(1u);
    n = mapped_normal_with(n, in_tangent, in_uv, uv_dx, uv_dy, p_dx, p_dy, factors.z, !gl_FrontFacing);
    vec3 v = normalize(pc.eye - in_world);
    if (any(isnan(v))) v = n;
    vec4 mr = sample_slot(metallic_roughness_map, 1u, in_uv, uv_dx, uv_dy);
    Surface s;
    s.position = in_world;
    s.normal = n;
    s.view = v;
    s.albedo = base.rgb;
    s.metallic = clamp(factors.x * mr.b, 0.0, 1.0);
    s.roughness = clamp(factors.y * mr.g, 0.03, 1.0);
    uint lights = uint(pc.light_count + 0.5);
    vec3 lit = shade_lights(s, gl_FragCoord, lights) + environment_light(s, pc.environment);
    lit = cartoon_halftone(lit, s.albedo, gl_FragCoord.xy) + cartoon_rim(s.normal, s.view);

    // Words 16-23: transmission, ior, thickness, attenuation distance, then
    // the attenuation colour.
    vec4 t0 = material_word(4u), t1 = material_word(5u);
    float transmission = clamp(t0.x, 0.0, 1.0);
    float alpha = alpha_mode.x > 1.5 ? clamp(base.a, 0.0, 1.0) : 1.0;
    vec3 colour = lit;
    if (transmission > 0.0) {
        float ior = max(t0.y, 1.0);
        float thickness = max(t0.z, 0.0) * sample_slot(thickness_map, 5u, in_uv, uv_dx, uv_dy).g;
        vec3 r = refract(-v, n, 1.0 / ior);
        if (dot(r, r) < 1e-6) r = -v;
        float inside = transmission_exit_distance(in_world, normalize(r), thickness);
        vec3 exit = in_world + normalize(r) * inside;
        vec4 clip = pc.view_projection * vec4(exit, 1.0);
        vec2 size = vec2(textureSize(sampler2D(colour_copy, light_pattern_sampler), 0));
        vec2 screen = gl_FragCoord.xy / size;
        if (clip.w > 1e-6) screen = vec2(clip.x / clip.w * 0.5 + 0.5, 0.5 - clip.y / clip.w * 0.5);
        float levels = float(textureQueryLevels(sampler2D(colour_copy, light_pattern_sampler)));
        float lod = log2(max(size.x, 1.0)) * s.roughness * clamp(ior * 2.0 - 2.0, 0.0, 1.0);
        vec3 behind = textureLod(sampler2D(colour_copy, light_pattern_sampler), clamp(screen, 0.0, 1.0),
                                 min(lod, levels - 1.0)).rgb;
        // Beer-Lambert: the attenuation colour is what is left after the
        // attenuation distance.
        float distance = t0.w;
        vec3 kept = vec3(1.0);
        if (distance > 0.0 && !isinf(distance) && inside > 0.0)
            kept = pow(clamp(t1.rgb, vec3(1e-4), vec3(1.0)), vec3(inside / distance));
        float f0 = (ior - 1.0) / (ior + 1.0);
        f0 *= f0;
        float fresnel = f0 + (1.0 - f0) * pow(1.0 - clamp(dot(n, v), 0.0, 1.0), 5.0);
        Surface specular = s;
        specular.albedo = vec3(0.0);
        specular.metallic = 0.0;
        vec3 reflected = shade_lights(specular, gl_FragCoord, lights) + environment_light(specular, pc.environment);
        vec3 through = reflected + (1.0 - fresnel) * behind * base.rgb * kept;
        colour = mix(lit, through, transmission);
        alpha = mix(alpha, 1.0, transmission);
    }
    colour += emissive;
    colour = clamp(colour, vec3(0.0), vec3(65504.0));
    if (any(isnan(colour))) colour = vec3(0.0);

    ivec2 p = ivec2(gl_FragCoord.xy);
    float w = oit_weight(in_world) * alpha;
    if (!(w > 0.0)) return;
    oit_add(p, 0u, colour.r * w);
    oit_add(p, 2u, colour.g * w);
    oit_add(p, 4u, colour.b * w);
    oit_add(p, 6u, w);
    float a = clamp(alpha, 0.0, 0.9999);
    if (imageLoad(oit_layers, ivec3(p, int(oit_revealage_layer))).r < 0x40000000u)
        imageAtomicAdd(oit_layers, ivec3(p, int(oit_revealage_layer)), uint(-log2(1.0 - a) * oit_unit));
    // forward.vert's whole interface is read (see interface_term).
    if (interface_term(in_normal, in_uv, in_tangent, in_world, in_bone_weight) > 1e30) imageAtomicAdd(oit_layers, ivec3(p, 0), 1u);
}
