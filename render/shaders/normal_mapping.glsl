// The material's tangent-space normal map (forward binding 4, texture slot
// 2) applied to the interpolated normal. Material word 15 is the
// normal-map convention the measurement wrote: 1 reads the green channel
// pointing down (it is turned over first), 0 as stored (green up). Where
// the vertices carry no tangent the frame comes from the screen
// derivatives of the position and the texture coordinate; the bitangent
// points towards the top of the picture (decreasing v).
layout(set = 0, binding = 4) uniform texture2D normal_map;

vec3 normal_map_sample(vec2 uv, vec2 uv_dx, vec2 uv_dy) {
    vec3 m = sample_slot(normal_map, 2u, uv, uv_dx, uv_dy).xyz * 2.0 - 1.0;
    if (material_word(3u).w > 0.5) m.y = -m.y;
    return m;
}

// `n` is the normalised interpolated normal before any turning for the back
// face; `back` turns the whole frame.
vec3 mapped_normal_with(vec3 n, vec4 tangent, vec2 uv, vec2 uv_dx, vec2 uv_dy, vec3 p_dx, vec3 p_dy, float scale,
                        bool back) {
    vec3 m = normal_map_sample(uv, uv_dx, uv_dy);
    m.xy *= scale;
    vec3 t = tangent.xyz - n * dot(n, tangent.xyz);
    vec3 b;
    if (dot(t, t) > 1e-12) {
        t = normalize(t);
        b = cross(n, t) * (tangent.w < 0.0 ? -1.0 : 1.0);
    } else {
        vec3 dp2perp = cross(p_dy, n), dp1perp = cross(n, p_dx);
        vec3 T = dp2perp * uv_dx.x + dp1perp * uv_dy.x;
        vec3 B = dp2perp * uv_dx.y + dp1perp * uv_dy.y;
        float longest = max(dot(T, T), dot(B, B));
        if (!(longest > 1e-30)) return back ? -n : n;
        float s = inversesqrt(longest);
        t = T * s;
        b = -B * s;
    }
    vec3 r = normalize(t * m.x + b * m.y + n * max(m.z, 1e-4));
    if (any(isnan(r))) r = n;
    return back ? -r : r;
}
