#version 450
#include "ground_common.glsl"
#include "grid_common.glsl"
#include "oit_common.glsl"

// The grid seen through glass and under the veil: faded by the share of
// the frame the transparent surfaces left uncovered (the transparency
// buffer's revealage layer) and by the splats' and the volume's coverage.
layout(constant_id = 5) const uint soft_shadow = 0;

layout(set = 1, binding = 0, r32ui) uniform readonly uimage2DArray oit_layers;
layout(set = 2, binding = 0) uniform sampler2D veil;

layout(location = 0) in vec3 in_world;
layout(location = 0) out vec4 out_colour;
layout(location = 1) out vec4 out_normal;

void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    float revealed = exp2(-float(imageLoad(oit_layers, ivec3(p, int(oit_revealage_layer))).r) / oit_unit);
    float a = grid_coverage(in_world) * revealed * (1.0 - clamp(texelFetch(veil, p, 0).r, 0.0, 1.0));
    if (!(a > 0.002)) discard;
    out_colour = vec4(grid_colour() * a, a);
    out_normal = vec4(0.0);
}
