#version 450

// The temporal resolve: this sample, reprojected history and depth in, the
// blend written into the accumulation image in place. Each pixel's world
// point (its depth, unjittered) is carried into the kept frame through the
// reprojection matrix; the history there (clamped to the range of this
// sample's 3 x 3 neighbourhood, so that what moved or was uncovered does
// not ghost) keeps the larger part. A point that falls outside the kept
// frame takes this sample alone.
layout(local_size_x = 8, local_size_y = 8) in;

layout(set = 0, binding = 0) uniform sampler2D current;
layout(set = 0, binding = 1) uniform sampler2D history;
layout(set = 0, binding = 2) uniform sampler2D depth;
layout(set = 0, binding = 3, rgba32f) uniform image2D accumulation;

layout(push_constant) uniform Taa_Push {
    mat4 reprojection;  // kept view-projection x inverse(current view-projection)
    vec2 size;          // accumulation width and height
    float blend_floor;  // the share of this sample where the history holds
    float blend_ceiling;  // its share where the history is rejected
    vec4 ground_plane;  // in this sample's clip space; zero without a grid
    vec2 jitter;        // this sample's jitter in texture units
} pc;

// This sample at accumulation pixel q: the mean of its block of frame
// texels when the frame is drawn larger.
vec4 sample_at(ivec2 q, int s, ivec2 limit) {
    // A frame of the accumulation's size (a moving view's) is read texel for
    // texel: on lavapipe the loops cost more than the fetches they make.
    if (s == 1) return texelFetch(current, clamp(q, ivec2(0), limit), 0);
    vec4 sum = vec4(0.0);
    for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x) sum += texelFetch(current, clamp(q * s + ivec2(x, y), ivec2(0), limit), 0);
    return sum / float(s * s);
}

void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    ivec2 size = ivec2(pc.size);
    if (p.x >= size.x || p.y >= size.y) return;
    ivec2 frame_size = textureSize(current, 0);
    int s = max(frame_size.x / max(size.x, 1), 1);
    ivec2 limit = frame_size - 1;

    // The neighbourhood's range: its extremes, narrowed to its mean and
    // spread, so that a colour from either side of an edge that moved is
    // taken back to what this sample shows there.
    vec4 now = sample_at(p, s, limit);
    vec4 low = now, high = now, sum = vec4(0.0), squares = vec4(0.0);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            vec4 n = sample_at(clamp(p + ivec2(dx, dy), ivec2(0), size - 1), s, limit);
            low = min(low, n);
            high = max(high, n);
            sum += n;
            squares += n * n;
        }
    vec4 mean = sum / 9.0;
    vec4 spread = sqrt(max(squares / 9.0 - mean * mean, vec4(0.0)));
    low = max(low, mean - spread);
    high = min(high, mean + spread);

    // The nearest depth of the pixel's block: edges follow the foreground.
    float d = 1.0;
    if (s == 1)
        d = min(d, texelFetch(depth, clamp(p, ivec2(0), limit), 0).r);
    else
        for (int y = 0; y < s; ++y)
            for (int x = 0; x < s; ++x)
                d = min(d, texelFetch(depth, clamp(p * s + ivec2(x, y), ivec2(0), limit), 0).r);

    // The grid writes no depth: where nothing else was drawn the pixel shows
    // the ground plane, at the depth where its ray meets the plane (when
    // that lies between the clipping planes).
    vec2 drawn_uv = (vec2(p) + 0.5) / pc.size;
    if (d >= 1.0 && abs(pc.ground_plane.z) > 1e-20) {
        vec2 ndc = vec2(drawn_uv.x * 2.0 - 1.0, 1.0 - drawn_uv.y * 2.0);
        float z = -(dot(pc.ground_plane.xy, ndc) + pc.ground_plane.w) / pc.ground_plane.z;
        if (z >= 0.0 && z < 1.0) d = z;
    }

    vec2 uv = drawn_uv - pc.jitter;
    vec4 world = vec4(uv.x * 2.0 - 1.0, 1.0 - uv.y * 2.0, d, 1.0);
    vec4 kept = pc.reprojection * world;
    float share = pc.blend_ceiling;
    vec4 result = now;
    if (kept.w > 1e-6) {
        vec2 kept_ndc = kept.xy / kept.w;
        vec2 kept_uv = vec2(kept_ndc.x * 0.5 + 0.5, 0.5 - kept_ndc.y * 0.5);
        if (all(greaterThanEqual(kept_uv, vec2(0.0))) && all(lessThanEqual(kept_uv, vec2(1.0)))) {
            vec4 old = textureLod(history, kept_uv, 0.0);
            if (all(equal(old, old)) && !any(isinf(old))) {
                share = pc.blend_floor;
                result = mix(clamp(old, low, high), now, share);
            }
        }
    }
    imageStore(accumulation, p, result);
}
