#include "post_common.glsl"

// input0: the prepass depth; input1: the world normals (the a-trous passes:
// input0 the occlusion, input1 the depth, input2 the normals).
layout(push_constant) uniform Ao_Push {
    mat4 inverse_view_projection;
    vec3 eye;
    float traced_mask;
    vec2 size;
    float sample_index;
    float four;
    float radius;  // the step during the blurs
    float intensity;
    float one;
    float samples;
    vec3 key_direction;
    float traced_reach;
} pc;

// The world point seen at `at` (0..1, first row at the top, as the main
// pass's flipped viewport lays the picture out) with depth-buffer value
// `depth`.
vec3 world_at(vec2 at, float depth) {
    vec4 w = pc.inverse_view_projection * vec4(at.x * 2.0 - 1.0, 1.0 - at.y * 2.0, depth, 1.0);
    return w.xyz / w.w;
}
