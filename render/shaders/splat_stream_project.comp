#version 450

// The streamed capture's splats, one a thread: thread i draws splat i % 1024
// of the frame's block entry i / 1024 ({pool block, fade alpha << 16 |
// splats}). The pooled splat's codes become values through its file's
// codebook record (scales' logarithms, colours, the log-encoded position
// range), the position and rotation are turned half about x into render
// space, and the fade alpha scales the opacity; then it is projected as an
// inline splat is.
layout(local_size_x = 256) in;

#include "splat_common.glsl"

layout(std430, set = 0, binding = 8) readonly buffer Blocks { uint blocks[]; };

// The file table: 520 words a file (scales 0-255, colours 256-511, means
// minimum 512-514, maximum 515-517, environment flag 518).
const uint RECORD_WORDS = 520u;

void hide(uint i) {
    keys[i] = KEY_HIDDEN;
}

#include "splat_project_body.glsl"

float unlog(float v) { return sign(v) * (exp(abs(v)) - 1.0); }
float table(uint at) { return uintBitsToFloat(sh[at]); }

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= frame.count) {
        if (i < uint(keys.length())) keys[i] = KEY_HIDDEN;
        return;
    }
    uint entry = i >> 10u, t = i & 1023u;
    uint block = blocks[2u * entry], word = blocks[2u * entry + 1u];
    if (t >= (word & 0xFFFFu)) {
        hide(i);
        return;
    }
    float fade = float(word >> 16u) / 255.0;
    uint s = (block * 1024u + t) * 5u;
    uint w0 = records[s], w1 = records[s + 1u], qt = records[s + 2u], w3 = records[s + 3u], w4 = records[s + 4u];
    uint rec = (w1 >> 16u) * RECORD_WORDS;
    vec3 q = vec3(float(w0 & 0xFFFFu), float(w0 >> 16u), float(w1 & 0xFFFFu)) / 65535.0;
    vec3 lo = vec3(table(rec + 512u), table(rec + 513u), table(rec + 514u));
    vec3 hi = vec3(table(rec + 515u), table(rec + 516u), table(rec + 517u));
    vec3 l = q * hi + (1.0 - q) * lo;
    vec3 p = vec3(unlog(l.x), -unlog(l.y), -unlog(l.z));
    float opacity = float(w3 >> 24u) / 255.0 * fade;
    if (!(opacity >= 1.0 / 255.0)) {
        hide(i);
        return;
    }
    vec3 scale = exp(vec3(table(rec + (w3 & 255u)), table(rec + ((w3 >> 8u) & 255u)), table(rec + ((w3 >> 16u) & 255u))));
    vec3 colour = vec3(table(rec + 256u + (w4 & 255u)), table(rec + 256u + ((w4 >> 8u) & 255u)),
                       table(rec + 256u + ((w4 >> 16u) & 255u)));
    // The three smaller components and which one is the largest.
    vec3 abc = (vec3(float((qt >> 16u) & 255u), float((qt >> 8u) & 255u), float(qt & 255u)) / 255.0 - 0.5) * 1.4142135;
    float m = sqrt(max(0.0, 1.0 - dot(abc, abc)));
    uint mode = min((qt >> 24u) - min(qt >> 24u, 252u), 3u);
    vec4 wxyz = mode == 0u ? vec4(m, abc) : mode == 1u ? vec4(abc.x, m, abc.yz) : mode == 2u ? vec4(abc.xy, m, abc.z)
                                                                                       : vec4(abc, m);
    // (x, y, z, w) turned half about x: (w, -z, y, -x).
    vec4 r = vec4(wxyz.x, -wxyz.w, wxyz.z, -wxyz.y);
    r /= max(length(r), 1e-12);
    float x = r.x, y = r.y, z = r.z, w = r.w;
    mat3 rot = mat3(1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y + w * z), 2.0 * (x * z - w * y),
                    2.0 * (x * y - w * z), 1.0 - 2.0 * (x * x + z * z), 2.0 * (y * z + w * x),
                    2.0 * (x * z + w * y), 2.0 * (y * z - w * x), 1.0 - 2.0 * (x * x + y * y));
    mat3 ms = rot * mat3(scale.x, 0.0, 0.0, 0.0, scale.y, 0.0, 0.0, 0.0, scale.z);
    mat3 cov = ms * transpose(ms);
    project_splat(i, p, opacity, cov, max(colour, vec3(0.0)));
}
