#version 450
// The depth-normal prepass: the surface's world normal, facing the eye,
// for the occlusion estimate. Its depth is also where the main pass starts,
// so a masked material's cut-out texels are discarded as the forward shader
// discards them (else they would hide what lies behind them), and so is
// what a print cut takes away. The other
// inputs are forward.vert's outputs, declared (and touched) so that the two
// stages match.
#include "forward_common.glsl"
#include "frame_constants.glsl"

layout(location = 0) in vec3 in_normal;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_tangent;
layout(location = 3) in vec3 in_world;
layout(location = 4) in float in_bone_weight;
layout(location = 0) out vec4 out_normal;

void main() {
    vec2 uv_dx = dFdx(in_uv), uv_dy = dFdy(in_uv);
    if (above_print_cut(in_world)) discard;
    vec4 alpha = material_word(3u);  // x mode (0 opaque, 1 mask, 2 blend), y cutoff
    if (alpha.x > 0.5 && alpha.x < 1.5) {
        vec4 base = material_word(0u) * sample_slot(base_colour_map, 0u, in_uv, uv_dx, uv_dy);
        if (base.a < alpha.y) discard;
    }
    vec3 n = normalize(in_normal);
    if (any(isnan(n))) n = vec3(0.0, 0.0, 1.0);
    if (!gl_FrontFacing) n = -n;
    out_normal = vec4(n, 1.0) + interface_term(in_normal, in_uv, in_tangent, in_world, in_bone_weight);
}
