#version 450
#include "forward_common.glsl"

// Until the lights are built the surface shows its base colour (factor x
// base-colour map), its emission, and a camera-facing term so that shapes
// read. Linear RGBA; the frame's tone mapping follows.
layout(constant_id = 0) const uint feature_sheen = 0;
layout(constant_id = 1) const uint feature_specular = 0;
layout(constant_id = 2) const uint feature_clearcoat = 0;
layout(constant_id = 3) const uint feature_anisotropy = 0;
layout(constant_id = 4) const uint feature_iridescence = 0;
layout(constant_id = 5) const uint soft_shadow = 0;
layout(constant_id = 6) const uint landscape = 0;

layout(location = 0) in vec3 in_normal;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_tangent;
layout(location = 3) in vec3 in_world;
layout(location = 0) out vec4 out_colour;
layout(location = 1) out vec4 out_normal;

void main() {
    vec4 base = material_word(0u) * texture(sampler2D(base_colour_map, material_sampler), slot_uv(0u, in_uv));
    vec4 emissive_factor = material_word(2u);
    vec3 emissive = emissive_factor.rgb * emissive_factor.a *
                    texture(sampler2D(emissive_map, material_sampler), slot_uv(4u, in_uv)).rgb;
    vec4 alpha = material_word(3u);  // x mode (0 opaque, 1 mask, 2 blend), y cutoff
    if (alpha.x > 0.5 && alpha.x < 1.5 && base.a < alpha.y) discard;
    vec3 n = normalize(in_normal);
    if (any(isnan(n))) n = vec3(0.0, 0.0, 1.0);
    if (!gl_FrontFacing) n = -n;
    vec3 v = normalize(pc.eye - in_world);
    float facing = 0.3 + 0.7 * max(dot(n, v), 0.0);
    float a = alpha.x < 0.5 ? 1.0 : base.a;
    if (uint(pc.display_mode + 0.5) == 2u)
        out_colour = vec4(n * 0.5 + 0.5, 1.0);
    else
        out_colour = vec4(base.rgb * facing + emissive, a);
    out_colour += interface_term(in_normal, in_uv, in_tangent, in_world);
    out_normal = vec4(n * 0.5 + 0.5, 1.0);
}
