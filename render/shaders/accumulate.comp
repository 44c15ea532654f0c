#version 450

// Adds one frame into the running accumulation: accum = mix(accum, frame, weight).
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0) uniform sampler2D frame;
layout(set = 0, binding = 1, rgba32f) uniform image2D accumulation;
layout(push_constant) uniform Accumulate_Push {
    uvec2 size;
    float weight;
    uint reset;
} pc;

void main() {
    uvec2 p = gl_GlobalInvocationID.xy;
    if (p.x >= pc.size.x || p.y >= pc.size.y) return;
    vec4 next = texelFetch(frame, ivec2(p), 0);
    vec4 old = pc.reset != 0u ? next : imageLoad(accumulation, ivec2(p));
    imageStore(accumulation, ivec2(p), mix(old, next, pc.weight));
}
