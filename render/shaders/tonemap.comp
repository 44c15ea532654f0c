#version 450

// Turns the linear HDR frame into 32-bit display pixels: exposure (EV), a
// channel view, one of four operators, display gamma, then B, G, R, A bytes
// packed into one word per pixel at y * width + x.
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0) uniform sampler2D frame;
layout(set = 0, binding = 1, std430) writeonly buffer Pixels { uint pixels[]; };
layout(push_constant) uniform Tonemap_Push {
    float exposure;
    float gamma;
    uint op;
    uint channel;
    uint width;
    uint height;
    uint transparent;
} pc;

float filmic_curve(float x) {
    return (x * (0.15 * x + 0.05) + 0.004) / (x * (0.15 * x + 0.5) + 0.06) - 0.06666666;
}

// NaN and negatives go to 0.
float clamp01(float v) { return v > 0.0 ? min(v, 1.0) : 0.0; }

float tonemap(float x) {
    if (pc.op == 1u) return x / (x + 1.0);
    if (pc.op == 2u) return clamp01(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14));
    if (pc.op == 3u) return clamp01(filmic_curve(x) / 0.72512937);
    return clamp01(x);
}

uint encode(float v, float gamma) {
    v = clamp01(v);
    if (gamma != 1.0 && gamma > 0.0) v = pow(v, 1.0 / gamma);
    return uint(floor(clamp01(v) * 255.0 + 0.5));
}

void main() {
    uvec2 p = gl_GlobalInvocationID.xy;
    if (p.x >= pc.width || p.y >= pc.height) return;
    vec4 px = texelFetch(frame, ivec2(p), 0);
    float multiplier = exp2(pc.exposure);
    vec3 rgb;
    for (int k = 0; k < 3; ++k) {
        float v = px[k] * multiplier;
        rgb[k] = v > 0.0 ? min(v, 1e9) : 0.0;
    }
    float a = clamp01(px.a);
    if (pc.channel == 1u) rgb = vec3(rgb.r);
    else if (pc.channel == 2u) rgb = vec3(rgb.g);
    else if (pc.channel == 3u) rgb = vec3(rgb.b);
    else if (pc.channel == 4u) rgb = vec3(a);
    else if (pc.channel == 5u) rgb = vec3(dot(rgb, vec3(0.2126, 0.7152, 0.0722)));
    uint b = encode(tonemap(rgb.b), pc.gamma);
    uint g = encode(tonemap(rgb.g), pc.gamma);
    uint r = encode(tonemap(rgb.r), pc.gamma);
    uint alpha = pc.transparent != 0u ? encode(a, 1.0) : 255u;
    pixels[p.y * pc.width + p.x] = b | (g << 8) | (r << 16) | (alpha << 24);
}
