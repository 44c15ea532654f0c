#version 450
// How a tangent-space normal map curls. A map read the right way holds the
// gradient of a height field, (nx, ny) = (-dh/dx, -dh/dy) with y up the
// picture, whose curl d(ny)/dx - d(nx)/dy vanishes; read with the green
// channel the wrong way it curls. With rows running down the picture the
// green-up curl is d(ny)/dcol + d(nx)/drow and the green-down one
// -d(ny)/dcol + d(nx)/drow.
//
// Mode 0 (measure; 16 x 16 workgroups): workgroup g sums |curl| both ways
// over its tile of the texture's level into partial entry 256 i + g.
// Mode 2 (reduce): texture t's ratio, green-down sum over green-up sum,
// into entry base + t. Mode 3 (vote): the sum of log ratios into entry
// base + N (negative: the file reads green down). Mode 1 (apply): word 15
// of every material record: 1 where its map reads green down (a ratio below
// 0.6, or at most 5/3 under a negative vote, or the map code -2), else 0.
layout(local_size_x = 64) in;

layout(set = 0, binding = 0) uniform sampler2D normal_map;
layout(std430, set = 0, binding = 1) buffer Results { vec2 entries[]; } results;
layout(std430, set = 0, binding = 2) readonly buffer Material_Map { int position[]; } material_map;
layout(std430, set = 0, binding = 3) buffer Materials { float words[]; } materials;

layout(push_constant) uniform Push {
    uint mode, texture, level_or_count, materials, base, word, apply_base, measured;
} pc;

shared vec2 sums[64];

vec2 green(ivec2 p, int level) { return texelFetch(normal_map, p, level).rg * 2.0 - 1.0; }

void measure() {
    int level = int(pc.level_or_count);
    ivec2 size = textureSize(normal_map, level);
    uvec2 group = gl_WorkGroupID.xy;
    ivec2 lo = ivec2(group) * size / 16, hi = ivec2(group + 1u) * size / 16;
    hi = min(hi, size - 1);
    vec2 sum = vec2(0.0);
    uint lane = gl_LocalInvocationIndex;
    int width = max(hi.x - lo.x, 0);
    int count = width * max(hi.y - lo.y, 0);
    for (int k = int(lane); k < count; k += 64) {
        // The circulation around the 2 x 2 cell at p; cells across a chart
        // seam (a jump of the vectors) are left out, as they curl either way.
        ivec2 p = lo + ivec2(k % width, k / width);
        vec2 a = green(p, level), b = green(p + ivec2(1, 0), level);
        vec2 c = green(p + ivec2(0, 1), level), d = green(p + ivec2(1, 1), level);
        float dny_dcol = 0.5 * ((b.y - a.y) + (d.y - c.y));
        float dnx_drow = 0.5 * ((c.x - a.x) + (d.x - b.x));
        float jump = max(max(length(b - a), length(c - a)), length(d - a));
        if (jump > 0.35) continue;
        sum += vec2(abs(-dny_dcol + dnx_drow), abs(dny_dcol + dnx_drow));
    }
    sums[lane] = sum;
    barrier();
    for (uint stride = 32u; stride > 0u; stride >>= 1) {
        if (lane < stride) sums[lane] += sums[lane + stride];
        barrier();
    }
    if (lane == 0u) results.entries[pc.texture * 256u + group.y * 16u + group.x] = sums[0];
}

void main() {
    if (pc.mode == 0u) {
        measure();
        return;
    }
    uint i = gl_GlobalInvocationID.x;
    if (pc.mode == 2u) {
        if (i >= pc.level_or_count) return;
        vec2 sum = vec2(0.0);
        for (uint k = 0u; k < 256u; ++k) sum += results.entries[i * 256u + k];
        float ratio = sum.y > 1e-12 ? sum.x / sum.y : (sum.x > 1e-12 ? 1e6 : 1.0);
        results.entries[pc.base + i] = vec2(ratio, 0.0);
    } else if (pc.mode == 3u) {
        if (i != 0u) return;
        float vote = 0.0;
        for (uint t = 0u; t < pc.level_or_count; ++t) vote += log(clamp(results.entries[pc.base + t].x, 1e-6, 1e6));
        results.entries[pc.base + pc.level_or_count] = vec2(vote, 0.0);
    } else if (pc.mode == 1u) {
        if (i >= pc.materials) return;
        int position = material_map.position[i];
        float down = 0.0;
        if (position == -2) {
            down = 1.0;
        } else if (position >= 0 && uint(position) < pc.measured) {
            float ratio = results.entries[pc.apply_base + uint(position)].x;
            float vote = results.entries[pc.apply_base + pc.measured].x;
            down = (ratio < 0.6 || (vote < 0.0 && ratio <= 1.6666666)) ? 1.0 : 0.0;
        }
        materials.words[i * pc.base + pc.word] = down;
    }
}
