#version 450
// The pick targets: 0 the object (index + 1, 0 where nothing was drawn),
// the triangle, the material and the depth; 1 the face normal; 2 the
// texture coordinate.
layout(push_constant) uniform Pick_Push {
    mat4 view_projection;
    float material;
    uint zero;
    uint first_triangle;
    uint object;
} pc;

layout(location = 0) in vec2 in_uv;
layout(location = 1) flat in uint in_triangle;
layout(location = 2) flat in vec3 in_normal;
layout(location = 0) out uvec4 out_hit;
layout(location = 1) out uvec4 out_normal;
layout(location = 2) out uvec4 out_uv;

void main() {
    out_hit = uvec4(pc.object + 1u, in_triangle, uint(pc.material + 0.5), floatBitsToUint(gl_FragCoord.z));
    vec3 n = gl_FrontFacing ? in_normal : -in_normal;
    out_normal = uvec4(floatBitsToUint(n), 1u);
    out_uv = uvec4(floatBitsToUint(in_uv), 0u, 0u);
}
