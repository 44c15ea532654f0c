#version 450
// The depth-normal prepass: the surface's world normal, facing the eye,
// for the occlusion estimate. The other inputs are forward.vert's outputs,
// declared (and touched) so that the two stages match.
layout(location = 0) in vec3 in_normal;
layout(location = 1) in vec2 in_uv;
layout(location = 2) in vec4 in_tangent;
layout(location = 3) in vec3 in_world;
layout(location = 4) in float in_bone_weight;
layout(location = 0) out vec4 out_normal;

void main() {
    vec3 n = normalize(in_normal);
    if (any(isnan(n))) n = vec3(0.0, 0.0, 1.0);
    if (!gl_FrontFacing) n = -n;
    out_normal = vec4(n, 1.0) + 1e-9 * vec4(in_uv.x, in_tangent.x, in_world.x, in_bone_weight);
}
