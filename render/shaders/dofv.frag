#version 450
// The vertical half of the depth of field over the horizontal result, with
// the radii the horizontal half wrote.
#include "dof_common.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

void main() {
    float r = texture(input1, uv).r;
    vec4 centre = texture(input0, uv);
    vec3 sum = centre.rgb;
    float weight = 1.0;
    int reach = int(ceil(pc.largest_radius));
    for (int i = -reach; i <= reach; ++i) {
        if (i == 0) continue;
        vec2 at = uv + vec2(0.0, float(i) * pc.texel.y);
        float reach_i = min(texture(input1, at).r, r + 1.0);
        float w = clamp(reach_i - abs(float(i)) + 1.0, 0.0, 1.0);
        sum += texture(input0, at).rgb * w;
        weight += w;
    }
    colour = vec4(sum / weight, centre.a);
}
