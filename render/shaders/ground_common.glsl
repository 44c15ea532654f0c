// What the ground's shaders share: the 116 bytes of push constants, the
// ground set's frame constants (binding 0) and the plan's values in them.
layout(push_constant) uniform Ground_Push {
    mat4 view_projection;    // 0
    vec3 eye;                // 64
    float reflection_levels; // 76
    vec4 environment;        // 80: on, specular mips, yaw, intensity
    vec2 inverse_size;       // 96
    vec2 jitter;             // 104
    float focal_scale;       // 112
} pc;

#define FRAME_CONSTANTS_BINDING 0
#include "frame_constants.glsl"

const uint frame_ground_point = 304u;
const uint frame_ground_extent = 316u;
const uint frame_ground_fade = 320u;
const uint frame_grid_first = 328u;
const uint frame_floor_color = 336u;
const uint frame_ground_mode = 348u;
const uint frame_grid_spacing = 352u;
const uint frame_ground_line_flag = 364u;
const uint frame_ground_normal = 368u;
const uint frame_grid_line_width = 380u;
const uint frame_floor_texture_on = 512u;
const uint frame_floor_texture_scale = 516u;
const uint frame_floor_transform = 528u;
const uint frame_sky_visibility = 688u;
const uint frame_sky_field = 9616u;

#include "plane_axes.glsl"

// 1 near the scene, falling to 0 between the two fade distances.
float ground_fade(vec3 world) {
    vec2 fade = frame_vec2(frame_ground_fade);
    vec3 centre = frame_vec3(frame_ground_point);
    vec3 n = frame_vec3(frame_ground_normal);
    vec3 d = world - centre;
    float r = length(d - dot(d, n) * n);
    return 1.0 - smoothstep(fade.x, max(fade.y, fade.x + 1e-6), r);
}
