#include <algorithm>
#include <cmath>

#include "environments.h"
#include "noise.h"
#include "parallel.h"

namespace tarnwick::assets {

namespace {

constexpr float pi = 3.14159265f;

float dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The luminance of the sun's disc above the atmosphere: the solar
// illuminance (about 128 klux) over the disc's 6.8e-5 sr.
constexpr float sun_luminance_kcd = 1.88e6f;
// Its colour in linear sRGB at luminance 1 (a 5800 K body).
constexpr Vec3 sun_colour{1.055f, 0.990f, 0.918f};

// Perez's distribution: F(theta, gamma) = (1 + A e^(B / cos theta)) (1 + C e^(D gamma) + E cos^2 gamma).
struct Perez {
    float a, b, c, d, e;
    float operator()(float cos_theta, float gamma) const {
        const float cg = std::cos(gamma);
        return (1.0f + a * std::exp(b / std::max(cos_theta, 1e-3f))) * (1.0f + c * std::exp(d * gamma) + e * cg * cg);
    }
};

struct Preetham {
    Perez y, cx, cy;    // luminance and the two chromaticities
    float zenith_y;     // kcd/m2
    float zenith_x, zenith_yc;
    float theta_sun;

    explicit Preetham(float t, float theta_s) : theta_sun(theta_s) {
        y = {0.1787f * t - 1.4630f, -0.3554f * t + 0.4275f, -0.0227f * t + 5.3251f, 0.1206f * t - 2.5771f,
             -0.0670f * t + 0.3703f};
        cx = {-0.0193f * t - 0.2592f, -0.0665f * t + 0.0008f, -0.0004f * t + 0.2125f, -0.0641f * t - 0.8989f,
              -0.0033f * t + 0.0452f};
        cy = {-0.0167f * t - 0.2608f, -0.0950f * t + 0.0092f, -0.0079f * t + 0.2102f, -0.0441f * t - 1.6537f,
              -0.0109f * t + 0.0529f};
        const float chi = (4.0f / 9.0f - t / 120.0f) * (pi - 2.0f * theta_s);
        zenith_y = (4.0453f * t - 4.9710f) * std::tan(chi) - 0.2155f * t + 2.4192f;
        const float s = theta_s, s2 = s * s, s3 = s2 * s, t2 = t * t;
        zenith_x = t2 * (0.00166f * s3 - 0.00375f * s2 + 0.00209f * s) +
                   t * (-0.02903f * s3 + 0.06377f * s2 - 0.03202f * s + 0.00394f) +
                   (0.11693f * s3 - 0.21196f * s2 + 0.06052f * s + 0.25886f);
        zenith_yc = t2 * (0.00275f * s3 - 0.00610f * s2 + 0.00317f * s) +
                    t * (-0.04214f * s3 + 0.08970f * s2 - 0.04153f * s + 0.00516f) +
                    (0.15346f * s3 - 0.26756f * s2 + 0.06670f * s + 0.26688f);
    }

    // Linear sRGB radiance of the sky in a direction with cos theta above
    // 0, at angle gamma from the sun.
    Vec3 radiance(float cos_theta, float gamma) const {
        const float lum = zenith_y * y(cos_theta, gamma) / y(1.0f, theta_sun);
        const float x = zenith_x * cx(cos_theta, gamma) / cx(1.0f, theta_sun);
        const float yc = zenith_yc * cy(cos_theta, gamma) / cy(1.0f, theta_sun);
        const float big_x = x * lum / yc, big_z = (1.0f - x - yc) * lum / yc;
        return {std::max(3.2406f * big_x - 1.5372f * lum - 0.4986f * big_z, 0.0f),
                std::max(-0.9689f * big_x + 1.8758f * lum + 0.0415f * big_z, 0.0f),
                std::max(0.0557f * big_x - 0.2040f * lum + 1.0570f * big_z, 0.0f)};
    }
};

// The sun's transmittance at about 680, 550 and 440 nm: Rayleigh
// scattering and the aerosols of the turbidity (Angstrom's law with the
// model's beta), over the relative air mass of Kasten and Young.
Vec3 sun_transmittance(float turbidity, float elevation_deg) {
    const float zenith_deg = 90.0f - elevation_deg;
    const float mass = 1.0f / (std::cos(zenith_deg * pi / 180.0f) +
                               0.50572f * std::pow(std::max(96.07995f - zenith_deg, 0.1f), -1.6364f));
    const float beta = 0.04608f * turbidity - 0.04586f;
    const float lambda[3] = {0.68f, 0.55f, 0.44f};
    Vec3 out{};
    for (int k = 0; k < 3; ++k) {
        const float rayleigh = 0.008735f * std::pow(lambda[k], -4.08f);
        const float aerosol = beta * std::pow(lambda[k], -1.3f);
        out[size_t(k)] = std::exp(-mass * (rayleigh + aerosol));
    }
    return out;
}

// The irradiance on level ground from a sky function over the upper
// hemisphere, cos-weighted, on a 128 x 32 grid.
template <class Sky>
Vec3 sky_irradiance(const Sky& sky) {
    Vec3 e{};
    const int nu = 128, nv = 32;
    for (int j = 0; j < nv; ++j) {
        const float theta = (float(j) + 0.5f) / float(nv) * 0.5f * pi;
        const float weight = std::cos(theta) * std::sin(theta) * (0.5f * pi / float(nv)) * (2.0f * pi / float(nu));
        for (int i = 0; i < nu; ++i) {
            const float phi = (float(i) + 0.5f) / float(nu) * 2.0f * pi - pi;
            const Vec3 d{std::sin(phi) * std::sin(theta), std::cos(theta), -std::cos(phi) * std::sin(theta)};
            const Vec3 l = sky(d);
            for (int k = 0; k < 3; ++k) e[size_t(k)] += l[size_t(k)] * weight;
        }
    }
    return e;
}

// The ground seen below the horizon: diffuse under the given irradiance,
// veiled by the horizon's haze the nearer it lies to the horizon.
Vec3 ground(const Vec3& albedo, const Vec3& irradiance, const Vec3& horizon, float below, float texture) {
    const float haze = std::exp(-below * 9.0f);
    Vec3 out{};
    for (int k = 0; k < 3; ++k) {
        const float lit = albedo[size_t(k)] * irradiance[size_t(k)] / pi * texture;
        out[size_t(k)] = mix(lit, horizon[size_t(k)], haze * 0.85f);
    }
    return out;
}

// A faint periodic mottle of the ground (fields, paths) so that it does not
// read as a painted plane; 1 on average.
float ground_texture(float column, float row, uint32_t width, uint32_t height) {
    const float u = column / float(width), v = row / float(height);
    return 1.0f + 0.18f * fbm(u, v, 16, 8, 4, 0x5EEDu);
}

}  // namespace

Vec3 equirect_direction(float column, float row, uint32_t width, uint32_t height) {
    const float theta = (row + 0.5f) / float(height) * pi;
    const float phi = (column + 0.5f) / float(width) * 2.0f * pi - pi;
    return {std::sin(phi) * std::sin(theta), std::cos(theta), -std::cos(phi) * std::sin(theta)};
}

void expose(Rgb_Picture& picture, float level) {
    // E / pi = (1 / pi) sum L cos theta dw over the rows above the horizon.
    double sum = 0;
    const double row_angle = pi / double(picture.height), column_angle = 2.0 * pi / double(picture.width);
    for (uint32_t r = 0; r < picture.height / 2; ++r) {
        const double theta = (double(r) + 0.5) * row_angle;
        const double weight = std::cos(theta) * std::sin(theta) * row_angle * column_angle / pi;
        for (uint32_t c = 0; c < picture.width; ++c) {
            const float* p = &picture.rgb[(size_t(r) * picture.width + c) * 3];
            sum += weight * (0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2]);
        }
    }
    if (!(sum > 0.0)) return;
    const float scale = float(double(level) / sum);
    for (float& v : picture.rgb) v *= scale;
}

Rgb_Picture clear_sky(const Clear_Sky& s, uint32_t width, uint32_t height) {
    const float elevation = s.sun_elevation_deg * pi / 180.0f, azimuth = s.sun_azimuth_deg * pi / 180.0f;
    const Vec3 sun{std::sin(azimuth) * std::cos(elevation), std::sin(elevation),
                   -std::cos(azimuth) * std::cos(elevation)};
    const Preetham model(s.turbidity, 0.5f * pi - elevation);
    const auto sky = [&](const Vec3& d) {
        const float gamma = std::acos(std::clamp(dot(d, sun), -1.0f, 1.0f));
        return model.radiance(std::max(d[1], 0.0f), gamma);
    };
    // The sun's disc: its luminance spread over the wider disc drawn.
    const float radius = 0.5f * s.sun_diameter_deg * pi / 180.0f;
    const float cos_radius = std::cos(radius);
    const float spread = (0.265f * 0.265f) / (0.5f * s.sun_diameter_deg * 0.5f * s.sun_diameter_deg);
    const Vec3 through = sun_transmittance(s.turbidity, s.sun_elevation_deg);
    Vec3 disc{};
    for (int k = 0; k < 3; ++k)
        disc[size_t(k)] = sun_luminance_kcd * spread * sun_colour[size_t(k)] * through[size_t(k)];
    const float disc_solid_angle = 2.0f * pi * (1.0f - cos_radius);
    Vec3 irradiance = sky_irradiance(sky);
    for (int k = 0; k < 3; ++k) irradiance[size_t(k)] += disc[size_t(k)] * disc_solid_angle * std::sin(elevation);

    Rgb_Picture out{width, height, std::vector<float>(size_t(width) * height * 3)};
    const float pixel_angle = 2.0f * pi / float(width);
    for_each_row(height, [&](uint32_t r) {
        for (uint32_t c = 0; c < width; ++c) {
            const Vec3 d = equirect_direction(float(c), float(r), width, height);
            Vec3 l;
            if (d[1] >= 0.0f) {
                l = sky(d);
            } else {
                // The horizon's colour in this azimuth.
                const Vec3 flat = {d[0], 0.0f, d[2]};
                const float n = std::hypot(flat[0], flat[2]);
                const Vec3 h{flat[0] / n, 0.0f, flat[2] / n};
                l = ground(s.ground_albedo, irradiance, sky(h), -d[1],
                           ground_texture(float(c), float(r), width, height));
            }
            // The disc, by the share of 8 x 8 points of the pixel inside it.
            const float to_sun = std::acos(std::clamp(dot(d, sun), -1.0f, 1.0f));
            if (to_sun < radius + 2.0f * pixel_angle) {
                int inside = 0;
                for (int j = 0; j < 8; ++j)
                    for (int i = 0; i < 8; ++i) {
                        const Vec3 p = equirect_direction(float(c) + (float(i) + 0.5f) / 8.0f - 0.5f,
                                                          float(r) + (float(j) + 0.5f) / 8.0f - 0.5f, width, height);
                        inside += p[1] > 0.0f && dot(p, sun) >= cos_radius;
                    }
                for (int k = 0; k < 3; ++k) l[size_t(k)] += disc[size_t(k)] * float(inside) / 64.0f;
            }
            float* px = &out.rgb[(size_t(r) * width + c) * 3];
            for (int k = 0; k < 3; ++k) px[k] = l[size_t(k)];
        }
    });
    return out;
}

Rgb_Picture overcast_sky(const Overcast_Sky& s, uint32_t width, uint32_t height) {
    const auto sky = [&](const Vec3& d) {
        const float lum = s.zenith_kcd * (1.0f + 2.0f * std::max(d[1], 0.0f)) / 3.0f;
        return Vec3{lum * s.tint[0], lum * s.tint[1], lum * s.tint[2]};
    };
    const Vec3 irradiance = sky_irradiance(sky);
    const Vec3 horizon = sky(Vec3{1.0f, 0.0f, 0.0f});
    Rgb_Picture out{width, height, std::vector<float>(size_t(width) * height * 3)};
    for_each_row(height, [&](uint32_t r) {
        for (uint32_t c = 0; c < width; ++c) {
            const Vec3 d = equirect_direction(float(c), float(r), width, height);
            const Vec3 l = d[1] >= 0.0f ? sky(d)
                                        : ground(s.ground_albedo, irradiance, horizon, -d[1],
                                                 ground_texture(float(c), float(r), width, height));
            float* px = &out.rgb[(size_t(r) * width + c) * 3];
            for (int k = 0; k < 3; ++k) px[k] = l[size_t(k)];
        }
    });
    return out;
}

}  // namespace tarnwick::assets
