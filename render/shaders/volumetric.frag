#version 450
// Light scattered in a medium between the eye and the surface each pixel
// sees. The view ray is marched in `steps` steps (a per-pixel offset hides
// the banding); at every step the key light's cascades say whether the key
// reaches that point. Modes (bits): 1 the key's shafts, phase-weighted by
// a Henyey-Greenstein lobe of asymmetry scatter_a and scaled by scatter_b;
// 2 the medium glows with its colour; 4 the medium dims what lies behind
// it. Both lights take the medium's colour. `range` bounds the medium to that distance from the eye (0: no
// bound); the density is per world unit.

// The cascades are the only shadow store read here; the atlas name is
// given for the shared file's other functions, which this shader never
// calls.
layout(set = 0, binding = 2) uniform texture2DArray cascade_depth;
layout(set = 0, binding = 58) uniform sampler shadow_compare_sampler;
#define CASCADE_SHADOW_MAP sampler2DArrayShadow(cascade_depth, shadow_compare_sampler)
#define ATLAS_SHADOW_MAP sampler2DArrayShadow(cascade_depth, shadow_compare_sampler)
#include "frame_constants.glsl"
#include "shadow_sampling.glsl"

layout(set = 0, binding = 6) uniform sampler2D scene_depth;
layout(set = 0, binding = 8) uniform sampler2D source;

layout(push_constant) uniform Volumetric_Push {
    mat4 inverse_view_projection;
    vec3 eye;
    float steps;
    float density;
    float scatter_a;
    float scatter_b;
    float range;
    vec3 colour;
    float mode;
} pc;

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 result;

const uint frame_key_direction = 272u;
const uint frame_key_intensity = 284u;
const uint frame_key_colour = 288u;
const float pi = 3.14159265;

vec3 world_at(vec2 at, float depth) {
    vec4 w = pc.inverse_view_projection * vec4(at.x * 2.0 - 1.0, 1.0 - at.y * 2.0, depth, 1.0);
    return w.xyz / w.w;
}

// One comparison in the key's cascade at `p`: 1 lit, 0 shadowed; lit
// outside the cascades.
float key_reaches(vec3 p) {
    if (!(frame_float(frame_cascades_on) > 0.5)) return 1.0;
    int k = key_cascade(p);
    if (cascade_empty(k)) return 1.0;
    vec4 c = frame_mat4(64u * uint(k)) * vec4(p, 1.0);
    vec3 ndc = c.xyz / c.w;
    if (any(greaterThan(abs(ndc.xy), vec2(1.0))) || ndc.z > 1.0 || ndc.z < 0.0) return 1.0;
    float reference = ndc.z - 1.5 * frame_float(frame_cascade_bias + 4u * uint(k));
    float used = cascade_used();
    float texel = 1.0 / float(textureSize(CASCADE_SHADOW_MAP, 0).x);
    return texture(CASCADE_SHADOW_MAP, vec4(cascade_tap(cascade_uv(ndc.xy, used), used, texel), float(k), reference));
}

// Henyey-Greenstein, scaled so that its mean over the sphere is 1.
float phase(float cos_theta, float g) {
    float d = 1.0 + g * g - 2.0 * g * cos_theta;
    return (1.0 - g * g) / max(d * sqrt(max(d, 0.0)), 1e-4);
}

void main() {
    vec4 frame = texture(source, uv);
    result = frame;
    uint mode = uint(pc.mode + 0.5);
    if (mode == 0u || !(pc.density > 0.0)) return;
    float depth = textureLod(scene_depth, uv, 0.0).r;
    vec3 end = world_at(uv, min(depth, 1.0));
    vec3 to_end = end - pc.eye;
    float length_to_end = length(to_end);
    if (!(length_to_end > 0.0) || isinf(length_to_end)) return;
    vec3 dir = to_end / length_to_end;
    // Past an optical depth of 6 the medium hides what lies further (less
    // than 0.25% gets through): the march stops there.
    float reach = min(length_to_end, 6.0 / pc.density);
    if (pc.range > 0.0) reach = min(reach, pc.range);

    int steps = clamp(int(pc.steps + 0.5), 1, 256);
    float dt = reach / float(steps);
    float offset = fract(52.9829189 * fract(dot(gl_FragCoord.xy, vec2(0.06711056, 0.00583715))));
    vec3 key_direction = frame_vec3(frame_key_direction);
    vec3 key = frame_vec3(frame_key_colour) * max(frame_float(frame_key_intensity), 0.0);
    bool shafts = (mode & 1u) != 0u && dot(key, key) > 0.0 && dot(key_direction, key_direction) > 0.0;
    float lobe = shafts ? phase(dot(normalize(key_direction), -dir), clamp(pc.scatter_a, -0.9, 0.9)) : 0.0;

    vec3 scattered = vec3(0.0);
    for (int i = 0; i < steps; ++i) {
        float t = (float(i) + offset) * dt;
        float seen = exp(-pc.density * t) * pc.density * dt;
        vec3 light = vec3(0.0);
        if (shafts) light += key * (lobe * max(pc.scatter_b, 0.0) * key_reaches(pc.eye + dir * t));
        if ((mode & 2u) != 0u) light += vec3(1.0);
        scattered += light * pc.colour * seen;
    }
    float kept = (mode & 4u) != 0u ? exp(-pc.density * reach) : 1.0;
    result = vec4(frame.rgb * kept + scattered, frame.a);
}
