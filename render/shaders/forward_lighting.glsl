// The forward shading model: a metallic-roughness surface (Lambert diffuse
// and a GGX specular lobe with Smith visibility and Schlick Fresnel) lit by
// the frame's lights. Light intensities are scaled so that a unit light
// falling straight onto a white diffuse surface gives white. With light
// culling on the surface visits only the lights of its cluster; otherwise
// every light of the frame. The includer declares `soft_shadow`
// (specialisation constant 5): 1 filters the key light's shadow softly.
#include "lights_common.glsl"
#include "frame_constants.glsl"

// 0 where every light of the frame is directional (the rig alone, or a
// request whose lights are all directional): the point, spot and area
// lights' falloff, cones, patterns and atlas shadows are left out, and so
// is the clustered light culling, which only such lights turn on.
// LLVM-based drivers compile the shader at its first draw, and then compile
// that much less. Pipelines that do not set it keep every kind.
layout(constant_id = 8) const uint local_lights = 1;
// 0 where the frame projects no gobo through the key light: its mask is
// left out the same way.
layout(constant_id = 9) const uint key_gobo_shown = 1;
#define KEY_ATLAS_POSSIBLE (local_lights != 0u)
#include "shadow_sampling.glsl"

layout(std430, set = 0, binding = 41) readonly buffer Frame_Lights { Gpu_Light frame_lights[]; };
layout(std430, set = 0, binding = 43) readonly buffer Cluster_Records { uint cluster_counts[]; };
layout(std430, set = 0, binding = 44) readonly buffer Cluster_Lists { uint cluster_indices[]; };
layout(set = 0, binding = 51) uniform texture2DArray light_patterns;
layout(set = 0, binding = 60) uniform sampler light_pattern_sampler;
layout(set = 0, binding = 11) uniform texture2D gobo_mask;

const float pi = 3.14159265;

struct Surface {
    vec3 position;
    vec3 normal;
    vec3 view;  // towards the eye
    vec3 albedo;
    float metallic;
    float roughness;
};

#include "cartoon_shading.glsl"

float ggx_distribution(float n_dot_h, float alpha) {
    float a2 = alpha * alpha;
    float d = n_dot_h * n_dot_h * (a2 - 1.0) + 1.0;
    return a2 / (pi * d * d);
}

float smith_visibility(float n_dot_v, float n_dot_l, float alpha) {
    float k = alpha * 0.5;
    float gv = n_dot_v / (n_dot_v * (1.0 - k) + k);
    float gl = n_dot_l / (n_dot_l * (1.0 - k) + k);
    return gv * gl / max(4.0 * n_dot_v * n_dot_l, 1e-4);
}

// The pattern a spot light projects (gobo kinds 2-6, one array layer each)
// across its outer cone; white for every other light.
vec3 light_pattern(Gpu_Light l, vec3 position) {
    if (local_lights == 0u) return vec3(1.0);
    int pattern = int(l.range_falloff_kind_pattern.w + 0.5);
    if (pattern < 2 || pattern > 6 || l.range_falloff_kind_pattern.z < 1.5) return vec3(1.0);
    vec3 axis = l.direction_shadow.xyz;
    vec3 p = position - l.position_radius.xyz;
    float along = dot(p, axis);
    float cos_outer = clamp(l.cones_slot_source.y, -1.0, 1.0);
    float tan_outer = sqrt(max(1.0 - cos_outer * cos_outer, 0.0)) / max(cos_outer, 1e-3);
    if (!(along > 0.0) || !(tan_outer > 0.0)) return vec3(1.0);
    vec3 reference = abs(axis.y) < 0.9 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
    vec3 t = normalize(cross(reference, axis));
    vec3 b = cross(axis, t);
    vec2 uv = vec2(dot(p, t), dot(p, b)) / (along * tan_outer) * 0.5 + 0.5;
    return texture(sampler2DArray(light_patterns, light_pattern_sampler), vec3(uv, float(pattern - 2))).rgb;
}

float gobo_texel(vec2 uv, float lod) { return textureLod(sampler2D(gobo_mask, material_sampler), uv, lod).r; }
#include "gobo_mask.glsl"

// Whether a light adds nothing at `position`: a local light farther than
// it reaches.
bool light_beyond_reach(Gpu_Light l, vec3 position) {
    if (local_lights == 0u) return false;
    return l.range_falloff_kind_pattern.z >= 0.5 && length(l.position_radius.xyz - position) > light_reach(l);
}

// The key light's traced visibility at this pixel (the occlusion image's
// green on devices that trace rays), used in place of its cascades while
// the frame traces the key shadow (frame constant 408); below 0 where the
// shader has none.
float traced_key_visibility = -1.0;
const uint frame_traced_key_shadow = 408u;

// The diffuse light of one light under cartoon shading: its banded or
// flattened share (cartoon_light_share) of the unshadowed light on the
// surface's diffuse colour (the gobo counts in `shadow`).
vec3 cartoon_diffuse(Gpu_Light l, Surface s, vec3 to_light, float attenuation, float n_dot_l, float shadow) {
    float share = cartoon_light_share(n_dot_l, shadow, to_light, cartoon_camera_axis(pc.view_projection, s.view));
    return (1.0 - s.metallic) * s.albedo * l.colour_intensity.rgb * l.colour_intensity.w * attenuation *
           light_pattern(l, s.position) * share;
}

// What one light adds at the surface; `key` (a constant at every call) says
// the light is the frame's first, whose shadow comes from the cascades, the
// traced visibility or the atlas's entry 0 and which carries the gobo. The
// key's work is kept out of the other lights' calls rather than chosen by
// the index: an index read from a cluster's list may differ between pixels
// shaded together, and a rasteriser that shades them as one SIMD program
// (lavapipe) then runs that work for every light of every list.
vec3 shade_light(uint index, Surface s, bool key) {
    Gpu_Light l = frame_lights[index];
    float kind = l.range_falloff_kind_pattern.z;
    vec3 to_light;
    float attenuation = 1.0;
    if (kind < 0.5 || local_lights == 0u) {
        to_light = -l.direction_shadow.xyz;
    } else {
        vec3 d = l.position_radius.xyz - s.position;
        float distance = length(d);
        if (!(distance > 1e-6)) return vec3(0.0);
        to_light = d / distance;
        if (light_beyond_reach(l, s.position)) return vec3(0.0);
        attenuation = light_attenuation(l, distance);
        if (kind > 1.5) {
            float along = dot(-to_light, l.direction_shadow.xyz);
            float inner = l.cones_slot_source.x, outer = l.cones_slot_source.y;
            attenuation *= inner > outer ? smoothstep(outer, inner, along) : step(outer, along);
        }
    }
    float n_dot_l = dot(s.normal, to_light);
    if (!(attenuation > 0.0)) return vec3(0.0);
    // A flattened surface keeps a share of the light also where it faces
    // away or lies in shadow.
    if (!(n_dot_l > 0.0))
        return cartoon_flatten() > 0.0 ? cartoon_diffuse(l, s, to_light, attenuation, n_dot_l, 0.0) : vec3(0.0);
    float shadow = 1.0;
    if (key && l.direction_shadow.w > 0.5 && traced_key_visibility >= 0.0 &&
        frame_float(frame_traced_key_shadow) > 0.5)
        shadow = traced_key_visibility;
    else if (key && l.direction_shadow.w > 0.5)
        shadow = soft_shadow != 0u ? key_shadow_soft(s.position, s.normal, to_light)
                                   : key_shadow(s.position, s.normal, to_light);
    else if (local_lights != 0u && l.cones_slot_source.z >= 0.0)
        shadow = punctual_shadow(int(l.cones_slot_source.z + 0.5), s.position, s.normal, to_light);
    if (!(shadow > 0.0))
        return cartoon_flatten() > 0.0 ? cartoon_diffuse(l, s, to_light, attenuation, n_dot_l, 0.0) : vec3(0.0);

    vec3 h = normalize(to_light + s.view);
    float n_dot_v = max(dot(s.normal, s.view), 1e-3);
    // Clamped on both sides: where the light stands behind the eye, h and
    // the view agree and rounding takes their dot product just past 1,
    // where pow(1 - v_dot_h, 5) is NaN.
    float n_dot_h = clamp(dot(s.normal, h), 0.0, 1.0);
    float v_dot_h = clamp(dot(s.view, h), 0.0, 1.0);
    float alpha = max(s.roughness * s.roughness, 2e-3);
    vec3 f0 = mix(vec3(0.04), s.albedo, s.metallic);
    vec3 fresnel = f0 + (1.0 - f0) * pow(1.0 - v_dot_h, 5.0);
    vec3 diffuse = (1.0 - fresnel) * (1.0 - s.metallic) * s.albedo;
    vec3 specular = fresnel * ggx_distribution(n_dot_h, alpha) * smith_visibility(n_dot_v, n_dot_l, alpha) * pi;
    if (key && key_gobo_shown != 0u) shadow *= key_gobo(s.position, l.direction_shadow.xyz);
    vec3 radiance = l.colour_intensity.rgb * l.colour_intensity.w * attenuation * shadow * light_pattern(l, s.position);
    if (!cartoon_light_on()) return (diffuse + specular) * radiance * n_dot_l;
    vec3 shaded = cartoon_diffuse(l, s, to_light, attenuation, n_dot_l, shadow);
    if (!(cartoon_bands() > 0.0)) return shaded + specular * radiance * n_dot_l;
    // Under bands the highlight becomes a patch of its own: the lobe banded
    // by its share of its peak, as bright as the peak seen head-on, within
    // the lit bands.
    float peak = ggx_distribution(1.0, alpha);
    float lobe = peak * cartoon_band(ggx_distribution(n_dot_h, alpha) / peak);
    vec3 unshadowed = l.colour_intensity.rgb * l.colour_intensity.w * attenuation * light_pattern(l, s.position);
    return shaded +
           fresnel * lobe * smith_visibility(1.0, 1.0, alpha) * pi * unshadowed * cartoon_band(n_dot_l * shadow);
}

// The cluster of a fragment, or -1 outside the grid: of the camera's region,
// or, for the scene mirrored in the floor (display mode 32), of the mirror
// region, laid out after the camera's 3456 clusters with its own view.
int fragment_cluster(vec4 frag_coord, bool mirrored) {
    uint at = mirrored ? frame_mirror_near : frame_cluster_near;
    vec2 size = frame_vec2(at + 8u);
    float near_depth = frame_float(at);
    float log_range = frame_float(at + 4u);
    if (!(size.x > 0.0) || !(size.y > 0.0) || !(near_depth > 0.0) || !(log_range > 0.0)) return -1;
    vec4 lin = frame_vec4(frame_depth_linearise);
    float depth = (lin.x + lin.y * frag_coord.z) / (lin.z + lin.w * frag_coord.z);
    int x = clamp(int(frag_coord.x / size.x * 16.0), 0, 15);
    int y = clamp(int(frag_coord.y / size.y * 9.0), 0, 8);
    int z = clamp(int(floor(log(max(depth, 1e-20) / near_depth) / log_range * 24.0)), 0, 23);
    return (z * 9 + y) * 16 + x + (mirrored ? 3456 : 0);
}

// The ambient occlusion the lights other than the first (the key) are
// darkened by; 1 where the shader has none.
float lights_occlusion = 1.0;

// Entry k of a cluster's light list, or light k of the frame without one.
uint light_entry(int cluster, uint k) {
    if (cluster < 0) return k;
    return cluster_indices[uint(cluster) * 128u + k];
}

vec3 shade_lights(Surface s, vec4 frag_coord, uint light_count) {
    vec3 sum = vec3(0.0);
#ifdef FORWARD_PUSH_HOLDS_RADIUS
    bool mirrored = false;  // offset 76 holds the scene radius, not a display mode
#else
    bool mirrored = uint(pc.display_mode + 0.5) == 32u;
#endif
    // Only shadowed local lights turn the culling on.
    int cluster =
        local_lights != 0u && frame_float(frame_culling_on) > 0.5 ? fragment_cluster(frag_coord, mirrored) : -1;
#ifndef FORWARD_PUSH_HOLDS_RADIUS
    // A probe's capture has no cluster grid of its own: it visits every light.
    if (uint(pc.display_mode + 0.5) == 34u) cluster = -1;
#endif
    uint count = min(light_count, uint(frame_lights.length()));
    if (cluster >= 0) count = min(cluster_counts[cluster], 128u);
    // A cluster's list holds its lights in index order: the key, where it
    // reaches the cluster, comes first.
    uint k = 0u;
    if (count > 0u && light_entry(cluster, 0u) == 0u) {
        sum += shade_light(0u, s, true);
        k = 1u;
    }
    // A helper invocation (a pixel shaded only for its quad's derivatives)
    // adds nothing to the picture and leaves the other lights alone. On
    // lavapipe its buffer reads come back as zeros: it would find culling
    // off, walk every light of the frame as a directional one, and hold
    // its whole quad in the loop for all of them.
    if (gl_HelperInvocation) return sum;
    // The lights beyond reach are passed over before any shading: a SIMD
    // rasteriser runs a loop's body for all its pixels while one of them
    // needs it, and the scan keeps each light's shading to where it reaches.
    while (true) {
        while (k < count && light_beyond_reach(frame_lights[light_entry(cluster, k)], s.position)) ++k;
        if (k >= count) break;
        sum += shade_light(light_entry(cluster, k), s, false) * lights_occlusion;
        ++k;
    }
    return sum;
}
