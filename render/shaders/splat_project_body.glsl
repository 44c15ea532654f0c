// The projection shared by the inline cloud and the streamed blocks.
// Needs splat_common.glsl and a hide(i) of the including shader.
// The screen ellipse, colour and depth key of splat i, from its centre,
// opacity, world covariance and colour (spherical harmonics included);
// hidden when behind the eye, off the screen or degenerate.
void project_splat(uint i, vec3 p, float opacity, mat3 cov, vec3 colour) {
    vec4 v = frame.view * vec4(p, 1.0);
    float distance = -v.z;
    vec4 clip = frame.projection * v;
    if (!(clip.w > 1e-6) || !(distance > exp(frame.log_near))) {
        hide(i);
        return;
    }
    vec2 ndc = clip.xy / clip.w;
    if (any(greaterThan(abs(ndc), vec2(1.3)))) {
        hide(i);
        return;
    }
    // d(ndc) / d(world) at the centre, in pixels.
    mat4 pv = frame.projection * frame.view;
    vec3 row_x = vec3(pv[0][0], pv[1][0], pv[2][0]);
    vec3 row_y = vec3(pv[0][1], pv[1][1], pv[2][1]);
    vec3 row_w = vec3(pv[0][3], pv[1][3], pv[2][3]);
    vec2 half_size = 0.5 * frame.size;
    vec3 jx = (row_x - ndc.x * row_w) / clip.w * half_size.x;
    vec3 jy = (row_y - ndc.y * row_w) / clip.w * half_size.y;
    vec3 cx = cov * jx, cy = cov * jy;
    float a = dot(jx, cx), b = dot(jx, cy), c = dot(jy, cy);
    float det_before = a * c - b * b;
    a += 0.3;
    c += 0.3;
    float det = a * c - b * b;
    if (!(det > 1e-12)) {
        hide(i);
        return;
    }
    // Clouds trained with the widening keep their look: the opacity is
    // scaled by how much the widening grew the footprint.
    if ((frame.flags & 1u) != 0u) opacity *= sqrt(max(det_before, 0.0) / det);
    float mid = 0.5 * (a + c);
    float spread = sqrt(max(0.25 * (a - c) * (a - c) + b * b, 0.0));
    float l1 = mid + spread, l2 = max(mid - spread, 0.01);
    vec2 d1 = abs(b) > 1e-9 ? normalize(vec2(b, l1 - a)) : (a >= c ? vec2(1.0, 0.0) : vec2(0.0, 1.0));
    vec2 d2 = vec2(-d1.y, d1.x);
    // Three standard deviations, at most 1024 pixels.
    vec2 axis1 = d1 * min(3.0 * sqrt(l1), 1024.0) / half_size;
    vec2 axis2 = d2 * min(3.0 * sqrt(l2), 1024.0) / half_size;
    if (any(greaterThan(abs(ndc) - abs(axis1) - abs(axis2), vec2(1.0)))) {
        hide(i);
        return;
    }
    uint o = i * 8u;
    projected[o] = floatBitsToUint(ndc.x);
    projected[o + 1u] = floatBitsToUint(ndc.y);
    projected[o + 2u] = packHalf2x16(axis1);
    projected[o + 3u] = packHalf2x16(axis2);
    projected[o + 4u] = packHalf2x16(colour.rg);
    projected[o + 5u] = packHalf2x16(vec2(colour.b, min(opacity, 1.0)));
    projected[o + 6u] = floatBitsToUint(clamp(clip.z / clip.w, 0.0, 1.0));
    projected[o + 7u] = 0u;
    float t = clamp((log(distance) - frame.log_near) / frame.log_range, 0.0, 1.0);
    uint key = uint(t * 65534.0 + 0.5);
    if ((frame.flags & FRAME_FRONT_FIRST) == 0u) key = 65534u - key;
    keys[i] = key;
    atomicAdd(draw[0], 1u);
}
