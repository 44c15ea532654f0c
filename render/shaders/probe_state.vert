#version 450
#include "forward_common.glsl"

// A full-screen triangle without vertex input: probes the pipeline state alone.
layout(location = 0) out vec3 out_normal;
layout(location = 1) out vec2 out_uv;
layout(location = 2) out vec4 out_tangent;
layout(location = 3) out vec3 out_world;
layout(location = 4) out float out_bone_weight;  // no skin: 0

void main() {
    vec2 p = vec2((gl_VertexIndex << 1) & 2, gl_VertexIndex & 2);
    out_normal = vec3(0.0, 0.0, 1.0);
    out_uv = p;
    out_tangent = vec4(1.0, 0.0, 0.0, 1.0);
    out_world = vec3(p, 0.0);
    out_bone_weight = 0.0;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
