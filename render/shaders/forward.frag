#version 450
// 1 in the soft-shadow form: the key light's shadow is filtered softly
// (declared first: the shading model below reads it).
layout(constant_id = 5) const uint soft_shadow = 0;
#include "forward_common.glsl"
#include "forward_lighting.glsl"
#include "ibl_sampling.glsl"
#include "landscape_surface.glsl"

// The surface's base colour (factor x base-colour map), metalness and
// roughness (factors x the metallic-roughness map) lit by the frame's
// lights, plus its emission. Linear RGBA; the frame's tone mapping follows.
layout(constant_id = 0) const uint feature_sheen = 0;
layout(constant_id = 1) const uint feature_specular = 0;
layout(constant_id = 2) const uint feature_clearcoat = 0;
layout(constant_id = 3) const uint feature_anisotropy = 0;
layout(constant_id = 4) const uint feature_iridescence = 0;
layout(constant_id = 6) const uint landscape = 0;

layout(set = 0, binding = 3) uniform texture2D metallic_roughness_map;

layout(location = 0) in vec3 in_normal;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_tangent;
layout(location = 3) in vec3 in_world;
layout(location = 0) out vec4 out_colour;
layout(location = 1) out vec4 out_normal;

void main() {
    vec2 uv_dx = dFdx(in_uv), uv_dy = dFdy(in_uv);
    vec4 base = material_word(0u) * sample_slot(base_colour_map, 0u, in_uv, uv_dx, uv_dy);
    vec4 emissive_factor = material_word(2u);
    vec3 emissive = emissive_factor.rgb * emissive_factor.a * sample_slot(emissive_map, 4u, in_uv, uv_dx, uv_dy).rgb;
    vec4 alpha = material_word(3u);  // x mode (0 opaque, 1 mask, 2 blend), y cutoff
    if (alpha.x > 0.5 && alpha.x < 1.5 && base.a < alpha.y) discard;
    vec3 n = normalize(in_normal);
    if (any(isnan(n))) n = vec3(0.0, 0.0, 1.0);
    if (!gl_FrontFacing && landscape == 0u) n = -n;
    if (landscape != 0u) {
        // The ground's colour from its surface layers; height and up axis in
        // the landscape's own frame.
        mat4 inverse_world = frame_mat4(58912u);
        float local_height = (inverse_world * vec4(in_world, 1.0)).y;
        vec3 up = normalize(transpose(mat3(inverse_world)) * vec3(0.0, 1.0, 0.0) + vec3(0.0, 1e-9, 0.0));
        base.rgb = landscape_albedo(base.rgb, in_world, n, in_uv, local_height, up);
    }
    vec3 v = normalize(pc.eye - in_world);
    if (any(isnan(v))) v = n;
    vec4 factors = material_word(1u);  // metallic, roughness, normal scale, occlusion strength
    vec4 mr = sample_slot(metallic_roughness_map, 1u, in_uv, uv_dx, uv_dy);
    Surface s;
    s.position = in_world;
    s.normal = n;
    s.view = v;
    s.albedo = base.rgb;
    s.metallic = clamp(factors.x * mr.b, 0.0, 1.0);
    s.roughness = clamp(factors.y * mr.g, 0.03, 1.0);
    vec3 lit = shade_lights(s, gl_FragCoord, uint(pc.light_count + 0.5)) + environment_light(s, pc.environment);
    float a = alpha.x < 0.5 ? 1.0 : base.a;
    if (uint(pc.display_mode + 0.5) == 2u)
        out_colour = vec4(n * 0.5 + 0.5, 1.0);
    else
        out_colour = vec4(lit + emissive, a);
    out_colour += interface_term(in_normal, in_uv, in_tangent, in_world);
    out_normal = vec4(n * 0.5 + 0.5, 1.0);
}
