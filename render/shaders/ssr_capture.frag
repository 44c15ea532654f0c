#version 450
// Completes the reflection capture: the colour was copied in before, this
// pass writes the view distance of each pixel's surface into alpha (the
// pipeline writes alpha only); the backdrop gets a distance past any ray.
layout(set = 0, binding = 0) uniform sampler2D scene_depth;
layout(push_constant) uniform Push { vec4 linearise; } pc;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 out_colour;

void main() {
    float d = textureLod(scene_depth, uv, 0.0).r;
    float distance = d >= 1.0 ? 1e30 : (pc.linearise.x + pc.linearise.y * d) / max(pc.linearise.z + pc.linearise.w * d, 1e-12);
    out_colour = vec4(0.0, 0.0, 0.0, distance);
}
