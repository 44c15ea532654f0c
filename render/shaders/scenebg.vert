#version 450

// The backdrop's full-screen triangle; the far plane, so the scene covers it.
layout(push_constant) uniform Backdrop_Push {
    mat4 inverse_view_projection;
    vec3 eye;
    float blend;
    float mode;
    float specular_mips;
    float yaw;
    float exposure;
    vec3 colour;
    float blur;
    vec3 colour2;
    float aspect;
} pc;

layout(location = 0) out vec2 ndc;

void main() {
    vec2 p = vec2(float((gl_VertexIndex << 1) & 2), float(gl_VertexIndex & 2)) * 2.0 - 1.0;
    ndc = p;
    gl_Position = vec4(p, 1.0, 1.0);
}
