// The forward pass's interface shared by its shaders: push constants and the
// separately bound material images with their immutable samplers (a few
// samplers serve every image, so that the layout stays within small
// per-stage sampler limits).
layout(push_constant) uniform Forward_Push {
    mat4 view_projection;   // 64 bytes
    vec4 base_colour;       // 16
    vec4 light_direction;   // 16: xyz towards the light, w ambient
    vec4 params;            // 16: x texture weight
} pc;

layout(set = 0, binding = 1) uniform texture2D base_colour_map;
layout(set = 0, binding = 57) uniform sampler material_sampler;

// Every shader that pairs with forward.vert reads its whole interface
// (normal, uv, tangent), so that any fallback fragment shader matches it
// without unconsumed outputs.
float interface_term(vec3 n, vec2 uv, vec4 t) { return 1e-7 * (n.x + uv.x + t.x + t.w); }
