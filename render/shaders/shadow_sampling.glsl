// The shadow terms of the forward shading, one function per kind of light:
// 1.0 is unshadowed, 0.0 fully shadowed. `to_light` is the unit direction
// from the surface towards the light. Reads the frame constants block
// (frame_constants.glsl, included before this file): the key light's
// cascade matrices and splits, and the punctual shadow table's rows, face
// matrices and atlas rectangles.
// A set of another layout defines CASCADE_SHADOW_MAP and ATLAS_SHADOW_MAP
// (comparison samplers of the two depth stores) before including this file.
#include "plane_axes.glsl"

// The includer may say that the key is never a point or spot light (a
// constant expression), leaving its atlas path out.
#ifndef KEY_ATLAS_POSSIBLE
#define KEY_ATLAS_POSSIBLE true
#endif

#ifndef CASCADE_SHADOW_MAP
layout(set = 0, binding = 2) uniform texture2DArray cascade_depth;
layout(set = 0, binding = 20) uniform texture2DArray atlas_depth;
layout(set = 0, binding = 58) uniform sampler shadow_compare_sampler;
#define CASCADE_SHADOW_MAP sampler2DArrayShadow(cascade_depth, shadow_compare_sampler)
#define ATLAS_SHADOW_MAP sampler2DArrayShadow(atlas_depth, shadow_compare_sampler)
#endif

const uint frame_cascades_on = 256u;
const uint frame_shadow_sample_scale = 260u;
const uint frame_cascade_used = 772u;
const uint frame_soft_shadow_level = 264u;
const uint frame_key_sample = 544u;
const uint frame_split_far = 800u;
const uint frame_cascade_texel = 816u;
const uint frame_cascade_bias = 832u;
const uint frame_view_plane = 848u;
const uint frame_cascade_count = 864u;
const uint frame_cascades_empty = 876u;
const uint frame_penumbra_scale = 880u;
const uint frame_shadow_points = 912u;
const uint frame_shadow_planes = 1184u;
const uint frame_shadow_faces = 1456u;
const uint frame_shadow_rects = 7984u;

// 3 x 3 comparisons of the atlas around `uv`, kept inside [lo, hi].
float shadow_pcf(vec2 uv, float reference, vec2 texel, vec2 lo, vec2 hi) {
    float lit = 0.0;
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
            vec2 at = clamp(uv + vec2(x, y) * texel, lo, hi);
            lit += texture(ATLAS_SHADOW_MAP, vec4(at, 0.0, reference));
        }
    return lit / 9.0;
}

// The shadow of a light of some size through its atlas face: the wider the
// light and the farther the receiver lies behind what casts on it, the wider
// the penumbra. `size_term` is the light's radius in atlas coordinates at
// unit distance, `distance` the receiver's from the light.
// 1. The gap to the casters: 3 x 3 taps over the light's size seen from the
//    receiver, each compared at the depths of four points of the ray
//    towards the light (the same atlas coordinates); the shares blocked
//    beyond each step add up to the mean gap of the blocked taps, as a
//    share of the distance.
// 2. The shadow: a disc of the penumbra that gap gives, (2m + 1)^2 taps
//    within it, m from the shadow samples (1 / sqrt(samples) in the frame
//    constants): more samples, a smoother edge.
float atlas_shadow_wide(vec2 uv, float reference, mat4 face, vec3 light, vec3 q, float size_term,
                        float distance, vec2 texel, vec2 lo, vec2 hi) {
    const float steps[4] = float[4](0.0, 1.0 / 16.0, 1.0 / 4.0, 1.0 / 2.0);
    float depths[4];
    for (int j = 0; j < 4; ++j) {
        vec4 c = face * vec4(light + (q - light) * (1.0 - steps[j]), 1.0);
        depths[j] = c.w > 0.0 ? c.z / c.w : reference;
    }
    depths[0] = reference;
    float reach = 24.0 * texel.x;
    float search = clamp(size_term / distance, texel.x, reach);
    float blocked[4] = float[4](0.0, 0.0, 0.0, 0.0);
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
            vec2 at = clamp(uv + vec2(x, y) * search, lo, hi);
            for (int j = 0; j < 4; ++j) blocked[j] += 1.0 - texture(ATLAS_SHADOW_MAP, vec4(at, 0.0, depths[j]));
        }
    if (blocked[0] < 0.01) return 1.0;
    float gap = 0.0;
    for (int j = 0; j < 4; ++j) {
        float next = j < 3 ? blocked[j + 1] : 0.0;
        gap += 0.5 * (blocked[j] + next) / blocked[0] * ((j < 3 ? steps[j + 1] : 0.75) - steps[j]);
    }
    // A caster at (1 - gap) of the distance: penumbra = radius x gap / (1 - gap),
    // seen at the receiver's distance.
    float penumbra = size_term * gap / (max(1.0 - gap, 0.25) * distance);
    float radius = clamp(penumbra, texel.x, reach);
    float scale = frame_float(frame_shadow_sample_scale);
    int m = clamp(int(1.0 / max(scale, 0.25) + 0.5), 1, 4);
    float lit = 0.0, taps = 0.0;
    for (int y = -m; y <= m; ++y)
        for (int x = -m; x <= m; ++x) {
            vec2 o = vec2(x, y) / float(m);
            if (dot(o, o) > 1.0001) continue;
            taps += 1.0;
            lit += texture(ATLAS_SHADOW_MAP, vec4(clamp(uv + o * radius, lo, hi), 0.0, reference));
        }
    return lit / max(taps, 1.0);
}

// Entry `e` (0-16) of the punctual table: the face the point falls in, its
// view through that face and a comparison within the face's atlas tile.
float atlas_shadow(int e, vec3 p, vec3 n) {
    if (e < 0 || e > 16) return 1.0;
    vec4 row = frame_vec4(frame_shadow_points + 16u * uint(e));
    uint flags = uint(max(row.w, 0.0) + 0.5);
    uint mask = flags & 63u;
    if (mask == 0u) return 1.0;
    vec3 from_light = p - row.xyz;
    uint face = 0u;
    if ((flags & 64u) != 0u) {
        vec3 a = abs(from_light);
        if (a.x >= a.y && a.x >= a.z)
            face = from_light.x > 0.0 ? 0u : 1u;
        else if (a.y >= a.z)
            face = from_light.y > 0.0 ? 2u : 3u;
        else
            face = from_light.z > 0.0 ? 4u : 5u;
        if ((mask & (1u << face)) == 0u) return 1.0;
    }
    uint index = uint(e) * 6u + face;
    vec4 slopes = frame_vec4(frame_shadow_planes + 16u * uint(e));  // far, 1.5 slope, 0.25 slope, radius term
    float distance = length(from_light);
    if (!(distance > 0.0)) return 1.0;
    // Offset along the normal and towards the light by about a texel's
    // footprint at this distance, so that a surface does not shadow itself.
    float reach = distance * slopes.y;
    vec3 q = p + n * reach - from_light / distance * reach;
    vec4 c = frame_mat4(frame_shadow_faces + 64u * index) * vec4(q, 1.0);
    if (!(c.w > 0.0)) return 1.0;
    vec3 ndc = c.xyz / c.w;
    if (any(greaterThan(abs(ndc.xy), vec2(1.0))) || ndc.z > 1.0 || ndc.z < 0.0) return 1.0;
    vec4 rect = frame_vec4(frame_shadow_rects + 16u * index);
    vec2 size = vec2(textureSize(ATLAS_SHADOW_MAP, 0).xy);
    vec2 texel = 1.0 / max(size, vec2(1.0));
    vec2 uv = rect.xy + (ndc.xy * 0.5 + 0.5) * rect.zw;
    vec2 lo = rect.xy + 0.5 * texel, hi = rect.xy + rect.zw - 0.5 * texel;
    // The light's radius in atlas coordinates at unit distance: a light of
    // no size keeps the narrow filter.
    float size_term = max(slopes.w, 0.0);
    if (!(size_term * texel.x > 0.0) || size_term / distance < texel.x)
        return shadow_pcf(uv, ndc.z, texel, lo, hi);
    return atlas_shadow_wide(uv, ndc.z, frame_mat4(frame_shadow_faces + 64u * index), row.xyz, q,
                             size_term, distance, texel, lo, hi);
}

// The cascade that holds a world point: the first whose split lies beyond
// it along the camera's view plane, else the last.
int key_cascade(vec3 world_position) {
    int count = clamp(int(frame_float(frame_cascade_count) + 0.5), 1, 4);
    vec4 plane = frame_vec4(frame_view_plane);
    float along = dot(plane.xyz, world_position) + plane.w;
    for (int i = 0; i < count; ++i)
        if (along <= frame_float(frame_split_far + 4u * uint(i))) return i;
    return count - 1;
}

// The share of a cascade layer's side the cascades are drawn in, from the
// layer's corner: 1 but for a thumbnail's layer, drawn at the texels its
// picture needs.
float cascade_used() {
    float used = frame_float(frame_cascade_used);
    return used > 0.0 && used <= 1.0 ? used : 1.0;
}

// A cascade's [0, 1] coordinates in its layer, and a tap there kept within
// the drawn part, whose last texels' centres it does not pass (as the
// sampler's edge clamp keeps a tap of the whole layer).
vec2 cascade_uv(vec2 ndc, float used) { return (ndc * 0.5 + 0.5) * used; }
vec2 cascade_tap(vec2 uv, float used, float texel_uv) {
    return clamp(uv, vec2(0.5 * texel_uv), vec2(used - 0.5 * texel_uv));
}

// Whether cascade layer `k` holds no caster this frame: such a layer is
// neither cleared nor drawn, and everything it covers is lit.
bool cascade_empty(int k) {
    return (uint(max(frame_float(frame_cascades_empty), 0.0) + 0.5) & (1u << uint(k))) != 0u;
}

// The key light (light 0) through its cascades, or through atlas entry 0
// when the key is a shadowed point or spot light.
float key_shadow(vec3 world_position, vec3 normal, vec3 to_light) {
    if (frame_float(frame_cascades_on) > 0.5) {
        int k = key_cascade(world_position);
        if (cascade_empty(k)) return 1.0;
        float texel_world = frame_float(frame_cascade_texel + 4u * uint(k));
        float slope = 1.0 - clamp(dot(normal, to_light), 0.0, 1.0);
        vec3 q = world_position + normal * texel_world * (1.0 + 2.0 * slope);
        vec4 c = frame_mat4(64u * uint(k)) * vec4(q, 1.0);
        vec3 ndc = c.xyz / c.w;
        if (any(greaterThan(abs(ndc.xy), vec2(1.0))) || ndc.z > 1.0 || ndc.z < 0.0) return 1.0;
        float reference = ndc.z - 1.5 * frame_float(frame_cascade_bias + 4u * uint(k));
        float used = cascade_used();
        float texel = 1.0 / float(textureSize(CASCADE_SHADOW_MAP, 0).x);
        vec2 uv = cascade_uv(ndc.xy, used);
        float lit = 0.0;
        for (int y = -1; y <= 1; ++y)
            for (int x = -1; x <= 1; ++x)
                lit += texture(CASCADE_SHADOW_MAP,
                               vec4(cascade_tap(uv + vec2(x, y) * texel, used, texel), float(k), reference));
        return lit / 9.0;
    }
    if (KEY_ATLAS_POSSIBLE && frame_float(frame_key_sample + 12u) > 0.5) return atlas_shadow(0, world_position, normal);
    return 1.0;
}

// The key light's soft shadow at a surface point (the ground's and the
// forward shading's soft forms), widening with the distance to what casts
// it, as the key light's angular size makes it (the cascade's penumbra
// scale: the width, in cascade coordinates, of the penumbra per unit of
// cascade depth between caster and receiver). Every tap is a point of the
// surface's tangent plane, projected into the cascade, so that the wide
// filter keeps the receiver's own depth and does not shadow the receiver.
// 1. The gap to the casters: 3 x 3 taps over half the widest penumbra (at
//    most 96 texels at level 1) compared at four depth steps towards the light; the
//    shares blocked beyond the steps add up (trapezoids) to the mean gap
//    of the blocked taps.
// 2. The shadow: 37 taps over a disc of half the penumbra that gap gives
//    (at least one texel, at most 96 at level 1).
// The frame's soft-shadow level (1-3) widens both: level 1 as the light's
// size gives, 1.5 and 2 times that at levels 2 and 3. A point or spot key
// (the atlas) widens with its radius (atlas_shadow_wide).
float key_shadow_soft(vec3 world_position, vec3 normal, vec3 to_light) {
    if (!(frame_float(frame_cascades_on) > 0.5)) return key_shadow(world_position, normal, to_light);
    vec3 t1, t2;
    plane_axes(normal, t1, t2);
    float widen = 0.5 + 0.5 * clamp(floor(frame_float(frame_soft_shadow_level) + 0.5), 1.0, 3.0);
    int k = key_cascade(world_position);
    if (cascade_empty(k)) return 1.0;
    float texel_world = frame_float(frame_cascade_texel + 4u * uint(k));
    float slope = 1.0 - clamp(dot(normal, to_light), 0.0, 1.0);
    vec3 q = world_position + normal * texel_world * (1.0 + 2.0 * slope);
    mat4 m = frame_mat4(64u * uint(k));
    float bias = 1.5 * frame_float(frame_cascade_bias + 4u * uint(k));
    float map_size = float(textureSize(CASCADE_SHADOW_MAP, 0).x);
    float texel_uv = 1.0 / max(map_size, 1.0);
    // The widths below are shares of the cascade's side, which the drawn
    // part of the layer spans: a texel is texel_uv / used of it. A cascade
    // is an orthographic view: one texel spans texel_world.
    float used = cascade_used();
    float texel_share = texel_uv / used;
    float world_per_share = texel_world / texel_share;
    float scale = max(frame_float(frame_penumbra_scale + 4u * uint(k)), 0.0);

    const float steps[4] = float[4](0.0, 1.0 / 64.0, 1.0 / 16.0, 1.0 / 4.0);
    // The widest filter: 96 texels of a whole layer, whatever the texels
    // the cascade is drawn at.
    float reach = 96.0 * widen * texel_uv;
    float search = clamp(0.5 * scale * 0.5 * widen, 2.0 * texel_share, reach) * world_per_share;
    float blocked[4] = float[4](0.0, 0.0, 0.0, 0.0);
    for (int y = -1; y <= 1; ++y)
        for (int x = -1; x <= 1; ++x) {
            vec4 c = m * vec4(q + (t1 * float(x) + t2 * float(y)) * (0.7 * search), 1.0);
            vec3 ndc = c.xyz / c.w;
            if (any(greaterThan(abs(ndc.xy), vec2(1.0))) || ndc.z > 1.0 || ndc.z < 0.0) continue;
            for (int j = 0; j < 4; ++j)
                blocked[j] += 1.0 - texture(CASCADE_SHADOW_MAP, vec4(cascade_tap(cascade_uv(ndc.xy, used), used, texel_uv),
                                                                     float(k), ndc.z - bias - steps[j]));
        }
    if (blocked[0] < 0.01) return 1.0;
    float gap = 0.0;
    for (int j = 0; j < 4; ++j) {
        float next = j < 3 ? blocked[j + 1] : 0.0;
        gap += 0.5 * (blocked[j] + next) / blocked[0] * ((j < 3 ? steps[j + 1] : 0.5) - steps[j]);
    }
    float radius = clamp(0.5 * scale * gap * widen, texel_share, reach) * world_per_share;

    float lit = 0.0, taps = 0.0;
    for (int y = -3; y <= 3; ++y)
        for (int x = -3; x <= 3; ++x) {
            vec2 o = vec2(x, y) / 3.0;
            if (dot(o, o) > 1.0001) continue;
            vec4 c = m * vec4(q + (t1 * o.x + t2 * o.y) * radius, 1.0);
            vec3 ndc = c.xyz / c.w;
            taps += 1.0;
            if (any(greaterThan(abs(ndc.xy), vec2(1.0))) || ndc.z > 1.0 || ndc.z < 0.0) {
                lit += 1.0;
                continue;
            }
            lit += texture(CASCADE_SHADOW_MAP,
                           vec4(cascade_tap(cascade_uv(ndc.xy, used), used, texel_uv), float(k), ndc.z - bias));
        }
    return lit / max(taps, 1.0);
}

// A punctual light through its shadow slot (table entry slot - 1).
float punctual_shadow(int slot, vec3 world_position, vec3 normal, vec3 to_light) {
    return atlas_shadow(slot - 1, world_position, normal) + 1e-7 * to_light.x;
}
