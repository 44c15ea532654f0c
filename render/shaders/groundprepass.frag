#version 450
// The presentation floor in the depth-normal prepass: its plane's normal
// where the floor is seen, nothing where it has faded away, so that the
// occlusion and the reflections find the floor the model stands on.
#include "ground_common.glsl"

layout(location = 0) in vec3 in_world;
layout(location = 0) out vec4 out_normal;

void main() {
    if (ground_fade(in_world) < 0.5) discard;
    vec3 n = frame_vec3(frame_ground_normal);
    if (!(dot(n, n) > 0.5)) n = vec3(0.0, 1.0, 0.0);
    out_normal = vec4(normalize(n), 1.0);
}
