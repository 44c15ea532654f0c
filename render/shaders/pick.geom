#version 450
// The pick's triangles: each keeps its index within its batch and its face
// normal (from the clip positions through the inverse view-projection).
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;

layout(push_constant) uniform Pick_Push {
    mat4 view_projection;
    float material;
    uint zero;
    uint first_triangle;
    uint object;
} pc;

layout(location = 0) in vec2 in_uv[];
layout(location = 0) out vec2 out_uv;
layout(location = 1) flat out uint out_triangle;
layout(location = 2) flat out vec3 out_normal;

void main() {
    mat4 inverse_vp = inverse(pc.view_projection);
    vec3 world[3];
    for (int i = 0; i < 3; ++i) {
        vec4 w = inverse_vp * gl_in[i].gl_Position;
        world[i] = w.xyz / w.w;
    }
    vec3 n = cross(world[1] - world[0], world[2] - world[0]);
    n = dot(n, n) > 0.0 ? normalize(n) : vec3(0.0);
    for (int i = 0; i < 3; ++i) {
        gl_Position = gl_in[i].gl_Position;
        out_uv = in_uv[i];
        out_triangle = pc.first_triangle + uint(gl_PrimitiveIDIn);
        out_normal = n;
        EmitVertex();
    }
    EndPrimitive();
}
