#version 450

// The backdrop behind the scene. Mode 1 (plus 4 when the world's up is +z):
// a vertical blend from the second colour below the horizon to the
// background colour above it, by the view ray's elevation. The environment
// (mode 2) and picture (mode 3) sources are drawn only when those resources
// are bound; without them the pass never selects these modes.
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

layout(location = 0) in vec2 ndc;
layout(location = 0) out vec4 out_colour;
layout(location = 1) out vec4 out_second;

void main() {
    vec4 far_point = pc.inverse_view_projection * vec4(ndc, 1.0, 1.0);
    vec3 world = far_point.xyz / (abs(far_point.w) > 1e-20 ? far_point.w : 1.0);
    vec3 ray = world - pc.eye;
    float len = length(ray);
    ray = len > 0.0 ? ray / len : vec3(0.0, 0.0, -1.0);
    bool z_up = pc.mode >= 4.0;
    float elevation = z_up ? ray.z : ray.y;
    // Blur widens the band where the two colours meet.
    float width = mix(0.02, 1.0, clamp(pc.blur, 0.0, 1.0));
    float t = smoothstep(-width, width, elevation);
    vec3 sky = mix(pc.colour2, pc.colour, mix(1.0, t, pc.blend));
    out_colour = vec4(sky * pc.exposure, 1.0);
    out_second = vec4(0.0);
}
