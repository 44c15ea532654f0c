#include "floors.h"

#include <algorithm>
#include <cmath>

#include "noise.h"
#include "parallel.h"

namespace tarnwick::assets {

namespace {

constexpr float texel = 1.0f / 1024.0f;  // one texel of the full-size picture, in picture widths
constexpr float pi = 3.14159265f;

float fract(float x) { return x - std::floor(x); }
int32_t cell(float x) { return int32_t(std::floor(x)); }
Vec3 tint(const Vec3& c, float s) { return {c[0] * s, c[1] * s, c[2] * s}; }
Vec3 blend(const Vec3& a, const Vec3& b, float t) { return {mix(a[0], b[0], t), mix(a[1], b[1], t), mix(a[2], b[2], t)}; }

// 1 in a joint `half` wide (picture widths) around an edge at distance `d`,
// 0 clear of it, with a one-texel soft edge.
float joint(float d, float half) { return 1.0f - smoothstep(half, half + 1.2f * texel, d); }

// The distance to the nearest edge of a cell of `w` by `h` picture widths,
// from the cell-local fractions.
float edge_distance(float fu, float fv, float w, float h) {
    return std::min(std::min(fu, 1.0f - fu) * w, std::min(fv, 1.0f - fv) * h);
}

// A recessed joint with a bevel: the height falls by `depth` texels over
// `bevel` picture widths toward the joint.
float bevelled(float d, float half, float bevel, float depth) {
    return -depth * (1.0f - smoothstep(half, half + bevel, d));
}

// Turbulence: octaves of the noise's magnitude, creased where it crosses 0.
float turbulence(float u, float v, int32_t cells, int octaves, uint32_t seed) {
    float sum = 0, weight = 1, total = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += weight * std::fabs(gradient_noise(u, v, cells << o, cells << o, seed + uint32_t(o) * 977u));
        total += weight;
        weight *= 0.5f;
    }
    return sum / total;
}

Floor_Texel marble(float u, float v) {
    // Slabs of white marble 30 cm square, each cut with its veins at its
    // own angle: thin dark lines along a turbulent band, and fainter ones
    // across them.
    const int32_t cu = cell(u * 2), cv = cell(v * 2);
    const float d = edge_distance(fract(u * 2), fract(v * 2), 0.5f, 0.5f);
    const uint32_t seed = hash3(cu, cv, 11);
    const float angle = hash01(cu, cv, 12) * pi;
    const float along = (u * std::cos(angle) + v * std::sin(angle)) * 7.0f;
    const float across = (-u * std::sin(angle) + v * std::cos(angle)) * 11.0f;
    const float vein = std::pow(1.0f - std::fabs(std::sin(along + 2.2f * turbulence(u, v, 3, 6, seed))), 18.0f);
    const float fine = std::pow(1.0f - std::fabs(std::sin(across + 3.0f * turbulence(u, v, 5, 5, seed + 5))), 40.0f);
    const float cloud = fbm(u, v, 4, 5, seed + 9);
    Vec3 c = blend({0.66f, 0.655f, 0.64f}, {0.55f, 0.55f, 0.56f}, 0.5f + 0.5f * cloud);
    c = blend(c, {0.16f, 0.17f, 0.19f}, 0.8f * vein);
    c = blend(c, {0.36f, 0.36f, 0.38f}, 0.45f * fine);
    const float grout = joint(d, 1.0f * texel);
    return {blend(c, {0.30f, 0.29f, 0.27f}, grout), mix(0.12f, 0.8f, grout),
            bevelled(d, 1.0f * texel, 2.5f * texel, 3.0f) - 0.3f * vein};
}

Floor_Texel tiles(float u, float v) {
    // A checker of 15 cm glazed tiles, black and white.
    const int32_t cu = cell(u * 4), cv = cell(v * 4);
    const float d = edge_distance(fract(u * 4), fract(v * 4), 0.25f, 0.25f);
    const bool dark = ((cu + cv) & 1) != 0;
    const float shade = 1.0f + 0.05f * (hash01(cu, cv, 21) - 0.5f) + 0.03f * fbm(u, v, 8, 3, 22);
    const Vec3 glaze = dark ? Vec3{0.028f, 0.028f, 0.031f} : Vec3{0.78f, 0.77f, 0.74f};
    const float half = 2.5f * texel;
    const float grout = joint(d, half);
    const float wave = 0.6f * fbm(u, v, 16, 2, 23);
    const Vec3 mortar = tint({0.30f, 0.29f, 0.27f}, 1.0f + 0.15f * fbm(u, v, 64, 2, 24));
    return {blend(tint(glaze, shade), mortar, grout), mix(0.1f, 0.85f, grout),
            bevelled(d, half, 3.0f * texel, 6.0f) + wave};
}

// A board of a wood floor, cut from rows of `rows` boards across v, each
// `length` picture widths long, the rows' ends staggered.
struct Board {
    float fu, fv, d;  // fractions along and across, distance to its edge
    uint32_t seed;
    float tone;
};
Board board_at(float u, float v, int32_t rows, int32_t per_row, uint32_t salt) {
    const int32_t row = cell(v * float(rows));
    // A stagger of whole sixteenths keeps the rows' pattern periodic.
    const float offset = float(hash3(row, 0, salt) % 16u) / 16.0f;
    const float x = (u + offset) * float(per_row);
    const int32_t index = cell(x) % per_row;
    Board b;
    b.fu = fract(x);
    b.fv = fract(v * float(rows));
    b.d = edge_distance(b.fu, b.fv, 1.0f / float(per_row), 1.0f / float(rows));
    b.seed = hash3(row, index < 0 ? index + per_row : index, salt + 1);
    b.tone = float(b.seed >> 8) / 16777216.0f;
    return b;
}

// Growth rings and pores along u, warped per board.
float grain(float u, float v, int32_t rows, uint32_t seed, float rings) {
    const float w = 0.35f * fbm(u, v, 2, 8, 3, seed) + 0.08f * fbm(u, v, 4, 64, 2, seed + 3);
    const float r = 0.5f + 0.5f * std::sin((v * float(rows) + w) * rings * 2.0f * pi);
    const float pores = 0.5f + 0.5f * fbm(u, v, 16, 256, 2, seed + 7);
    return std::pow(r, 3.0f) * 0.7f + pores * 0.3f;
}

Floor_Texel woodfloor(float u, float v) {
    // Oak strips 7.5 cm wide, 30 cm long.
    const Board b = board_at(u, v, 8, 2, 31);
    const float g = grain(u, v, 8, b.seed, 5.0f);
    Vec3 c = tint({0.40f, 0.215f, 0.095f}, 0.78f + 0.4f * b.tone);
    c = blend(c, tint(c, 0.62f), g);
    const float gap = joint(b.d, 0.6f * texel);
    return {blend(c, {0.04f, 0.025f, 0.015f}, gap), mix(0.35f, 0.9f, gap),
            bevelled(b.d, 0.6f * texel, 1.5f * texel, 2.0f) - 0.4f * g};
}

Floor_Texel planks(float u, float v) {
    // Weathered planks 15 cm wide running the picture's width, with knots.
    const Board b = board_at(u, v, 4, 1, 41);
    float g = grain(u, v, 4, b.seed, 3.0f);
    // Up to two knots a board: dark rings around a point of the board.
    float knot = 0.0f;
    for (uint32_t k = 0; k < 2; ++k) {
        if (hash01(int32_t(b.seed & 0xFFFF), int32_t(k), 42) > 0.6f) continue;
        const float ku = hash01(int32_t(b.seed & 0xFFFF), int32_t(k), 43);
        const float kv = 0.2f + 0.6f * hash01(int32_t(b.seed & 0xFFFF), int32_t(k), 44);
        float du = b.fu - ku;
        du -= std::round(du);
        const float dist = std::hypot(du * 1.0f / 0.02f, (b.fv - kv) * 0.25f / 0.02f);
        knot = std::max(knot, 1.0f - smoothstep(0.6f, 1.6f, dist));
        g = std::max(g, 0.5f + 0.5f * std::sin(dist * 4.0f) * (1.0f - smoothstep(1.0f, 3.5f, dist)));
    }
    Vec3 c = tint({0.24f, 0.18f, 0.125f}, 0.72f + 0.5f * b.tone);
    c = blend(c, tint({0.20f, 0.19f, 0.18f}, 0.9f + 0.2f * b.tone), 0.35f);  // weathered toward grey
    c = blend(c, tint(c, 0.55f), g);
    c = blend(c, {0.05f, 0.035f, 0.02f}, 0.8f * knot);
    const float gap = joint(b.d, 1.6f * texel);
    return {blend(c, {0.015f, 0.012f, 0.01f}, gap), mix(0.72f, 0.95f, gap),
            bevelled(b.d, 1.6f * texel, 6.0f * texel, 5.0f) - 1.2f * g};
}

Floor_Texel metal(float u, float v) {
    // Tread plate: raised lozenges in a 6 cm grid, alternately turned.
    const float x = u * 10, y = v * 10;
    const int32_t cu = cell(x), cv = cell(y);
    const float lx = fract(x) - 0.5f, ly = fract(y) - 0.5f;
    const float s = ((cu + cv) & 1) ? 1.0f : -1.0f;
    const float a = (lx + s * ly) * 0.70710678f, b = (-lx * s + ly) * 0.70710678f;
    const float r = std::sqrt((a / 0.36f) * (a / 0.36f) + (b / 0.085f) * (b / 0.085f));
    const float raised = 1.0f - smoothstep(0.85f, 1.0f, r);
    const float brushed = fbm(u, v, 2, 512, 3, 51);
    const float wear = 0.5f + 0.5f * fbm(u, v, 4, 4, 52);
    Vec3 c = tint({0.50f, 0.51f, 0.53f}, 0.92f + 0.08f * brushed);
    c = blend(c, tint({0.66f, 0.67f, 0.69f}, 0.95f + 0.05f * brushed), raised * (0.5f + 0.5f * wear));
    c = tint(c, 0.9f + 0.1f * wear);
    return {c, mix(0.45f, 0.28f, raised), 4.0f * raised + 0.15f * brushed};
}

Floor_Texel rock(float u, float v) {
    // Irregular flagstones about 15 cm across, set in dark joints.
    const float wu = u + 0.012f * fbm(u, v, 8, 3, 61), wv = v + 0.012f * fbm(u, v, 8, 3, 62);
    const Voronoi cellv = voronoi(wu, wv, 4, 63, 0.85f);
    const float edge = (cellv.f2 - cellv.f1) * 0.25f;  // picture widths, roughly
    const float tone = hash01(cellv.cell_x, cellv.cell_y, 64);
    const Vec3 palette[4] = {{0.26f, 0.25f, 0.23f}, {0.30f, 0.27f, 0.22f}, {0.22f, 0.22f, 0.23f},
                             {0.33f, 0.31f, 0.28f}};
    Vec3 c = palette[hash3(cellv.cell_x, cellv.cell_y, 65) % 4u];
    const float surface = fbm(u, v, 16, 5, 66);
    c = tint(c, 0.85f + 0.25f * tone + 0.2f * surface);
    const float gap = joint(edge, 3.0f * texel);
    return {blend(c, {0.05f, 0.045f, 0.035f}, gap), mix(0.8f, 0.97f, gap),
            bevelled(edge, 3.0f * texel, 14.0f * texel, 10.0f) + 2.5f * surface};
}

Floor_Texel ground(float u, float v) {
    // Packed soil with dry patches and half-buried pebbles of uneven shape,
    // the soil darker in the hollow around each.
    const float large = fbm(u, v, 4, 5, 71);
    const float dry = smoothstep(0.1f, 0.45f, fbm(u, v, 3, 4, 72));
    Vec3 c = tint({0.095f, 0.066f, 0.043f}, 0.8f + 0.35f * large);
    c = blend(c, {0.20f, 0.16f, 0.11f}, 0.6f * dry);
    const float grit = hash01(int32_t(u * 1024.0f), int32_t(v * 1024.0f), 73);
    c = tint(c, 0.85f + 0.3f * grit);
    float h = 2.0f * large + 0.8f * fbm(u, v, 64, 3, 74) + 0.5f * grit;
    const Vec3 stones[3] = {{0.24f, 0.22f, 0.19f}, {0.17f, 0.16f, 0.15f}, {0.30f, 0.25f, 0.19f}};
    for (int32_t layer = 0; layer < 2; ++layer) {
        const int32_t cells = layer ? 40 : 14;
        // Warped coordinates make the pebbles' outlines irregular.
        const float wu = u + 0.25f / float(cells) * fbm(u, v, cells * 2, 2, 83 + uint32_t(layer));
        const float wv = v + 0.25f / float(cells) * fbm(u, v, cells * 2, 2, 85 + uint32_t(layer));
        const Voronoi p = voronoi(wu, wv, cells, 75 + uint32_t(layer), 0.8f);
        if (hash01(p.cell_x, p.cell_y, 77 + uint32_t(layer)) > 0.38f) continue;
        const float size = 0.2f + 0.14f * hash01(p.cell_x, p.cell_y, 79);
        const float stone = 1.0f - smoothstep(size - 0.04f, size, p.f1);
        const float hollow = smoothstep(size + 0.12f, size, p.f1) * (1.0f - stone);
        c = tint(c, 1.0f - 0.35f * hollow);
        if (stone <= 0.0f) continue;
        const float shade = 0.75f + 0.5f * hash01(p.cell_x, p.cell_y, 81);
        const Vec3 base = stones[hash3(p.cell_x, p.cell_y, 87) % 3u];
        const float dome = 1.0f - (p.f1 / size) * (p.f1 / size);
        c = blend(c, tint(base, shade * (0.8f + 0.25f * dome)), stone);
        h = std::max(h, h * (1.0f - stone) + stone * (2.0f + 5.0f * dome));
    }
    return {c, 0.95f, h};
}

Floor_Texel concrete(float u, float v) {
    // A cast slab with a saw-cut joint at the picture's edges (60 cm).
    const float mottle = fbm(u, v, 3, 5, 91);
    const float stain = smoothstep(0.25f, 0.6f, fbm(u, v, 2, 4, 92));
    Vec3 c = tint({0.30f, 0.295f, 0.28f}, 0.9f + 0.18f * mottle);
    c = tint(c, 1.0f - 0.18f * stain);
    const float aggregate = hash01(int32_t(u * 1024.0f), int32_t(v * 1024.0f), 93);
    c = tint(c, 0.92f + 0.16f * aggregate);
    const Voronoi pit = voronoi(u, v, 90, 94, 0.9f);
    const float pits = hash01(pit.cell_x, pit.cell_y, 95) < 0.3f ? 1.0f - smoothstep(0.05f, 0.12f, pit.f1) : 0.0f;
    c = tint(c, 1.0f - 0.45f * pits);
    const float d = edge_distance(u, v, 1.0f, 1.0f);
    const float cut = joint(d, 1.2f * texel);
    return {blend(c, {0.06f, 0.06f, 0.06f}, cut), 0.85f,
            bevelled(d, 1.2f * texel, 0.8f * texel, 4.0f) + 0.6f * mottle + 0.3f * aggregate - 2.0f * pits};
}

Floor_Texel showroom(float u, float v) {
    // Polished dark stone in 30 cm squares with hairline joints.
    const float d = edge_distance(fract(u * 2), fract(v * 2), 0.5f, 0.5f);
    const int32_t cu = cell(u * 2), cv = cell(v * 2);
    const float cloud = fbm(u, v, 5, 5, 101 + hash3(cu, cv, 102) % 7u);
    const float fleck = hash01(int32_t(u * 1024.0f), int32_t(v * 1024.0f), 103) > 0.985f ? 1.0f : 0.0f;
    Vec3 c = tint({0.034f, 0.034f, 0.038f}, 0.85f + 0.3f * cloud + 1.5f * fleck);
    const float line = joint(d, 0.5f * texel);
    return {blend(c, {0.10f, 0.10f, 0.10f}, line), mix(0.06f, 0.5f, line), bevelled(d, 0.5f * texel, 0.6f * texel, 1.0f)};
}

Floor_Texel paving(float u, float v) {
    // Clay pavers 20 by 10 cm in running bond, in sand joints.
    const int32_t row = cell(v * 6);
    const float x = u * 3 + ((row & 1) ? 0.5f : 0.0f);
    const int32_t col = cell(x) % 3;
    const float d = edge_distance(fract(x), fract(v * 6), 1.0f / 3.0f, 1.0f / 6.0f);
    const float tone = hash01(col, row, 111);
    const bool burnt = hash01(col, row, 112) < 0.2f;
    Vec3 c = tint({0.30f, 0.105f, 0.060f}, 0.72f + 0.5f * tone);
    if (burnt) c = tint(c, 0.6f);
    c = tint(c, 0.9f + 0.15f * fbm(u, v, 24, 3, 113));
    const float half = 3.5f * texel;
    const float sand = joint(d, half);
    const Vec3 joint_colour = tint({0.30f, 0.26f, 0.20f}, 0.85f + 0.3f * hash01(int32_t(u * 1024), int32_t(v * 1024), 114));
    return {blend(c, joint_colour, sand), mix(0.8f, 0.95f, sand),
            bevelled(d, half, 4.0f * texel, 6.0f) + 0.8f * fbm(u, v, 32, 3, 115)};
}

Floor_Texel grass(float u, float v) {
    // A lawn: three layers of short blades, each a stroke in a cell at its
    // own angle, over darker soil-shaded growth.
    const float patch = fbm(u, v, 3, 4, 121);
    Vec3 c = tint({0.035f, 0.075f, 0.018f}, 0.8f + 0.3f * patch);
    float h = 0.0f;
    for (int32_t layer = 0; layer < 3; ++layer) {
        const int32_t cells = 70 + layer * 30;
        const float x = u * float(cells), y = v * float(cells);
        const int32_t cx = cell(x), cy = cell(y);
        for (int32_t j = -1; j <= 1; ++j)
            for (int32_t i = -1; i <= 1; ++i) {
                const int32_t gx = ((cx + i) % cells + cells) % cells, gy = ((cy + j) % cells + cells) % cells;
                const uint32_t s = 131 + uint32_t(layer) * 17u;
                const float px = float(cx + i) + hash01(gx, gy, s), py = float(cy + j) + hash01(gx, gy, s + 1);
                const float angle = (hash01(gx, gy, s + 2) - 0.5f) * 1.6f + 0.4f * patch;
                const float length = 0.9f + 0.8f * hash01(gx, gy, s + 3);
                const float du = x - px, dv = y - py;
                const float along = du * std::sin(angle) - dv * std::cos(angle);
                const float across = du * std::cos(angle) + dv * std::sin(angle);
                if (along < 0.0f || along > length) continue;
                const float t = along / length;
                const float width = 0.13f * (1.0f - 0.7f * t);
                const float on = 1.0f - smoothstep(width * 0.6f, width, std::fabs(across));
                if (on <= 0.0f) continue;
                const float lift = float(layer) + t;
                if (lift < h) continue;
                h = lift;
                const float dry = hash01(gx, gy, s + 4) < 0.08f ? 1.0f : 0.0f;
                Vec3 blade = blend({0.06f, 0.14f, 0.03f}, {0.14f, 0.23f, 0.05f}, t);
                blade = blend(blade, {0.20f, 0.18f, 0.07f}, dry);
                c = blend(c, tint(blade, 0.85f + 0.3f * hash01(gx, gy, s + 5)), on);
            }
    }
    return {c, 0.9f, 1.5f * h};
}

Floor_Texel carpet(float u, float v) {
    // Loop pile 4.7 mm apart in a heathered blue-grey yarn.
    const Voronoi loop = voronoi(u, v, 128, 141, 0.35f);
    const float bump = 1.0f - smoothstep(0.15f, 0.62f, loop.f1);
    const float fibre = hash01(int32_t(u * 1024.0f), int32_t(v * 1024.0f), 142);
    const float yarn = hash01(loop.cell_x, loop.cell_y, 143);
    Vec3 c = {0.085f, 0.095f, 0.125f};
    if (yarn > 0.9f) c = {0.14f, 0.14f, 0.15f};
    if (yarn < 0.06f) c = {0.05f, 0.055f, 0.08f};
    c = tint(c, (0.65f + 0.45f * bump) * (0.9f + 0.2f * fibre) * (0.95f + 0.1f * fbm(u, v, 4, 3, 144)));
    return {c, 1.0f, 2.0f * bump + 0.4f * fibre};
}

}  // namespace

const std::vector<Floor_Kind>& floor_kinds() {
    static const std::vector<Floor_Kind> kinds = {
        {"marble", marble}, {"tiles", tiles},       {"woodfloor", woodfloor}, {"planks", planks},
        {"metal", metal},   {"rock", rock},         {"ground", ground},       {"concrete", concrete},
        {"showroom", showroom}, {"paving", paving}, {"grass", grass},         {"carpet", carpet},
    };
    return kinds;
}

Floor_Maps make_floor(const Floor_Kind& kind, uint32_t side) {
    std::vector<Floor_Texel> texels(size_t(side) * side);
    for_each_row(side, [&](uint32_t y) {
        for (uint32_t x = 0; x < side; ++x)
            texels[size_t(y) * side + x] = kind.texel((float(x) + 0.5f) / float(side), (float(y) + 0.5f) / float(side));
    });
    Floor_Maps maps;
    maps.side = side;
    maps.albedo.resize(size_t(side) * side * 4);
    maps.normal.resize(size_t(side) * side * 2);
    // Heights are in texels at 1024; at another side the slopes scale.
    const float slope_scale = float(side) / 1024.0f;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const size_t i = size_t(y) * side + x;
            const Floor_Texel& t = texels[i];
            for (int k = 0; k < 3; ++k) maps.albedo[i * 4 + size_t(k)] = linear_to_srgb8(t.albedo[size_t(k)]);
            maps.albedo[i * 4 + 3] = uint8_t(std::lround(std::clamp(t.roughness, 0.0f, 1.0f) * 255.0f));
            // Central differences with wrap-around; picture rows run down,
            // the normal's y points up the picture.
            const auto h = [&](uint32_t xx, uint32_t yy) { return texels[size_t(yy % side) * side + xx % side].height; };
            const float dx = 0.5f * (h(x + 1, y) - h(x + side - 1, y)) * slope_scale;
            const float dy = 0.5f * (h(x, y + 1) - h(x, y + side - 1)) * slope_scale;
            const float nx = -dx, ny = dy, nz = 1.0f;
            const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
            maps.normal[i * 2] = uint8_t(std::lround((0.5f + 0.5f * nx / len) * 255.0f));
            maps.normal[i * 2 + 1] = uint8_t(std::lround((0.5f + 0.5f * ny / len) * 255.0f));
        }
    return maps;
}

}  // namespace tarnwick::assets
