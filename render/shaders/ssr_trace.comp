#version 450
// Screen-space reflection trace: from each prepass pixel a ray along the
// view direction mirrored in its normal is marched through the prepass
// depth; where it passes behind a surface the hit is refined and looked up
// in the previous frame's capture (carried there through the capture's own
// camera, and kept only where the capture saw the same surface). Result A:
// the reflected colour and its confidence; result B: the hit distance, the
// confidence and the bounce switch's share of the colour's brightness.
// At a scale of 2 a result pixel stands for a 2 x 2 block of the prepass
// (a supersampled frame's output pixel) and traces from its first pixel.
layout(local_size_x = 8, local_size_y = 8) in;
#include "ssr_common.glsl"

layout(set = 0, binding = 22) uniform sampler2D prepass_depth;
layout(set = 0, binding = 23) uniform sampler2D capture;
layout(set = 0, binding = 24) uniform sampler2D prepass_normals;
layout(set = 0, binding = 30, rgba16f) uniform writeonly image2D result_a;
layout(set = 0, binding = 31) uniform sampler2D prepass_surface;
layout(set = 0, binding = 32, rgba16f) uniform writeonly image2D result_b;

layout(push_constant) uniform Push {
    mat4 view_projection;
    vec2 jitter;
    vec2 size;
    float samples;
    float bounce;
    float scale;
    float zero;
} pc;

const int steps = 48;

vec3 unproject(mat4 inverse_vp, vec2 uv, float d) {
    vec4 p = inverse_vp * vec4(uv * 2.0 - 1.0, d, 1.0);
    return p.xyz / p.w;
}

void main() {
    ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
    if (pixel.x >= int(pc.size.x) || pixel.y >= int(pc.size.y)) return;
    vec4 none = vec4(0.0);
    ivec2 source = pixel * int(pc.scale + 0.5);
    vec2 uv = (vec2(source) + 0.5) / vec2(textureSize(prepass_depth, 0));
    float d = texelFetch(prepass_depth, source, 0).r;
    float reach = frame_float(frame_ssr_reach);
    if (d >= 1.0 || frame_float(frame_ssr_history) < 0.5 || !(reach > 0.0)) {
        imageStore(result_a, pixel, none);
        imageStore(result_b, pixel, none);
        return;
    }
    vec4 lin = frame_vec4(frame_depth_linearise);
    mat4 inverse_vp = inverse(pc.view_projection);
    vec3 p = unproject(inverse_vp, uv, d);
    vec3 eye_side = unproject(inverse_vp, uv, 0.0);
    vec3 v = normalize(p - eye_side);
    vec3 n = texelFetch(prepass_normals, source, 0).xyz;
    if (dot(n, n) < 1e-6 || any(isnan(p)) || any(isnan(v))) {
        imageStore(result_a, pixel, none);
        imageStore(result_b, pixel, none);
        return;
    }
    n = normalize(n);
    vec3 r = reflect(v, n);
    // Rays back toward the camera leave the screen's information at once.
    float toward = clamp(-dot(r, v) * 2.0, 0.0, 1.0);
    float own = ssr_view_distance(d, lin);
    float step_length = reach / float(steps);
    // A ray passes at most one step behind a surface before it is seen.
    float thickness = max(step_length * 1.5, own * 0.01);
    // Start clear of the surface itself.
    vec3 origin = p + n * (own * 2e-3);
    float t = step_length * 0.5;
    float hit_t = -1.0;
    vec2 hit_uv = vec2(0.0);
    float last_t = 0.0;
    for (int i = 0; i < steps && hit_t < 0.0; ++i) {
        vec3 q = origin + r * t;
        vec4 c = pc.view_projection * vec4(q, 1.0);
        if (c.w <= 0.0) break;
        vec3 ndc = c.xyz / c.w;
        vec2 quv = ndc.xy * 0.5 + 0.5;
        if (any(lessThan(quv, vec2(0.0))) || any(greaterThan(quv, vec2(1.0))) || ndc.z < 0.0 || ndc.z > 1.0) break;
        float scene = textureLod(prepass_depth, quv, 0.0).r;
        float behind = ssr_view_distance(ndc.z, lin) - ssr_view_distance(scene, lin);
        if (scene < 1.0 && behind > 0.0 && behind < thickness) {
            // Halve the last step back and forth onto the surface.
            float lo = last_t, hi = t;
            for (int k = 0; k < 5; ++k) {
                float mid = 0.5 * (lo + hi);
                vec4 cm = pc.view_projection * vec4(origin + r * mid, 1.0);
                vec3 nm = cm.xyz / cm.w;
                float sm = textureLod(prepass_depth, nm.xy * 0.5 + 0.5, 0.0).r;
                if (ssr_view_distance(nm.z, lin) > ssr_view_distance(sm, lin)) hi = mid; else lo = mid;
            }
            hit_t = hi;
        }
        last_t = t;
        t += step_length;
    }
    if (hit_t < 0.0) {
        imageStore(result_a, pixel, none);
        imageStore(result_b, pixel, none);
        return;
    }
    vec3 hit = origin + r * hit_t;
    // The hit seen by the capture's camera.
    vec4 cc = frame_mat4(frame_ssr_capture_matrix) * vec4(hit, 1.0);
    if (cc.w <= 0.0) {
        imageStore(result_a, pixel, none);
        imageStore(result_b, pixel, none);
        return;
    }
    vec3 cn = cc.xyz / cc.w;
    vec2 cuv = cn.xy * 0.5 + 0.5;
    vec4 seen = textureLod(capture, cuv, 0.0);
    float expected = ssr_view_distance(cn.z, lin);
    bool same = abs(seen.a - expected) < max(thickness * 2.0, expected * 0.02);
    vec2 edge = min(cuv, 1.0 - cuv);
    float fade = clamp(min(edge.x, edge.y) * 10.0, 0.0, 1.0) * (1.0 - toward) * (1.0 - hit_t / reach);
    if (!same || any(lessThan(edge, vec2(0.0))) || any(isnan(seen.rgb))) fade = 0.0;
    vec3 colour = max(seen.rgb, vec3(0.0));
    float glow = dot(colour, vec3(0.2126, 0.7152, 0.0722)) * pc.bounce;
    // The surface image is read for its coverage: a pixel nothing was drawn
    // into reflects nothing.
    float drawn = texelFetch(prepass_surface, source, 0).a > 0.5 ? 1.0 : 0.0;
    imageStore(result_a, pixel, vec4(colour, fade * drawn));
    imageStore(result_b, pixel, vec4(hit_t, fade * drawn, glow, 0.0));
}
