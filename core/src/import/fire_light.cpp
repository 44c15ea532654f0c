#include "tarnwick/import/fire_light.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/import/glow_lights.h"
#include "tarnwick/scene/matrix.h"

namespace tarnwick {
namespace {

// One lobe of the piecewise Gaussian fit of the CIE 1931 colour matching
// functions (Wyman, Sloan and Shirley 2013): wider below the peak or above.
double lobe(double nm, double peak, double below, double above) {
    const double t = (nm - peak) / (nm < peak ? below : above);
    return std::exp(-0.5 * t * t);
}

// Relative spectral radiance of a blackbody (Planck's law, constants
// dropped); c2 = hc/k in nanometre kelvin.
double planck(double nm, double kelvin) {
    constexpr double c2 = 1.4387769e7;
    return 1.0 / (std::pow(nm, 5) * std::expm1(c2 / (nm * kelvin)));
}

Vec3 scene_point(const Mat4& placement, double x, double y, double z) {
    const Vec4 p = mat4_mul_vec4(placement, Vec4{float(x), float(y), float(z), 1});
    return {p.x, p.y, p.z};
}

// The heat of a voxel on 0..1 and its emission.
float clamped_heat(float h) { return std::isfinite(h) ? std::clamp(h, 0.0f, 1.0f) : 0.0f; }
float emission(float density, float heat) {
    const float d = std::isfinite(density) ? std::max(density, 0.0f) : 0.0f;
    const float t = clamped_heat(heat);
    return d * t * t * t * t;
}

}  // namespace

Vec3 blackbody_colour(float kelvin) {
    const double t = std::isfinite(kelvin) && kelvin > 1 ? double(kelvin) : 1.0;
    double x = 0, y = 0, z = 0;
    for (double nm = 380; nm <= 780; nm += 5) {
        const double b = planck(nm, t);
        x += b * (1.056 * lobe(nm, 599.8, 37.9, 31.0) + 0.362 * lobe(nm, 442.0, 16.0, 26.7) -
                  0.065 * lobe(nm, 501.1, 20.4, 26.2));
        y += b * (0.821 * lobe(nm, 568.8, 46.9, 40.5) + 0.286 * lobe(nm, 530.9, 16.3, 31.1));
        z += b * (1.217 * lobe(nm, 437.0, 11.8, 36.0) + 0.681 * lobe(nm, 459.0, 26.0, 13.8));
    }
    float rgb[3] = {float(3.2404542 * x - 1.5371385 * y - 0.4985314 * z),
                    float(-0.9692660 * x + 1.8760108 * y + 0.0415560 * z),
                    float(0.0556434 * x - 0.2040259 * y + 1.0572252 * z)};
    for (float& c : rgb) c = std::isfinite(c) ? std::max(c, 0.0f) : 0.0f;
    const float l = luminance(rgb[0], rgb[1], rgb[2]);
    if (!(l > 0) || !std::isfinite(l)) return {1, 1, 1};
    return {rgb[0] / l, rgb[1] / l, rgb[2] / l};
}

bool derive_fire_light(const Scene& scene, SceneLight& light) {
    const SceneVolume& v = scene.volume;
    const uint64_t cells = uint64_t(v.width) * v.height * v.depth;
    if (cells == 0 || v.density.size() != cells || v.heat.size() != cells) return false;
    const float* density = v.density.data();
    const float* heat = v.heat.data();

    float strongest = 0;
    for (uint64_t i = 0; i < cells; ++i) strongest = std::max(strongest, emission(density[i], heat[i]));
    if (!(strongest > 0) || !std::isfinite(strongest)) return false;

    // Sums over the voxels in the unit cube, then placed in the scene.
    double total = 0, mean_heat = 0, centre[3] = {0, 0, 0};
    uint32_t lo[3] = {v.width, v.height, v.depth}, hi[3] = {0, 0, 0};
    const float bright = 0.01f * strongest;
    uint64_t i = 0;
    for (uint32_t z = 0; z < v.depth; ++z)
        for (uint32_t y = 0; y < v.height; ++y)
            for (uint32_t x = 0; x < v.width; ++x, ++i) {
                const float e = emission(density[i], heat[i]);
                if (!(e > 0)) continue;
                total += e;
                mean_heat += double(e) * clamped_heat(heat[i]);
                centre[0] += e * ((x + 0.5) / v.width);
                centre[1] += e * ((y + 0.5) / v.height);
                centre[2] += e * ((z + 0.5) / v.depth);
                if (e < bright) continue;
                const uint32_t at[3] = {x, y, z};
                for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], at[a]), hi[a] = std::max(hi[a], at[a] + 1);
            }
    if (!(total > 0) || !std::isfinite(total)) return false;

    // The box of the bright voxels in scene space: its eight corners placed.
    const double side[3] = {double(v.width), double(v.height), double(v.depth)};
    Vec3 box_min{INFINITY, INFINITY, INFINITY}, box_max{-INFINITY, -INFINITY, -INFINITY};
    for (int k = 0; k < 8; ++k) {
        const Vec3 p = scene_point(v.placement, ((k & 1) ? hi[0] : lo[0]) / side[0],
                                   ((k & 2) ? hi[1] : lo[1]) / side[1], ((k & 4) ? hi[2] : lo[2]) / side[2]);
        box_min = {std::min(box_min.x, p.x), std::min(box_min.y, p.y), std::min(box_min.z, p.z)};
        box_max = {std::max(box_max.x, p.x), std::max(box_max.y, p.y), std::max(box_max.z, p.z)};
    }
    const float ex = box_max.x - box_min.x, ey = box_max.y - box_min.y, ez = box_max.z - box_min.z;
    const float surface = 2 * (ex * ey + ey * ez + ez * ex);
    const Mat4& m = v.placement;
    const double det = double(m.m[0]) * (double(m.m[5]) * m.m[10] - double(m.m[9]) * m.m[6]) -
                       double(m.m[4]) * (double(m.m[1]) * m.m[10] - double(m.m[9]) * m.m[2]) +
                       double(m.m[8]) * (double(m.m[1]) * m.m[6] - double(m.m[5]) * m.m[2]);
    const double voxel_volume = std::fabs(det) / double(cells);

    SceneLight fire;
    fire.name = "Fire";
    fire.type = 2;
    fire.source = 2;
    fire.node = -1;  // a volume belongs to no node
    fire.position = scene_point(v.placement, centre[0] / total, centre[1] / total, centre[2] / total);
    fire.direction = {0, 0, -1};
    fire.color = blackbody_colour(float(700 + 1900 * (mean_heat / total)));
    fire.intensity = float(total * voxel_volume);
    fire.range = fire.cone_inner = fire.cone_outer = 0;
    fire.radius = std::sqrt(surface / 12.566371f);
    fire.half_edge_u = {ex * 0.5f, 0, 0};
    fire.half_edge_v = {0, ey * 0.5f, 0};
    fire.half_edge_w = {0, 0, ez * 0.5f};
    if (!std::isfinite(fire.position.x) || !std::isfinite(fire.position.y) || !std::isfinite(fire.position.z) ||
        !std::isfinite(fire.intensity) || !std::isfinite(fire.radius))
        return false;
    light = std::move(fire);
    return true;
}

}  // namespace tarnwick
