#version 450
// The splat layer's answer at the picked pixel. The front-first splat
// drawing closes the layer's depth to 0 wherever the splats drawn so far
// are opaque, and splats are tested against the scene's depth, so a 0 there
// means opaque splats lie in front of whatever mesh the scene pick found.
// The answer then names the splat layer: word 1 is 1, word 2 (the mesh
// object) 0, words 10 and 11 (a mesh hit's material and triangle) all ones;
// the layer keeps no splat depth, so the hit point, distance and depth are
// 0 and words 7-9 point from the pixel's ray back to the eye. Without a
// scene pick the result is cleared first.
layout(local_size_x = 1) in;

layout(set = 0, binding = 0) uniform sampler2D splat_depth;
layout(std430, set = 0, binding = 1) readonly buffer Params {
    mat4 view_projection;
    mat4 inverse_view_projection;
    vec4 eye;
    vec2 origin;
    vec2 output_size;
    vec2 centre;
    float twelve;
    float edge;
    uint pick_pixel;
} params;
layout(std430, set = 0, binding = 2) buffer Result { uint words[16]; } result;

layout(push_constant) uniform Push {
    uvec2 layer_size;
    uint scene_ran;
    uint zero;
} pc;

void main() {
    if (pc.scene_ran == 0u)
        for (int i = 0; i < 16; ++i) result.words[i] = 0u;
    ivec2 texel = ivec2(params.centre / params.output_size * vec2(pc.layer_size));
    texel = clamp(texel, ivec2(0), ivec2(pc.layer_size) - 1);
    if (texelFetch(splat_depth, texel, 0).r > 0.0) return;
    vec2 ndc = vec2(params.centre.x / params.output_size.x * 2.0 - 1.0,
                    1.0 - params.centre.y / params.output_size.y * 2.0);
    vec4 far_point = params.inverse_view_projection * vec4(ndc, 1.0, 1.0);
    vec3 towards = params.eye.xyz - far_point.xyz / far_point.w;
    vec3 n = length(towards) > 0.0 ? normalize(towards) : vec3(0.0, 0.0, 1.0);
    for (int i = 0; i < 16; ++i) result.words[i] = 0u;
    result.words[1] = 1u;
    result.words[7] = floatBitsToUint(n.x);
    result.words[8] = floatBitsToUint(n.y);
    result.words[9] = floatBitsToUint(n.z);
    result.words[10] = 0xFFFFFFFFu;
    result.words[11] = 0xFFFFFFFFu;
}
