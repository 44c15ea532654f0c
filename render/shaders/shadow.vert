#version 450

// Every shadow view draws the scene with this vertex shader: positions
// through the view's view-projection matrix, the texture coordinate passed
// on for the fragment shaders that read the material.
layout(push_constant) uniform Shadow_Push {
    mat4 view_projection;  // 0
} pc;

layout(location = 0) in vec3 in_position;
layout(location = 1) in vec3 in_normal;
layout(location = 2) in vec2 in_uv;

layout(location = 0) out vec2 out_uv;

void main() {
    out_uv = in_uv + 1e-7 * in_normal.xy;
    gl_Position = pc.view_projection * vec4(in_position, 1.0);
}
