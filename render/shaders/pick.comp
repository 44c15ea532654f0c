#version 450
// The pick answer from texel (16, 16) of the targets, the picked pixel.
// Words: 0 the kind (0, a model), 1 zero, 2 the object index + 1 (0: nothing
// under the pixel), 3-5 the world point hit and 6 its distance from the
// eye, 7-9 the surface normal there facing the eye and 10 the material,
// 11 the triangle, 12-13 the texture coordinate, 14 the depth.
layout(local_size_x = 1) in;

layout(set = 0, binding = 0) uniform usampler2D hit_target;
layout(set = 0, binding = 1) uniform usampler2D normal_target;
layout(set = 0, binding = 2) uniform usampler2D uv_target;
layout(std430, set = 0, binding = 3) readonly buffer Params {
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
layout(std430, set = 0, binding = 4) writeonly buffer Result { uint words[16]; } result;

void main() {
    for (int i = 0; i < 16; ++i) result.words[i] = 0u;
    uvec4 hit = texelFetch(hit_target, ivec2(16, 16), 0);
    if (hit.x == 0u) return;
    float depth = uintBitsToFloat(hit.w);
    vec2 ndc = vec2(params.centre.x / params.output_size.x * 2.0 - 1.0,
                    1.0 - params.centre.y / params.output_size.y * 2.0);
    vec4 w = params.inverse_view_projection * vec4(ndc, depth, 1.0);
    vec3 point = w.xyz / w.w;
    vec3 n = uintBitsToFloat(texelFetch(normal_target, ivec2(16, 16), 0).xyz);
    if (dot(n, params.eye.xyz - point) < 0.0) n = -n;
    uvec4 uv = texelFetch(uv_target, ivec2(16, 16), 0);
    result.words[0] = 0u;
    result.words[2] = hit.x;
    result.words[3] = floatBitsToUint(point.x);
    result.words[4] = floatBitsToUint(point.y);
    result.words[5] = floatBitsToUint(point.z);
    result.words[6] = floatBitsToUint(length(point - params.eye.xyz));
    result.words[7] = floatBitsToUint(n.x);
    result.words[8] = floatBitsToUint(n.y);
    result.words[9] = floatBitsToUint(n.z);
    result.words[10] = hit.z;
    result.words[11] = hit.y;
    result.words[12] = uv.x;
    result.words[13] = uv.y;
    result.words[14] = hit.w;
}
