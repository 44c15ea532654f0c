/*
 * Turns a volume of density and heat voxels into one light that stands for the fire, and computes
 * the colour of a glowing body for it. A first pass over the grid sums the power of the voxels and
 * weights their position and heat by it; a second finds the box around the bright ones. Box and
 * mean heat then give intensity, radius and colour. The caller's light is written only when the
 * whole derivation succeeds.
 */
#include "tarnwick/import/fire_light.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tarnwick/import/glow_lights.h"
#include "tarnwick/scene/matrix.h"

namespace tarnwick {
namespace {

// One lobe of the piecewise Gaussian fit of the CIE 1931 colour matching
// functions (Wyman, Sloan and Shirley 2013): wider below the peak or above.
double lobe(double nm, double peak, double below, double above) {
    // The result is 1 at the peak. With 568.8, 46.9 and 40.5 it falls to exp(-0.5) = 0.607 at
    // 521.9 on one side and at 609.3 on the other.
    const double t = (nm - peak) / (nm < peak ? below : above);
    return std::exp(-0.5 * t * t);
}

// Relative spectral radiance of a blackbody (Planck's law, constants
// dropped); c2 = hc/k in nanometre kelvin.
double planck(double nm, double kelvin) {
    constexpr double c2 = 1.4387769e7;
    // For a very cold body expm1 overflows to infinity and the radiance becomes 0, not an error.
    return 1.0 / (std::pow(nm, 5) * std::expm1(c2 / (nm * kelvin)));
}

Vec3 scene_point(const Mat4& placement, double x, double y, double z) {
    const Vec4 p = mat4_mul_vec4(placement, Vec4{float(x), float(y), float(z), 1});
    return {p.x, p.y, p.z};
}

// The heat of a voxel on 0..1.
float clamped_heat(float h) { return std::isfinite(h) ? std::clamp(h, 0.0f, 1.0f) : 0.0f; }

}  // namespace

// Sums 81 samples from 380 to 780 nm and scales the result to luminance 1, so it carries hue only
// and the step width cancels out. A temperature that is not finite or not above 1 is taken as 1 K,
// where the radiance vanishes and the result is white.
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
    // Colours outside the range of the three primaries have a negative channel; it is cut before
    // the luminance is taken, so the scaling fits the final colour.
    for (float& c : rgb) c = std::isfinite(c) ? std::max(c, 0.0f) : 0.0f;
    const float l = luminance(rgb[0], rgb[1], rgb[2]);
    if (!(l > 0) || !std::isfinite(l)) return {1, 1, 1};
    return {rgb[0] / l, rgb[1] / l, rgb[2] / l};
}

bool derive_fire_light(const Scene& scene, SceneLight& light) {
    const SceneVolume& v = scene.volume;
    // The voxel count in 64 bits; a grid whose count does not fit is skipped.
    uint64_t cells = 0;
    if (__builtin_mul_overflow(uint64_t(v.width), uint64_t(v.height), &cells) ||
        __builtin_mul_overflow(cells, uint64_t(v.depth), &cells))
        return false;
    if (cells == 0 || v.density.size() != cells || v.heat.size() != cells) return false;
    const float* density = v.density.data();
    const float* heat = v.heat.data();

    const Mat4& m = v.placement;
    const double det = double(m.m[0]) * (double(m.m[5]) * m.m[10] - double(m.m[9]) * m.m[6]) -
                       double(m.m[4]) * (double(m.m[1]) * m.m[10] - double(m.m[9]) * m.m[2]) +
                       double(m.m[8]) * (double(m.m[1]) * m.m[6] - double(m.m[5]) * m.m[2]);
    // The placement maps a unit cube into the scene, so |det| is the volume of the whole grid. A
    // 10 x 10 x 10 grid scaled by 2 gives 8 / 1000 = 0.008 per voxel.
    const double voxel_volume = std::fabs(det) / double(cells);
    const double emission = std::isfinite(v.emission) ? double(v.emission) : 0.0;

    // Each voxel radiates T^4 over its share of the volume, twelve times
    // (the surface of a unit cube's six faces, both ways).
    std::vector<float> power(size_t(cells), 0.0f);
    double total = 0, heat_sum = 0, centre[3] = {0, 0, 0};
    float strongest = 0;
    // Runs with x fastest, then y, then z; both passes have to use this order to match power with
    // its voxel.
    uint64_t i = 0;
    for (uint32_t z = 0; z < v.depth; ++z)
        for (uint32_t y = 0; y < v.height; ++y)
            for (uint32_t x = 0; x < v.width; ++x, ++i) {
                const float t = clamped_heat(heat[i]);
                const float d = density[i];
                if (!(t > 0) || !(d > 0) || !std::isfinite(d)) continue;
                // Heat 0.5, density 2, emission 1 and a voxel volume of 0.008 give 0.0625 * 2 * 12
                // * 0.008 = 0.012.
                const double p = double(t) * t * t * t * d * emission * 12 * voxel_volume;
                if (!(p > 0) || !std::isfinite(p)) continue;
                power[size_t(i)] = float(p);
                const Vec3 c = scene_point(v.placement, (x + 0.5) / v.width, (y + 0.5) / v.height, (z + 0.5) / v.depth);
                total += p;
                heat_sum += p * t;
                centre[0] += p * c.x, centre[1] += p * c.y, centre[2] += p * c.z;
                strongest = std::max(strongest, float(p));
            }
    if (!(total > 0) || !std::isfinite(total)) return false;

    // The box of the centres of the voxels at least 1% as strong as the strongest.
    Vec3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    const float bright = 0.01f * strongest;
    i = 0;
    for (uint32_t z = 0; z < v.depth; ++z)
        for (uint32_t y = 0; y < v.height; ++y)
            for (uint32_t x = 0; x < v.width; ++x, ++i) {
                if (!(power[size_t(i)] > 0) || power[size_t(i)] < bright) continue;
                const Vec3 c = scene_point(v.placement, (x + 0.5) / v.width, (y + 0.5) / v.height, (z + 0.5) / v.depth);
                lo = {std::min(lo.x, c.x), std::min(lo.y, c.y), std::min(lo.z, c.z)};
                hi = {std::max(hi.x, c.x), std::max(hi.y, c.y), std::max(hi.z, c.z)};
            }
    const double ex = double(hi.x) - lo.x, ey = double(hi.y) - lo.y, ez = double(hi.z) - lo.z;
    const double surface = 2 * (ex * ey + ey * ez + ez * ex);
    const double mean_heat = heat_sum / total;
    // The sum in total lets no voxel hide another, so it is capped by what the box's surface gives
    // at the mean heat. Mean heat 0.5 and a box of 2 x 2 x 2 give 0.0625 * 12 * 24 * 0.25 = 4.5; a
    // total of 3 would win.
    const double intensity = std::min(mean_heat * mean_heat * mean_heat * mean_heat * 12 * surface * 0.25, total);
    // The box spans voxel centres, so bright voxels in a single row have surface 0 and yield no
    // light.
    if (!(intensity > 0) || !std::isfinite(intensity)) return false;

    SceneLight fire;
    fire.name = "Fire";
    fire.type = 2;
    fire.source = 2;
    fire.node = v.extra < scene.nodes.size() ? int32_t(v.extra) : -1;
    fire.position = {float(centre[0] / total), float(centre[1] / total), float(centre[2] / total)};
    fire.direction = {0, 0, -1};
    // The mean heat lies in 0..1, so this runs from 700 to 2600 K; 0.5 gives 1650 K.
    fire.color = blackbody_colour(float(700 + 1900 * mean_heat));
    fire.intensity = float(intensity);
    fire.range = fire.cone_inner = fire.cone_outer = 0;
    // The sphere with the same surface, 4 pi r^2: a surface of 24 gives a radius of about 1.38.
    fire.radius = float(std::sqrt(surface / 12.566371));
    fire.half_edge_u = {float(ex / 2), 0, 0};
    fire.half_edge_v = {0, float(ey / 2), 0};
    fire.half_edge_w = {0, 0, float(ez / 2)};
    // Finite doubles can still become infinite as floats, so the converted values are tested
    // before light is touched.
    if (!std::isfinite(fire.position.x) || !std::isfinite(fire.position.y) || !std::isfinite(fire.position.z) ||
        !std::isfinite(fire.intensity) || !std::isfinite(fire.radius))
        return false;
    light = std::move(fire);
    return true;
}

}  // namespace tarnwick
