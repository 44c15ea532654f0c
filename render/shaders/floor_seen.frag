#version 450
#include "ground_common.glsl"

// The floor in the floor-visibility measurement: its samples count only
// where the floor is seen from above and has not faded out; from below the
// mirror it carries shows nothing.
layout(location = 0) in vec3 in_world;
layout(location = 0) out vec4 out_colour;
layout(location = 1) out vec4 out_normal;

void main() {
    vec3 n = frame_vec3(frame_ground_normal);
    if (dot(pc.eye - frame_vec3(frame_ground_point), n) <= 0.0 || ground_fade(in_world) <= 0.0) discard;
    out_colour = vec4(0.0);
    out_normal = vec4(0.0);
}
