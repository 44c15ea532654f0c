#version 450
// Line art over the frame: silhouettes where the depth jumps against the
// distance, and creases where the surface's direction (from the depth's
// slopes) turns by more than the crease threshold.
#include "post_common.glsl"

layout(push_constant) uniform Outline_Push {
    float thickness;
    float opacity;
    float depth_threshold;
    float crease_threshold;
    vec2 texel;
    vec2 size;
    float edge_softness;
    float crease_softness;
    float depth_fade;
    float line_style;
    float depth_a;
    float depth_b;
    float dash_length;
    float dash_gap;
    vec3 colour;
    float modes;
    vec2 tile;
    float camera_distance;
    float flag;
} pc;

layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;

float distance_at(vec2 at) {
    float d = textureLod(input1, at, 0.0).r;
    float z = view_distance(d, pc.depth_a, pc.depth_b);
    // Without camera planes the raw depth still orders the surfaces.
    if (pc.depth_a == 0.0) return d < 1.0 ? d : 0.0;
    return z;
}

// The surface direction at `at` in screen terms, from the distance's slopes.
vec3 surface_at(vec2 at, float z) {
    float zx = distance_at(at + vec2(pc.texel.x, 0.0)) - z;
    float zy = distance_at(at + vec2(0.0, pc.texel.y)) - z;
    float scale = max(z, 1e-4) * max(pc.texel.x, pc.texel.y) * 2.0;
    return normalize(vec3(-zx / scale, -zy / scale, 1.0));
}

void main() {
    vec4 frame = texture(input0, uv);
    float z = distance_at(uv);
    bool silhouettes = (int(pc.modes) & 2) != 0;
    bool creases = (int(pc.modes) & 4) != 0;
    bool borders = (int(pc.modes) & 8) != 0;
    float line = 0.0;
    float r = max(pc.thickness * 0.5, 0.5);
    vec3 n0 = z > 0.0 ? surface_at(uv, z) : vec3(0.0, 0.0, 1.0);
    for (int k = 0; k < 8; ++k) {
        float a = float(k) * 0.78539816;
        vec2 at = uv + vec2(cos(a), sin(a)) * r * pc.texel;
        float zk = distance_at(at);
        if (silhouettes || borders) {
            if ((z > 0.0) != (zk > 0.0)) {
                line = 1.0;
            } else if (z > 0.0) {
                float jump = abs(zk - z) / max(min(z, zk), 1e-4);
                float limit = pc.depth_threshold * 0.1;
                line = max(line, smoothstep(limit, limit * (1.0 + pc.edge_softness), jump));
            }
        }
        if (creases && z > 0.0 && zk > 0.0) {
            float turn = 1.0 - dot(n0, surface_at(at, zk));
            line = max(line, smoothstep(pc.crease_threshold, pc.crease_threshold + pc.crease_softness, turn));
        }
    }
    if (pc.depth_fade > 0.0 && z > 0.0) line *= clamp(1.0 - (z - pc.camera_distance) * pc.depth_fade, 0.0, 1.0);
    if (pc.line_style == 1.0) {
        vec2 p = uv * pc.size + pc.tile;
        if (mod(p.x + p.y, pc.dash_length + pc.dash_gap) > pc.dash_length) line = 0.0;
    }
    line *= pc.opacity;
    colour = vec4(mix(frame.rgb, pc.colour, clamp(line, 0.0, 1.0)), frame.a);
}
