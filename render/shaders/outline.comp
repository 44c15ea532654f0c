#version 450

// The selection outline over the tone-mapped frame. The mask holds, per
// group, the depth of the outlined objects at `scale` texels a frame pixel
// on each side (1.0 where none is). A frame pixel lies in a group's band
// when it is not wholly covered and a covered mask texel lies within `band`
// frame pixels of it: the band's colour is laid over it, fading out over
// its last pixel and where the pixel is partly covered.
layout(local_size_x = 16, local_size_y = 16) in;

layout(set = 0, binding = 0) uniform sampler2DArray mask;
layout(set = 0, binding = 1, std430) buffer Pixels { uint pixels[]; };

layout(push_constant) uniform Outline_Push {
    uint width;
    uint height;
    uint scale;
    uint drawn_layers;
    float band;
} pc;

const vec3 group_colour[2] = vec3[2](vec3(1.0, 0.55, 0.1), vec3(0.2, 0.65, 1.0));

bool covered(ivec2 texel, int layer) {
    ivec2 size = textureSize(mask, 0).xy;
    if (any(lessThan(texel, ivec2(0))) || any(greaterThanEqual(texel, size))) return false;
    return texelFetch(mask, ivec3(texel, layer), 0).r < 1.0;
}

void main() {
    uvec2 p = gl_GlobalInvocationID.xy;
    if (p.x >= pc.width || p.y >= pc.height) return;
    int s = int(max(pc.scale, 1u));
    int reach = int(ceil(pc.band));
    float strength[2] = float[2](0.0, 0.0);
    for (int layer = 0; layer < 2; ++layer) {
        if ((pc.drawn_layers & (1u << uint(layer))) == 0u) continue;
        // How much of the pixel the group covers.
        int inside = 0;
        for (int j = 0; j < s; ++j)
            for (int i = 0; i < s; ++i)
                if (covered(ivec2(p) * s + ivec2(i, j), layer)) ++inside;
        float cover = float(inside) / float(s * s);
        if (cover >= 1.0) continue;
        // The nearest covered sample around it, in frame pixels.
        float nearest = 1e9;
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx) {
                float d = length(vec2(dx, dy));
                if (d > pc.band + 0.5 || d >= nearest) continue;
                ivec2 centre = (ivec2(p) + ivec2(dx, dy)) * s + ivec2(s / 2);
                if (covered(centre, layer)) nearest = d;
            }
        strength[layer] = clamp(pc.band + 0.5 - nearest, 0.0, 1.0) * (1.0 - cover);
    }
    if (strength[0] <= 0.0 && strength[1] <= 0.0) return;
    uint index = p.y * pc.width + p.x;
    uint word = pixels[index];
    vec3 bgr = vec3(float(word & 255u), float((word >> 8) & 255u), float((word >> 16) & 255u)) / 255.0;
    for (int layer = 0; layer < 2; ++layer) bgr = mix(bgr, group_colour[layer].bgr, strength[layer]);
    uvec3 q = uvec3(floor(clamp(bgr, 0.0, 1.0) * 255.0 + 0.5));
    pixels[index] = q.x | (q.y << 8) | (q.z << 16) | (word & 0xFF000000u);
}
