#version 450

// Adds one frame into the running mean of the accumulation image. The frame
// may be drawn larger than the accumulation (supersampling): each
// accumulation texel then averages its scale x scale block of frame texels.
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0) uniform sampler2D frame;
layout(set = 0, binding = 1, rgba32f) uniform image2D accumulation;
layout(push_constant) uniform Accumulate_Push {
    uint samples_before;
    uint width;
    uint height;
    uint scale;
} pc;

void main() {
    uvec2 p = gl_GlobalInvocationID.xy;
    if (p.x >= pc.width || p.y >= pc.height) return;
    uint s = max(pc.scale, 1u);
    ivec2 limit = textureSize(frame, 0) - 1;
    vec4 sum = vec4(0.0);
    for (uint y = 0u; y < s; ++y)
        for (uint x = 0u; x < s; ++x)
            sum += texelFetch(frame, min(ivec2(p * s + uvec2(x, y)), limit), 0);
    vec4 next = sum / float(s * s);
    if (pc.samples_before == 0u) {
        imageStore(accumulation, ivec2(p), next);
        return;
    }
    vec4 old = imageLoad(accumulation, ivec2(p));
    imageStore(accumulation, ivec2(p), old + (next - old) / float(pc.samples_before + 1u));
}
