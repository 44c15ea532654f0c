// The frame constants block (binding 10 of the forward set; a set of
// another layout defines FRAME_CONSTANTS_BINDING first), read by byte
// offset: the offsets are fixed by the block's layout on the CPU side.
#ifndef FRAME_CONSTANTS_BINDING
#define FRAME_CONSTANTS_BINDING 10
#endif
layout(std430, set = 0, binding = FRAME_CONSTANTS_BINDING) readonly buffer Frame_Constants_Block { float frame_words[]; };

float frame_float(uint offset) { return frame_words[offset / 4u]; }
vec2 frame_vec2(uint offset) { return vec2(frame_float(offset), frame_float(offset + 4u)); }
vec3 frame_vec3(uint offset) { return vec3(frame_vec2(offset), frame_float(offset + 8u)); }
vec4 frame_vec4(uint offset) { return vec4(frame_vec3(offset), frame_float(offset + 12u)); }
mat4 frame_mat4(uint offset) {
    return mat4(frame_vec4(offset), frame_vec4(offset + 16u), frame_vec4(offset + 32u), frame_vec4(offset + 48u));
}

// A print cut: what lies above its plane is cut away, so that the print's
// inside shows at that height. The plane's offset along the ground's
// normal is at 712, 1.0 at 716 while the cut is on.
bool above_print_cut(vec3 world) {
    if (frame_float(716u) < 0.5) return false;
    vec3 up = frame_vec3(368u);
    if (dot(up, up) < 0.25) up = vec3(0.0, 1.0, 0.0);
    return dot(world, normalize(up)) > frame_float(712u);
}

// The emitter strength: the gain on the glow of emissive surfaces.
const uint frame_emissive_gain = 576u;
const uint frame_light_count = 300u;
// A screen-space reflection result pixel covers this many drawn pixels a
// side (1, or 2 for a supersampled frame's).
const uint frame_ssr_scale = 604u;
const uint frame_depth_linearise = 608u;
const uint frame_cluster_near = 720u;
const uint frame_cluster_log_range = 724u;
const uint frame_cluster_size = 728u;
const uint frame_mirror_near = 736u;  // then ln(far / near) and the view's size, as for the camera
const uint frame_culling_on = 752u;
