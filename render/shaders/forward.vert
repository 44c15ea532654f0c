#version 450
#include "forward_common.glsl"

layout(location = 0) in vec3 in_position;
layout(location = 1) in vec3 in_normal;
layout(location = 2) in vec2 in_uv;
layout(location = 3) in vec4 in_tangent;

layout(location = 0) out vec3 out_normal;
layout(location = 1) out vec2 out_uv;
layout(location = 2) out vec4 out_tangent;

void main() {
    out_normal = in_normal;
    out_uv = in_uv;
    out_tangent = in_tangent;
    gl_Position = pc.view_projection * vec4(in_position, 1.0);
}
