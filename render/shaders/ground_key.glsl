// The ground's key light: the frame's first light when it is directional
// (the ground is lit by no other), its shadow on the ground (the soft form
// widening with the distance to the caster) and its gobo, for the shaders
// of the ground's set: the surface and the grid over it. The includer
// declares the soft_shadow constant and includes ground_common.glsl and
// lights_common.glsl first.
layout(set = 0, binding = 1) uniform sampler2DArrayShadow ground_cascade_depth;
layout(set = 0, binding = 4) uniform sampler2D ground_gobo;
layout(set = 0, binding = 9) uniform sampler2DArrayShadow ground_atlas_depth;
layout(std430, set = 0, binding = 41) readonly buffer Frame_Lights { Gpu_Light frame_lights[]; };

#define CASCADE_SHADOW_MAP ground_cascade_depth
#define ATLAS_SHADOW_MAP ground_atlas_depth
// Only a point or spot key has its shadow in the atlas.
#define KEY_ATLAS_POSSIBLE false
#include "shadow_sampling.glsl"

float gobo_texel(vec2 uv, float lod) { return textureLod(ground_gobo, uv, lod).r; }
#include "gobo_mask.glsl"

// The key light reaching the ground at `world` (zero when the first light
// is not directional); `shadow` is how much of it arrives, 1 unshadowed,
// the gobo's shade included; `to_light` the direction towards it and
// `source` its colour times its intensity.
vec3 ground_key(vec3 world, vec3 n, out float shadow, out vec3 to_light, out vec3 source) {
    shadow = 1.0;
    to_light = n;
    source = vec3(0.0);
    if (frame_lights.length() == 0) return vec3(0.0);
    Gpu_Light l = frame_lights[0];
    if (!(l.range_falloff_kind_pattern.z < 0.5)) return vec3(0.0);
    to_light = -l.direction_shadow.xyz;
    float n_dot_l = max(dot(n, to_light), 0.0);
    if (l.direction_shadow.w > 0.5 && n_dot_l > 0.0)
        shadow = soft_shadow != 0u ? key_shadow_soft(world, n, to_light) : key_shadow(world, n, to_light);
    // The key light's gobo shades the ground like a shadow does.
    shadow *= key_gobo(world, l.direction_shadow.xyz);
    source = l.colour_intensity.rgb * l.colour_intensity.w;
    return source * n_dot_l * shadow;
}

vec3 ground_key(vec3 world, vec3 n, out float shadow) {
    vec3 to_light, source;
    return ground_key(world, n, shadow, to_light, source);
}
