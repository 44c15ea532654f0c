#include "post_common.glsl"

layout(push_constant) uniform Dof_Push {
    float focus_distance;
    float focus_band;
    float largest_radius;
    float blades;
    vec2 texel;
    vec2 zero0;
    vec4 size_texel;
    float depth_a;
    float depth_b;
    float bokeh_rotation;
    float zero1;
} pc;

// The blur radius in pixels of a point at `distance`: none inside the focus
// band, growing to the largest radius a band's width beyond it. The cleared
// background counts as far away.
float blur_radius(float distance) {
    float d = distance > 0.0 ? distance : pc.focus_distance + 4.0 * max(pc.focus_band, 1e-4);
    float off = abs(d - pc.focus_distance) - 0.5 * pc.focus_band;
    return clamp(off / max(pc.focus_band, 1e-4), 0.0, 1.0) * pc.largest_radius;
}
