#version 450
// The skeleton overlay's colour, premultiplied by the pass's alpha and
// scaled by the exposure compensation so it shows as drawn: amber bones,
// pale joints, lighter where they face the camera. The second target is
// left as it is.
layout(push_constant) uniform Skeleton_Push {
    mat4 view_projection;
    vec3 parent;
    float bone_width;
    vec3 position;
    float joint_radius;
    float exposure;
    float alpha;
    float shape;
    float zero;
} pc;

layout(location = 0) in vec3 in_normal;
layout(location = 1) in vec2 in_disc;
layout(location = 2) flat in float in_joint;
layout(location = 3) flat in vec3 in_forward;
layout(location = 0) out vec4 out_colour;
layout(location = 1) out vec4 out_second;

void main() {
    float facing;
    vec3 colour;
    if (in_joint > 0.5) {
        float rr = dot(in_disc, in_disc);
        if (rr > 1.0) discard;
        facing = sqrt(1.0 - rr);
        colour = vec3(1.0, 0.93, 0.78);
    } else {
        facing = abs(dot(normalize(in_normal), in_forward));
        colour = vec3(0.95, 0.62, 0.18);
    }
    float shade = 0.4 + 0.6 * facing;
    out_colour = vec4(colour * shade * pc.exposure * pc.alpha, pc.alpha);
    out_second = vec4(0.0);
}
