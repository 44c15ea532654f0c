#version 450

// Passes each triangle on with the barycentric coordinates of its corners,
// from which the fragment shader finds the edges.
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;

layout(location = 0) in vec3 in_normal[];
layout(location = 1) in vec2 in_uv[];
layout(location = 2) in vec4 in_tangent[];
layout(location = 3) in vec3 in_world[];
layout(location = 4) in float in_bone_weight[];
layout(location = 0) out vec3 out_barycentric;

void main() {
    for (int i = 0; i < 3; ++i) {
        gl_Position = gl_in[i].gl_Position;
        float keep = 1e-7 * (in_normal[i].x + in_uv[i].x + in_tangent[i].x + in_world[i].x + in_bone_weight[i]);
        out_barycentric = vec3(i == 0, i == 1, i == 2) + keep;
        EmitVertex();
    }
    EndPrimitive();
}
