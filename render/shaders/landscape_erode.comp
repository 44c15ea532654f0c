#version 450

// The passes of one erosion layer over the height field. Work image 0 holds
// the heights being eroded, work image 1 per texel the water that flowed
// over it and the sediment it gained, work image 2 the material a texel
// sheds to its four neighbours in a slide; the work buffer collects the
// drops' height changes and visits as fixed-point integers (two words a
// texel). The layer's map (flow in x, deposit in y) is cleared by the
// shaping and grown by every erosion layer's last pass.
//
// Layer values (p0..p3 at push bytes 24-39, p4..p5 at 40-47, p7 at 48):
// drops (kind 10): iterations, inertia, capacity, dissolve, settle, dry, -,
// weight; slides (kind 11): iterations, talus angle in degrees, slide
// fraction, -, -, -, -, weight.
layout(local_size_x = 8, local_size_y = 8) in;

layout(set = 0, binding = 1, r32f) uniform image2D heights;
layout(set = 0, binding = 2, r32f) uniform image2D work_height;
layout(set = 0, binding = 3, rgba32f) uniform image2D work_flow;
layout(set = 0, binding = 4, rgba32f) uniform image2D work_slide;
layout(std430, set = 0, binding = 5) buffer Work { int work_words[]; };
layout(set = 0, binding = 6, rgba16f) uniform image2D layer_map;

layout(push_constant) uniform Erode_Push {
    uint resolution;
    uint pass_word;
    uint iteration;
    uint seed;
    vec2 size;
    float p0, p1, p2, p3;  // the layer's bytes 16-31
    float p4, p5;          // its bytes 32-39
    float weight;          // its bytes 44-47
    float drops;
} pc;

const uint pass_start = 0u, pass_slide_out = 6u, pass_slide_in = 7u, pass_finish = 8u, pass_drops = 10u,
           pass_settle = 11u;
const float fixed_scale = 1048576.0;
const int drop_steps = 48;

uint R() { return pc.resolution; }
float cell() { return pc.size.x / float(max(R(), 2u) - 1u); }
bool inside(ivec2 p) { return p.x >= 0 && p.y >= 0 && p.x < int(R()) && p.y < int(R()); }
float height_at(ivec2 p) { return imageLoad(work_height, clamp(p, ivec2(0), ivec2(int(R()) - 1))).r; }

// Height and its gradient (per cell) at a point between texels.
vec3 height_and_gradient(vec2 pos) {
    ivec2 c = ivec2(floor(pos));
    vec2 f = pos - vec2(c);
    float h00 = height_at(c), h10 = height_at(c + ivec2(1, 0));
    float h01 = height_at(c + ivec2(0, 1)), h11 = height_at(c + ivec2(1, 1));
    float gx = mix(h10 - h00, h11 - h01, f.y);
    float gz = mix(h01 - h00, h11 - h10, f.x);
    float h = mix(mix(h00, h10, f.x), mix(h01, h11, f.x), f.y);
    return vec3(h, gx, gz);
}

void add_fixed(ivec2 p, float amount, int word) {
    if (!inside(p)) return;
    atomicAdd(work_words[(uint(p.y) * R() + uint(p.x)) * 2u + uint(word)], int(round(amount * fixed_scale)));
}

// Spreads a height change over the four texels around the point.
void add_height(vec2 pos, float amount) {
    ivec2 c = ivec2(floor(pos));
    vec2 f = pos - vec2(c);
    add_fixed(c, amount * (1.0 - f.x) * (1.0 - f.y), 0);
    add_fixed(c + ivec2(1, 0), amount * f.x * (1.0 - f.y), 0);
    add_fixed(c + ivec2(0, 1), amount * (1.0 - f.x) * f.y, 0);
    add_fixed(c + ivec2(1, 1), amount * f.x * f.y, 0);
}

uint hash32(uint x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}
float unit(uint h) { return float(h >> 8) * (1.0 / 16777216.0); }

void run_drop(uint index) {
    uint h = hash32(pc.seed ^ hash32(pc.iteration * 0x9E3779B9u + index));
    float last = float(R() - 1u);
    vec2 pos = vec2(unit(h), unit(hash32(h))) * last;
    vec2 dir = vec2(0.0);
    float inertia = clamp(pc.p1, 0.0, 1.0), capacity = max(pc.p2, 0.0);
    float dissolve = clamp(pc.p3, 0.0, 1.0), settle = clamp(pc.p4, 0.0, 1.0);
    float dry = clamp(pc.p5, 0.0, 1.0);
    float speed = 1.0, water = 1.0, sediment = 0.0;
    float min_capacity = 0.0005 * cell();
    for (int step = 0; step < drop_steps; ++step) {
        vec3 here = height_and_gradient(pos);
        dir = dir * inertia - here.yz * (1.0 - inertia);
        float len = length(dir);
        if (!(len > 1e-9)) break;
        dir /= len;
        vec2 next = pos + dir;
        if (next.x < 0.0 || next.y < 0.0 || next.x >= last || next.y >= last) break;
        add_fixed(ivec2(round(pos)), 1.0 / fixed_scale, 1);
        float dh = height_and_gradient(next).x - here.x;
        float cap = max(-dh * speed * water * capacity, min_capacity);
        if (sediment > cap || dh > 0.0) {
            float put = dh > 0.0 ? min(dh, sediment) : (sediment - cap) * settle;
            sediment -= put;
            add_height(pos, put);
        } else {
            float take = min((cap - sediment) * dissolve, -dh);
            sediment += take;
            add_height(pos, -take);
        }
        speed = sqrt(max(speed * speed - dh / cell() * 4.0, 0.0));
        water *= 1.0 - dry;
        pos = next;
    }
}

void main() {
    uint w = pc.pass_word;
    if (w == pass_drops) {
        uint index = (gl_GlobalInvocationID.y * gl_NumWorkGroups.x * 8u) + gl_GlobalInvocationID.x;
        if (float(index) < pc.drops) run_drop(index);
        return;
    }
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (!inside(p)) return;
    uint at = (uint(p.y) * R() + uint(p.x)) * 2u;
    if (w == pass_start) {
        imageStore(work_height, p, vec4(imageLoad(heights, p).r, 0.0, 0.0, 0.0));
        imageStore(work_flow, p, vec4(0.0));
        imageStore(work_slide, p, vec4(0.0));
        work_words[at] = 0;
        work_words[at + 1u] = 0;
    } else if (w == pass_settle) {
        float change = float(work_words[at]) / fixed_scale;
        float visits = float(work_words[at + 1u]);
        work_words[at] = 0;
        work_words[at + 1u] = 0;
        imageStore(work_height, p, vec4(imageLoad(work_height, p).r + change, 0.0, 0.0, 0.0));
        vec4 flow = imageLoad(work_flow, p);
        imageStore(work_flow, p, flow + vec4(visits, max(change, 0.0), 0.0, 0.0));
    } else if (w == pass_slide_out) {
        // What exceeds the talus slope towards each neighbour; half the
        // largest excess moves, shared in proportion.
        float h = height_at(p);
        float limit = tan(radians(clamp(pc.p1, 0.0, 89.0))) * cell();
        ivec2 n[4] = ivec2[4](ivec2(-1, 0), ivec2(1, 0), ivec2(0, -1), ivec2(0, 1));
        vec4 excess = vec4(0.0);
        for (int k = 0; k < 4; ++k)
            if (inside(p + n[k])) excess[k] = max(h - height_at(p + n[k]) - limit, 0.0);
        float total = excess.x + excess.y + excess.z + excess.w;
        float largest = max(max(excess.x, excess.y), max(excess.z, excess.w));
        vec4 out_amount = total > 0.0 ? excess / total * (0.5 * largest * clamp(pc.p2, 0.0, 1.0)) : vec4(0.0);
        imageStore(work_slide, p, out_amount);
    } else if (w == pass_slide_in) {
        vec4 mine = imageLoad(work_slide, p);
        float gained = 0.0;
        if (inside(p + ivec2(-1, 0))) gained += imageLoad(work_slide, p + ivec2(-1, 0)).y;
        if (inside(p + ivec2(1, 0))) gained += imageLoad(work_slide, p + ivec2(1, 0)).x;
        if (inside(p + ivec2(0, -1))) gained += imageLoad(work_slide, p + ivec2(0, -1)).w;
        if (inside(p + ivec2(0, 1))) gained += imageLoad(work_slide, p + ivec2(0, 1)).z;
        float lost = mine.x + mine.y + mine.z + mine.w;
        imageStore(work_height, p, vec4(height_at(p) + gained - lost, 0.0, 0.0, 0.0));
        vec4 flow = imageLoad(work_flow, p);
        imageStore(work_flow, p, flow + vec4(0.0, max(gained - lost, 0.0), 0.0, 0.0));
    } else if (w == pass_finish) {
        float weight = clamp(pc.weight, 0.0, 1.0);
        float before = imageLoad(heights, p).r;
        float after = height_at(p);
        if (isnan(after) || isinf(after)) after = before;
        imageStore(heights, p, vec4(mix(before, after, weight), 0.0, 0.0, 0.0));
        vec4 flow = imageLoad(work_flow, p);
        float wet = 1.0 - exp(-flow.x * 0.25);
        float deposit = clamp(flow.y / (0.02 * cell()), 0.0, 1.0);
        vec4 map = imageLoad(layer_map, p);
        imageStore(layer_map, p, vec4(max(map.x, wet * weight), min(map.y + deposit * weight, 1.0), 0.0, 0.0));
    }
}
