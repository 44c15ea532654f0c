#version 450
// The vertical half of the depth of field over the horizontal result, with
// the radii the horizontal half wrote. An aperture of blades gathers the
// sharp frame over its polygon instead, which no pair of one-dimensional
// halves can draw.
#include "dof_common.glsl"

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

const float kPi = 3.14159265;

// The polygon of pc.blades blades, turned by the bokeh rotation, inscribed
// in the largest radius (its corners on it), gathered ring by ring with as
// many samples a ring as make an even density. A neighbour counts where
// its own blur reaches this pixel, at most a pixel beyond this pixel's own
// (a sharper neighbour in front does not bleed into a blurred pixel).
vec4 gather_polygon(float r) {
    const int rings = 6;
    float sector = 2.0 * kPi / pc.blades;
    float apothem = cos(kPi / pc.blades);
    vec4 centre = texture(input2, uv);
    vec3 sum = centre.rgb;
    float weight = 1.0;
    for (int k = 1; k <= rings; ++k) {
        float t = float(k) / float(rings);
        int count = 8 * k;
        for (int j = 0; j < count; ++j) {
            float a = 2.0 * kPi * (float(j) + 0.5 * float(k & 1)) / float(count);
            float e = mod(a - pc.bokeh_rotation, sector) - 0.5 * sector;
            float reach = t * pc.largest_radius * apothem / cos(e);
            // A bright point seen through the aperture takes its shape: a
            // pixel gathers the points at the mirrored offset.
            vec2 at = uv - vec2(cos(a), sin(a)) * reach * pc.texel;
            // A sample nearer than a pixel counts as one a pixel away, so
            // that a sharp pixel among sharp ones stays sharp.
            float reach_i = min(texture(input1, at).r, r + 1.0);
            float w = clamp(reach_i - max(reach, 1.0) + 1.0, 0.0, 1.0);
            sum += texture(input2, at).rgb * w;
            weight += w;
        }
    }
    return vec4(sum / weight, centre.a);
}

void main() {
    float r = texture(input1, uv).r;
    if (pc.blades >= 3.0) {
        colour = gather_polygon(r);
        return;
    }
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
