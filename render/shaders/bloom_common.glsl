#include "post_common.glsl"

layout(push_constant) uniform Bloom_Push {
    float threshold;
    float intensity;
    float radius;
    float option;
    vec2 input_texel;
    float pass_value;
    float zero0;
} pc;

// A 13-tap down filter (four overlapping boxes around the centre and the
// centre box), which keeps bright single pixels from flickering.
vec3 down13(sampler2D s, vec2 uv, vec2 t) {
    vec3 a = texture(s, uv + t * vec2(-2, -2)).rgb;
    vec3 b = texture(s, uv + t * vec2(0, -2)).rgb;
    vec3 c = texture(s, uv + t * vec2(2, -2)).rgb;
    vec3 d = texture(s, uv + t * vec2(-2, 0)).rgb;
    vec3 e = texture(s, uv).rgb;
    vec3 f = texture(s, uv + t * vec2(2, 0)).rgb;
    vec3 g = texture(s, uv + t * vec2(-2, 2)).rgb;
    vec3 h = texture(s, uv + t * vec2(0, 2)).rgb;
    vec3 i = texture(s, uv + t * vec2(2, 2)).rgb;
    vec3 j = texture(s, uv + t * vec2(-1, -1)).rgb;
    vec3 k = texture(s, uv + t * vec2(1, -1)).rgb;
    vec3 l = texture(s, uv + t * vec2(-1, 1)).rgb;
    vec3 m = texture(s, uv + t * vec2(1, 1)).rgb;
    return e * 0.125 + (a + c + g + i) * 0.03125 + (b + d + f + h) * 0.0625 + (j + k + l + m) * 0.125;
}
