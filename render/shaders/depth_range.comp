#version 450

// The nearest and farthest depth of the frame's depth image: atomic minimum
// and maximum over the bit patterns of the depth values (non-negative
// floats order like their bits). The buffer starts as (all bits, 0).
layout(local_size_x = 16, local_size_y = 16) in;

layout(set = 0, binding = 0) uniform sampler2D depth_image;
layout(std430, set = 0, binding = 1) buffer Range { uint nearest; uint farthest; } range;

layout(push_constant) uniform Size { uvec2 size; } pc;

void main() {
    uvec2 p = gl_GlobalInvocationID.xy;
    if (p.x >= pc.size.x || p.y >= pc.size.y) return;
    float d = texelFetch(depth_image, ivec2(p), 0).r;
    // The clear value 1.0 is no surface.
    if (!(d >= 0.0) || d >= 1.0) return;
    uint bits = floatBitsToUint(d);
    atomicMin(range.nearest, bits);
    atomicMax(range.farthest, bits);
}
