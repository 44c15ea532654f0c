#version 450
#include "forward_common.glsl"

// Edges from the barycentric coordinates: pc.environment.x is the line
// width in pixels, .y the line's opacity, .z its darkness (1 near black,
// lower lighter, for lines seen through surfaces). Premultiplied colour.
layout(location = 0) in vec3 in_barycentric;
layout(location = 0) out vec4 out_colour;
layout(location = 1) out vec4 out_mask;

void main() {
    float width = max(pc.environment.x, 1.0);
    vec3 d = fwidth(in_barycentric);
    vec3 edge = smoothstep(d * (0.5 * width - 0.5), d * (0.5 * width + 0.5), in_barycentric);
    float line = 1.0 - min(min(edge.x, edge.y), edge.z);
    float alpha = line * clamp(pc.environment.y, 0.0, 1.0);
    vec3 colour = vec3(0.02 + 0.6 * (1.0 - clamp(pc.environment.z, 0.0, 1.0)));
    out_colour = vec4(colour * alpha, alpha);
    out_mask = vec4(alpha);
}
