#version 450
// The skeleton overlay's colour, premultiplied, a little darker on the
// faces turned away from the light above; the second attachment gets the
// normal.
layout(push_constant) uniform Skeleton_Push {
    mat4 view_projection;
    vec4 from;
    vec4 to;
    vec4 colour;
} pc;

layout(location = 0) in vec3 in_normal;
layout(location = 0) out vec4 out_colour;
layout(location = 1) out vec4 out_normal;

void main() {
    float shade = 0.65 + 0.35 * clamp(normalize(in_normal).y * 0.5 + 0.5, 0.0, 1.0);
    out_colour = vec4(pc.colour.rgb * shade, pc.colour.a);
    out_normal = vec4(normalize(in_normal) * 0.5 + 0.5, pc.colour.a);
}
