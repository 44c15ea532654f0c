#version 450
// The horizontal half of the depth of field: each pixel gathers the
// neighbours whose blur reaches it, and writes its own blur radius for the
// vertical half.
#include "dof_common.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
layout(location = 1) out float radius_out;

void main() {
    float r = blur_radius(view_distance(texture(input1, uv).r, pc.depth_a, pc.depth_b));
    vec4 centre = texture(input0, uv);
    vec3 sum = centre.rgb;
    float weight = 1.0;
    int reach = int(ceil(pc.largest_radius));
    for (int i = -reach; i <= reach; ++i) {
        if (i == 0) continue;
        vec2 at = uv + vec2(float(i) * pc.texel.x, 0.0);
        float ri = blur_radius(view_distance(texture(input1, at).r, pc.depth_a, pc.depth_b));
        // A sharper neighbour in front does not bleed into a blurred pixel
        // beyond its own reach.
        float reach_i = min(ri, r + 1.0);
        float w = clamp(reach_i - abs(float(i)) + 1.0, 0.0, 1.0);
        sum += texture(input0, at).rgb * w;
        weight += w;
    }
    colour = vec4(sum / weight, centre.a);
    radius_out = r;
}
