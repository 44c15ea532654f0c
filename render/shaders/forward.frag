#version 450
// 1 in the soft-shadow form: the key light's shadow is filtered softly
// (declared first: the shading model below reads it).
layout(constant_id = 5) const uint soft_shadow = 0;
#include "forward_common.glsl"
#include "forward_lighting.glsl"
#include "ibl_sampling.glsl"
#include "env_probe_common.glsl"
#include "landscape_surface.glsl"
#include "normal_mapping.glsl"
#include "thin_walls_common.glsl"

// The surface's base colour (factor x base-colour map), metalness and
// roughness (factors x the metallic-roughness map) lit by the frame's
// lights, plus its emission. Linear RGBA; the frame's tone mapping follows.
layout(constant_id = 0) const uint feature_sheen = 0;
layout(constant_id = 1) const uint feature_specular = 0;
layout(constant_id = 2) const uint feature_clearcoat = 0;
layout(constant_id = 3) const uint feature_anisotropy = 0;
layout(constant_id = 4) const uint feature_iridescence = 0;
layout(constant_id = 6) const uint landscape = 0;
// 1 where the frame may show a data view (display modes 2-14, 18-23): without it
// the display modes' code is left out and LLVM-based drivers, which compile
// the shader at its first draw, compile a fifth less.
layout(constant_id = 7) const uint display_views = 0;

layout(set = 0, binding = 3) uniform texture2D metallic_roughness_map;

layout(location = 0) in vec3 in_normal;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_tangent;
layout(location = 3) in vec3 in_world;
layout(location = 4) in float in_bone_weight;
layout(location = 0) out vec4 out_colour;
layout(location = 1) out vec4 out_normal;

// The blurred ambient occlusion at this pixel (forward binding 9): the
// prepass's picture has the main pass's size; anything else (the 1 x 1
// white of a frame without occlusion, the mirrored and probe views) means
// no occlusion.
layout(set = 0, binding = 9) uniform texture2D ambient_occlusion_map;
float ambient_occlusion() {
    uint view_mode = uint(pc.display_mode + 0.5);
    if (view_mode == 32u || view_mode == 34u) return 1.0;
    ivec2 size = textureSize(sampler2D(ambient_occlusion_map, material_sampler), 0);
    ivec2 p = ivec2(gl_FragCoord.xy);
    if (size.x <= 1 || p.x >= size.x || p.y >= size.y) return 1.0;
    return texelFetch(sampler2D(ambient_occlusion_map, material_sampler), p, 0).r;
}
// The same image's green: the key light's traced visibility (only read
// while the frame traces the key shadow); -1 where the image does not
// cover this pixel.
float traced_key_at_pixel() {
    ivec2 size = textureSize(sampler2D(ambient_occlusion_map, material_sampler), 0);
    ivec2 p = ivec2(gl_FragCoord.xy);
    if (size.x <= 1 || p.x >= size.x || p.y >= size.y) return -1.0;
    return texelFetch(sampler2D(ambient_occlusion_map, material_sampler), p, 0).g;
}

// The traced indirect light at this pixel (forward binding 25, made by the
// occlusion chain on devices that trace rays): the light the unoccluded
// rays gathered, which bounces off the surface's diffuse colour; black (a
// 1 x 1 picture) everywhere else.
layout(set = 0, binding = 25) uniform texture2D traced_illumination_map;
vec3 traced_indirect_light() {
    ivec2 size = textureSize(sampler2D(traced_illumination_map, material_sampler), 0);
    ivec2 p = ivec2(gl_FragCoord.xy);
    if (size.x <= 1 || p.x >= size.x || p.y >= size.y) return vec3(0.0);
    vec3 light = texelFetch(sampler2D(traced_illumination_map, material_sampler), p, 0).rgb;
    return all(greaterThanEqual(light, vec3(0.0))) && !any(isinf(light)) ? light : vec3(0.0);
}

// The filtered screen-space reflection at this pixel (forward binding 50):
// colour and confidence, or nothing where its picture is not of the main
// pass's size (the black default of a frame without reflections, the
// mirrored and probe views). A supersampled frame's reflections are of its
// output size: each of their pixels covers frame_ssr_scale drawn pixels a
// side.
layout(set = 0, binding = 50) uniform texture2D screen_reflection_map;
vec4 screen_reflection() {
    if (uint(pc.display_mode + 0.5) == 34u) return vec4(0.0);
    ivec2 size = textureSize(sampler2D(screen_reflection_map, material_sampler), 0);
    ivec2 p = ivec2(gl_FragCoord.xy) / max(int(frame_float(frame_ssr_scale) + 0.5), 1);
    if (size.x <= 1 || p.x >= size.x || p.y >= size.y) return vec4(0.0);
    vec4 r = texelFetch(sampler2D(screen_reflection_map, material_sampler), p, 0);
    return any(isnan(r)) ? vec4(0.0) : r;
}

// The Thin_Walls view: the wall thickness at a surface point, the least
// over the three axes of the distance from its own depth to the surface
// paired with it in its cell (entering and leaving alternate); -1 where
// nothing was measured.
float wall_thickness(vec3 p) {
    if (thin_walls.box_min.w < 0.5) return -1.0;
    vec3 lo = thin_walls.box_min.xyz, span = max(thin_walls.box_max.xyz - lo, vec3(1e-12));
    vec3 t = (p - lo) / span;
    float best = -1.0;
    for (uint a = 0u; a < 3u; ++a) {
        uint u = (a + 1u) % 3u, v = (a + 2u) % 3u;
        uvec2 cell = uvec2(clamp(ivec2(vec2(t[u], t[v]) * 768.0), ivec2(0), ivec2(767)));
        uint base = thin_walls_cell(a, cell);
        float d = clamp(t[a], 0.0, 1.0);
        int nearest = -1;
        float gap = 1e30;
        for (int i = 0; i < 8; ++i) {
            uint w = thin_walls.words[base + uint(i)];
            if (w == 0xFFFFFFFFu) break;
            float g = abs(uintBitsToFloat(w) - d);
            if (g < gap) {
                gap = g;
                nearest = i;
            }
        }
        if (nearest < 0) continue;
        int other = (nearest & 1) == 0 ? nearest + 1 : nearest - 1;
        uint w = other < 8 ? thin_walls.words[base + uint(other)] : 0xFFFFFFFFu;
        if (w == 0xFFFFFFFFu) continue;
        float across = abs(uintBitsToFloat(w) - uintBitsToFloat(thin_walls.words[base + uint(nearest)])) * span[a];
        best = best < 0.0 ? across : min(best, across);
    }
    return best;
}

// The overhang view's up: the ground plane's normal (the scene's up when
// there is no plan).
const uint frame_ground_normal = 368u;
const uint frame_overhang = 704u;
vec3 overhang_up() {
    vec3 up = frame_vec3(frame_ground_normal);
    return dot(up, up) > 0.25 ? normalize(up) : vec3(0.0, 1.0, 0.0);
}

// The weights view's colour of a skin weight: blue at 0 through cyan,
// green and yellow to red at 1.
vec3 weight_colour(float w) {
    w = clamp(w, 0.0, 1.0);
    return clamp(vec3(4.0 * w - 2.0, w < 0.5 ? 4.0 * w : 4.0 - 4.0 * w, 2.0 - 4.0 * w), 0.0, 1.0);
}

// The quad's texture-coordinate gradients, taken at the top of main.
vec2 shown_uv_dx, shown_uv_dy;

// The data views of the display modes (linear values, which the tone
// mapping shows as they are); alpha -1 for the lit modes (shaded and the
// ones drawn like it; `Thin_Walls` marks its thin walls over the lit
// picture).
vec4 display_colour(uint mode, Surface s, vec2 uv, vec4 tangent, vec3 flat_normal, float a) {
    if (mode == 2u) return vec4(s.normal * 0.5 + 0.5, 1.0);  // Normals
    if (mode == 3u) return vec4(fract(uv), 0.0, 1.0);       // Uv: u red, v green, repeats wrapped
    if (mode == 4u) return vec4(s.albedo, a);                // Albedo, unlit
    if (mode == 5u) {
        // Depth: the distance from the eye on the camera's log scale, near
        // white, far black.
        float near = max(frame_float(frame_cluster_near), 1e-6);
        float range = max(frame_float(frame_cluster_log_range), 1e-6);
        float t = log(max(length(s.position - pc.eye), near) / near) / range;
        return vec4(vec3(1.0 - clamp(t, 0.0, 1.0)), 1.0);
    }
    if (mode == 6u) {
        // The triangle's own normal, from the interpolated position.
        vec3 g = normalize(flat_normal);
        if (any(isnan(g))) g = s.normal;
        if (dot(g, s.normal) < 0.0) g = -g;
        return vec4(g * 0.5 + 0.5, 1.0);
    }
    if (mode == 7u) {
        vec3 t = normalize(tangent.xyz);
        if (any(isnan(t))) t = vec3(0.0);
        return vec4(t * 0.5 + 0.5, 1.0);
    }
    if (mode == 8u) return vec4(normal_map_sample(uv, shown_uv_dx, shown_uv_dy) * 0.5 + 0.5, 1.0);  // Normal_Map_Sample
    if (mode == 9u || mode == 11u || mode == 10u) {
        // Irradiance, its geometric form (the same without normal maps) and
        // the specular environment: the environment's light alone on a
        // white surface, diffuse or mirror-like.
        Surface w = s;
        w.albedo = vec3(1.0);
        w.metallic = mode == 10u ? 1.0 : 0.0;
        w.roughness = mode == 10u ? s.roughness : 1.0;
        return vec4(environment_light_as(w, pc.environment, false), 1.0);
    }
    if (mode == 12u) return vec4(vec3(s.roughness), 1.0);
    if (mode == 13u) return vec4(vec3(s.metallic), 1.0);
    if (mode == 19u) {
        // View normals: the normal against the eye's direction (blue facing
        // the camera), the image's right and up from the view-projection rows.
        vec3 right = normalize(vec3(pc.view_projection[0][0], pc.view_projection[1][0], pc.view_projection[2][0]));
        vec3 up = normalize(vec3(pc.view_projection[0][1], pc.view_projection[1][1], pc.view_projection[2][1]));
        vec3 v = vec3(dot(s.normal, right), dot(s.normal, up), dot(s.normal, s.view));
        return vec4(v * 0.5 + 0.5, 1.0);
    }
    if (mode == 18u) {
        // Overhang: a surface facing down steeper than the overhang angle
        // from vertical (sin of it in the frame constants) in red, the ten
        // degrees before it in amber, the rest its own colour under a light
        // from the eye.
        vec3 n = normalize(in_normal);
        if (any(isnan(n))) n = s.normal;
        if (!gl_FrontFacing) n = -n;
        float down = -dot(n, overhang_up());
        vec2 limit = frame_vec2(frame_overhang);
        vec3 colour = s.albedo * (0.35 + 0.65 * max(dot(s.normal, s.view), 0.0));
        if (down > limit.x) colour = vec3(0.85, 0.08, 0.05);
        else if (down > limit.y) colour = vec3(0.95, 0.6, 0.1);
        return vec4(colour, 1.0);
    }
    if (mode == 20u) return vec4(vec3(ambient_occlusion()), 1.0);  // Occlusion: white unoccluded
    if (mode == 23u) {
        // Weights: the shown bone's share of the skin, shaded lightly by the
        // angle to the eye so the shape reads.
        return vec4(weight_colour(in_bone_weight) * (0.6 + 0.4 * max(dot(s.normal, s.view), 0.0)), 1.0);
    }
    if (mode == 14u && !gl_FrontFacing) return vec4(0.8, 0.05, 0.05, 1.0);  // Backfaces: the back red, the front lit
    if (mode == 21u) {
        // Material_Id: a steady colour per material.
        uint h = uint(pc.material_index + 0.5) * 2654435761u + 0x9E3779B9u;
        h ^= h >> 15;
        h *= 0x2C1B3C6Du;
        h ^= h >> 12;
        return vec4(vec3(h & 255u, (h >> 8) & 255u, (h >> 16) & 255u) / 255.0 * 0.8 + 0.2, 1.0);
    }
    return vec4(-1.0);
}

// The probes' light in the camera's view only: the mirrored view and the
// probes' own captures go without it.
vec4 surface_probe_light(Surface s) {
    uint mode = uint(pc.display_mode + 0.5);
    if (mode == 32u || mode == 34u || pc.environment.x < 0.5) return vec4(0.0);
    return probe_light(s.position, s.normal);
}

void main() {
    vec2 uv_dx = dFdx(in_uv), uv_dy = dFdy(in_uv);
    shown_uv_dx = uv_dx;
    shown_uv_dy = uv_dy;
    vec3 p_dx = dFdx(in_world), p_dy = dFdy(in_world);
    vec3 flat_normal = cross(p_dx, p_dy);
    vec4 base = material_word(0u) * sample_slot(base_colour_map, 0u, in_uv, uv_dx, uv_dy);
    vec4 emissive_factor = material_word(2u);
    vec3 emissive = emissive_factor.rgb * emissive_factor.a * sample_slot(emissive_map, 4u, in_uv, uv_dx, uv_dy).rgb *
                    frame_float(frame_emissive_gain);
    vec4 alpha = material_word(3u);  // x mode (0 opaque, 1 mask, 2 blend), y cutoff
    if (alpha.x > 0.5 && alpha.x < 1.5 && base.a < alpha.y) discard;
    if (above_print_cut(in_world)) discard;
    vec3 n = normalize(in_normal);
    if (any(isnan(n))) n = vec3(0.0, 0.0, 1.0);
    vec4 factors = material_word(1u);  // metallic, roughness, normal scale, occlusion strength
    if (landscape == 0u) n = mapped_normal_with(n, in_tangent, in_uv, uv_dx, uv_dy, p_dx, p_dy, factors.z, !gl_FrontFacing);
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
    vec4 mr = sample_slot(metallic_roughness_map, 1u, in_uv, uv_dx, uv_dy);
    Surface s;
    s.position = in_world;
    s.normal = n;
    s.view = v;
    s.albedo = base.rgb;
    s.metallic = clamp(factors.x * mr.b, 0.0, 1.0);
    s.roughness = clamp(factors.y * mr.g, 0.03, 1.0);
    float a = alpha.x < 0.5 ? 1.0 : base.a;
    vec4 shown = display_views != 0u ? display_colour(uint(pc.display_mode + 0.5), s, in_uv, in_tangent, flat_normal, a)
                                     : vec4(-1.0);
    if (shown.a >= 0.0) {
        out_colour = shown;
    } else {
        // Occlusion darkens the light that arrives from all around: the
        // environment's and the lights' other than the key, which has its
        // own shadows.
        float ao = ambient_occlusion();
        lights_occlusion = ao;
        if (frame_float(frame_traced_key_shadow) > 0.5) traced_key_visibility = traced_key_at_pixel();
        vec3 lit = shade_lights(s, gl_FragCoord, uint(pc.light_count + 0.5)) + environment_light_probed(s, pc.environment, screen_reflection(), surface_probe_light(s)) * ao;
        lit += traced_indirect_light() * s.albedo * (1.0 - s.metallic);
        // The halftone and the rim belong to the picture's own view, not to
        // a probe's capture.
        if (uint(pc.display_mode + 0.5) != 34u) lit = cartoon_halftone(lit, s.albedo, gl_FragCoord.xy) + cartoon_rim(s.normal, s.view);
        out_colour = vec4(lit + emissive, a);
        if (display_views != 0u && uint(pc.display_mode + 0.5) == 22u) {
            // Walls thinner than thin_wall_min in red over the lit picture.
            float thickness = wall_thickness(in_world);
            if (thickness >= 0.0 && thickness < thin_walls.box_max.w)
                out_colour.rgb = mix(out_colour.rgb, vec3(0.9, 0.05, 0.05), 0.75);
        }
    }
    out_colour += interface_term(in_normal, in_uv, in_tangent, in_world, in_bone_weight);
    out_normal = vec4(n * 0.5 + 0.5, 1.0);
}
