#version 450

// One splat a thread: its ellipse on the screen (the covariance carried
// through the projection's Jacobian at the centre, widened by 0.3 pixels
// squared against aliasing), its colour with the spherical harmonics seen
// from the eye, and its depth key: the logarithmic depth in 16 bits, near
// first when drawing front first, far first otherwise. Splats behind the
// eye, off the screen or nearly transparent get the hidden key.
layout(local_size_x = 256) in;

#include "splat_common.glsl"

const float SH_C1 = 0.4886025;
const float SH_C2[5] = float[](1.0925484, -1.0925484, 0.3153916, -1.0925484, 0.5462742);
const float SH_C3[7] = float[](-0.5900436, 2.8906114, -0.4570458, 0.3731763, -0.4570458, 1.4453057, -0.5900436);

float sh_coefficient(uint base, uint k) {
    uint w = sh[base + k / 2u];
    return unpackHalf2x16(w)[k & 1u];
}

vec3 sh_at(uint base, uint q) {
    return vec3(sh_coefficient(base, 3u * q), sh_coefficient(base, 3u * q + 1u), sh_coefficient(base, 3u * q + 2u));
}

vec3 sh_colour(uint i, vec3 d) {
    uint degree = frame.sh_degree;
    if (degree == 0u || frame.sh_words == 0u) return vec3(0.0);
    uint base = (frame.flags & SPLAT_FLAG_PALETTE) != 0u ? frame.count + sh[i] * frame.sh_words : i * frame.sh_words;
    float x = d.x, y = d.y, z = d.z;
    vec3 c = SH_C1 * (-y * sh_at(base, 0u) + z * sh_at(base, 1u) - x * sh_at(base, 2u));
    if (degree >= 2u) {
        float xx = x * x, yy = y * y, zz = z * z;
        c += SH_C2[0] * x * y * sh_at(base, 3u) + SH_C2[1] * y * z * sh_at(base, 4u) +
             SH_C2[2] * (2.0 * zz - xx - yy) * sh_at(base, 5u) + SH_C2[3] * x * z * sh_at(base, 6u) +
             SH_C2[4] * (xx - yy) * sh_at(base, 7u);
        if (degree >= 3u) {
            c += SH_C3[0] * y * (3.0 * xx - yy) * sh_at(base, 8u) + SH_C3[1] * x * y * z * sh_at(base, 9u) +
                 SH_C3[2] * y * (4.0 * zz - xx - yy) * sh_at(base, 10u) +
                 SH_C3[3] * z * (2.0 * zz - 3.0 * xx - 3.0 * yy) * sh_at(base, 11u) +
                 SH_C3[4] * x * (4.0 * zz - xx - yy) * sh_at(base, 12u) + SH_C3[5] * z * (xx - yy) * sh_at(base, 13u) +
                 SH_C3[6] * x * (xx - 3.0 * yy) * sh_at(base, 14u);
        }
    }
    return c;
}

void hide(uint i) {
    keys[i] = KEY_HIDDEN;
}

#include "splat_project_body.glsl"

void main() {
    uint i = gl_GlobalInvocationID.x;
    if (i >= frame.count) {
        // The tail of the last tile sorts behind every splat.
        if (i < uint(keys.length())) keys[i] = KEY_HIDDEN;
        return;
    }
    uint r = i * 12u;
    vec3 p = vec3(uintBitsToFloat(records[r]), uintBitsToFloat(records[r + 1u]), uintBitsToFloat(records[r + 2u]));
    float opacity = uintBitsToFloat(records[r + 3u]);
    if (!(opacity >= 1.0 / 255.0)) {
        hide(i);
        return;
    }
    mat3 cov = mat3(uintBitsToFloat(records[r + 4u]), uintBitsToFloat(records[r + 5u]), uintBitsToFloat(records[r + 6u]),
                    uintBitsToFloat(records[r + 5u]), uintBitsToFloat(records[r + 7u]), uintBitsToFloat(records[r + 8u]),
                    uintBitsToFloat(records[r + 6u]), uintBitsToFloat(records[r + 8u]), uintBitsToFloat(records[r + 9u]));
    vec2 rg = unpackHalf2x16(records[r + 10u]);
    vec3 colour = vec3(rg, unpackHalf2x16(records[r + 11u]).x);
    colour = max(colour + sh_colour(i, normalize(p - frame.eye)), vec3(0.0));
    project_splat(i, p, opacity, cov, colour);
}
