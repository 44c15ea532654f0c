#version 450
#include "forward_common.glsl"

layout(location = 0) in vec3 in_barycentric;
layout(location = 0) out vec4 out_colour;
layout(location = 1) out vec4 out_mask;

void main() {
    vec3 width = fwidth(in_barycentric);
    vec3 edge = smoothstep(vec3(0.0), width * 1.5, in_barycentric);
    float line = 1.0 - min(min(edge.x, edge.y), edge.z);
    out_colour = vec4(pc.base_colour.rgb * line, line);
    out_mask = vec4(line);
}
