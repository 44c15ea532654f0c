#version 450

// The nearest and farthest depth of the frame's depth image: minimum and
// maximum over the bit patterns of the depth values (non-negative floats
// order like their bits). The buffer starts as (all bits, 0). Each group
// takes its own minimum and maximum in shared memory and then writes the
// buffer once: one atomic pair a pixel on the same two words had every
// thread of a CPU rasteriser wait on one cache line.
layout(local_size_x = 16, local_size_y = 16) in;

layout(set = 0, binding = 0) uniform sampler2D depth_image;
layout(std430, set = 0, binding = 1) buffer Range { uint nearest; uint farthest; } range;

layout(push_constant) uniform Size { uvec2 size; } pc;

shared uint group_nearest;
shared uint group_farthest;

void main() {
    if (gl_LocalInvocationIndex == 0u) {
        group_nearest = 0xFFFFFFFFu;
        group_farthest = 0u;
    }
    barrier();
    uvec2 p = gl_GlobalInvocationID.xy;
    if (p.x < pc.size.x && p.y < pc.size.y) {
        float d = texelFetch(depth_image, ivec2(p), 0).r;
        // The clear value 1.0 is no surface.
        if (d >= 0.0 && d < 1.0) {
            uint bits = floatBitsToUint(d);
            atomicMin(group_nearest, bits);
            atomicMax(group_farthest, bits);
        }
    }
    barrier();
    if (gl_LocalInvocationIndex == 0u && group_nearest != 0xFFFFFFFFu) {
        atomicMin(range.nearest, group_nearest);
        atomicMax(range.farthest, group_farthest);
    }
}
