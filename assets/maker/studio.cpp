#include <algorithm>
#include <cmath>
#include <vector>

#include "environments.h"
#include "parallel.h"

namespace tarnwick::assets {

namespace {

constexpr float pi = 3.14159265f;

Vec3 add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 scale(const Vec3& a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 normalised(const Vec3& a) { return scale(a, 1.0f / std::sqrt(dot(a, a))); }

// A soft box: a rectangle of diffusing cloth facing the middle of the room.
struct Soft_Box {
    Vec3 centre, normal, side, up;  // normal toward the room's middle
    float half_width, half_height;
    Vec3 luminance;  // kcd/m2 at the cloth's middle
};

Soft_Box aim(float azimuth_deg, float elevation_deg, float distance, float width, float height, Vec3 luminance) {
    const float a = azimuth_deg * pi / 180.0f, e = elevation_deg * pi / 180.0f;
    const Vec3 dir{std::sin(a) * std::cos(e), std::sin(e), -std::cos(a) * std::cos(e)};
    Soft_Box b;
    b.centre = scale(dir, distance);
    b.normal = scale(dir, -1.0f);
    const Vec3 world_up{0.0f, 1.0f, 0.0f};
    b.side = std::fabs(dir[1]) > 0.99f ? Vec3{1.0f, 0.0f, 0.0f} : normalised(cross(world_up, b.normal));
    b.up = cross(b.normal, b.side);
    b.half_width = 0.5f * width;
    b.half_height = 0.5f * height;
    b.luminance = luminance;
    return b;
}

// The cloth is brightest in its middle and falls to about 80 % at its edges.
float cloth(float s, float t) { return 0.8f + 0.2f * (1.0f - s * s) * (1.0f - t * t); }

// The room: walls at x and z = +-5 m, floor 1.2 m below the middle,
// ceiling 3.2 m above it.
constexpr Vec3 room_low{-5.0f, -1.2f, -5.0f}, room_high{5.0f, 3.2f, 5.0f};
constexpr Vec3 wall_albedo{0.11f, 0.11f, 0.115f}, floor_albedo{0.16f, 0.155f, 0.15f},
    ceiling_albedo{0.06f, 0.06f, 0.06f};

struct Surface_Hit {
    Vec3 point, normal, albedo;
};

Surface_Hit room_hit(const Vec3& d) {
    float best = 1e30f;
    int axis = 0;
    bool high = false;
    for (int k = 0; k < 3; ++k) {
        if (d[size_t(k)] == 0.0f) continue;
        const bool h = d[size_t(k)] > 0.0f;
        const float t = (h ? room_high[size_t(k)] : room_low[size_t(k)]) / d[size_t(k)];
        if (t > 0.0f && t < best) {
            best = t;
            axis = k;
            high = h;
        }
    }
    Surface_Hit hit;
    hit.point = scale(d, best);
    hit.normal = {0.0f, 0.0f, 0.0f};
    hit.normal[size_t(axis)] = high ? -1.0f : 1.0f;
    hit.albedo = axis != 1 ? wall_albedo : high ? ceiling_albedo : floor_albedo;
    return hit;
}

// The direct irradiance at a room point from the boxes, each taken as
// 6 x 6 small patches of cloth.
Vec3 direct_irradiance(const std::vector<Soft_Box>& boxes, const Vec3& p, const Vec3& n) {
    Vec3 e{};
    constexpr int grid = 6;
    for (const Soft_Box& b : boxes) {
        const float area = 4.0f * b.half_width * b.half_height / float(grid * grid);
        for (int j = 0; j < grid; ++j)
            for (int i = 0; i < grid; ++i) {
                const float s = (float(i) + 0.5f) / float(grid) * 2.0f - 1.0f;
                const float t = (float(j) + 0.5f) / float(grid) * 2.0f - 1.0f;
                const Vec3 q = add(b.centre, add(scale(b.side, s * b.half_width), scale(b.up, t * b.half_height)));
                const Vec3 to = sub(q, p);
                const float d2 = std::max(dot(to, to), 1e-4f);
                const Vec3 l = scale(to, 1.0f / std::sqrt(d2));
                const float cos_surface = dot(n, l), cos_box = -dot(b.normal, l);
                if (cos_surface <= 0.0f || cos_box <= 0.0f) continue;
                const float w = area * cos_surface * cos_box / d2 * cloth(s, t);
                e = add(e, scale(b.luminance, w));
            }
    }
    return e;
}

// The cloth seen along d, or nothing (a negative first component).
Vec3 box_seen(const std::vector<Soft_Box>& boxes, const Vec3& d) {
    float nearest = 1e30f;
    Vec3 seen{-1.0f, 0.0f, 0.0f};
    for (const Soft_Box& b : boxes) {
        const float facing = dot(d, b.normal);
        if (facing >= 0.0f) continue;
        const float t = dot(b.centre, b.normal) / facing;
        if (t <= 0.0f || t >= nearest) continue;
        const Vec3 local = sub(scale(d, t), b.centre);
        const float s = dot(local, b.side) / b.half_width, u = dot(local, b.up) / b.half_height;
        if (std::fabs(s) > 1.0f || std::fabs(u) > 1.0f) continue;
        nearest = t;
        seen = scale(b.luminance, cloth(s, u));
    }
    return seen;
}

}  // namespace

Rgb_Picture studio(uint32_t width, uint32_t height) {
    // A key box high to one side, a long fill box low on the other, a strip
    // light behind for the rim and a ceiling panel; warm key, cool fill.
    const std::vector<Soft_Box> boxes = {
        aim(-50.0f, 35.0f, 3.2f, 1.6f, 1.6f, {8.4f, 8.0f, 7.4f}),
        aim(65.0f, 12.0f, 3.6f, 2.4f, 1.2f, {2.8f, 2.95f, 3.25f}),
        aim(175.0f, 20.0f, 3.0f, 0.5f, 2.2f, {11.0f, 11.0f, 11.0f}),
        aim(0.0f, 88.0f, 3.0f, 2.0f, 0.8f, {4.0f, 4.0f, 4.0f}),
    };
    // One bounce, spread evenly: the mean direct irradiance of the room
    // times the mean albedo, summed over further bounces.
    Vec3 mean{};
    int samples = 0;
    for (int j = 0; j < 32; ++j)
        for (int i = 0; i < 64; ++i) {
            const Vec3 d = equirect_direction(float(i), float(j), 64, 32);
            const Surface_Hit hit = room_hit(d);
            mean = add(mean, direct_irradiance(boxes, hit.point, hit.normal));
            ++samples;
        }
    const float rho = 0.11f;
    const Vec3 bounce = scale(mean, rho / (1.0f - rho) / float(samples));

    Rgb_Picture out{width, height, std::vector<float>(size_t(width) * height * 3)};
    for_each_row(height, [&](uint32_t r) {
        for (uint32_t c = 0; c < width; ++c) {
            const Surface_Hit hit = room_hit(equirect_direction(float(c), float(r), width, height));
            const Vec3 e = add(direct_irradiance(boxes, hit.point, hit.normal), bounce);
            Vec3 l{hit.albedo[0] * e[0] / pi, hit.albedo[1] * e[1] / pi, hit.albedo[2] * e[2] / pi};
            // The boxes' edges, by the share of 4 x 4 points of the pixel on
            // the cloth.
            Vec3 cloth_sum{};
            int on_cloth = 0;
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) {
                    const Vec3 seen = box_seen(boxes, equirect_direction(float(c) + (float(i) + 0.5f) / 4.0f - 0.5f,
                                                                         float(r) + (float(j) + 0.5f) / 4.0f - 0.5f,
                                                                         width, height));
                    if (seen[0] < 0.0f) continue;
                    cloth_sum = add(cloth_sum, seen);
                    ++on_cloth;
                }
            if (on_cloth) {
                const float share = float(on_cloth) / 16.0f;
                l = add(scale(l, 1.0f - share), scale(cloth_sum, 1.0f / 16.0f));
            }
            float* px = &out.rgb[(size_t(r) * width + c) * 3];
            for (int k = 0; k < 3; ++k) px[k] = l[size_t(k)];
        }
    });
    return out;
}

}  // namespace tarnwick::assets
