// The shipped environments, rendered into equirectangular pictures in the
// helper's convention: row r of H has polar angle (r + 0.5) / H pi from the
// zenith, column c of W azimuth (c + 0.5) / W 2 pi - pi, direction
// (sin phi sin theta, cos theta, -cos phi sin theta), +Y up. They are
// worked out as luminances in kcd/m2 (linear sRGB primaries), so sun, sky,
// ground and lamps keep the ratios they have outdoors and in a studio, and
// then exposed as a photographer meters the light falling on the subject
// (`expose`).
#pragma once

#include <array>
#include <cstdint>

#include "picture_files.h"

namespace tarnwick::assets {

using Vec3 = std::array<float, 3>;

// A clear sky of the analytic daylight model of Preetham, Shirley and Smits
// (Perez's luminance distribution with turbidity-fitted coefficients), a
// sun attenuated by Rayleigh and aerosol extinction along its air mass,
// and a diffuse ground lit by both, fading into haze at the horizon.
struct Clear_Sky {
    float turbidity = 3.0f;
    float sun_elevation_deg = 35.0f;
    float sun_azimuth_deg = 40.0f;
    // The disc is drawn wider than the real 0.53 degrees with its
    // luminance lowered to keep its irradiance, so that a 2048-wide picture
    // holds it in more than a few pixels and stays within half floats.
    float sun_diameter_deg = 1.2f;
    Vec3 ground_albedo{0.16f, 0.15f, 0.12f};
};
Rgb_Picture clear_sky(const Clear_Sky& sky, uint32_t width, uint32_t height);

// The CIE standard overcast sky, L(theta) = Lz (1 + 2 cos theta) / 3, over
// a diffuse ground it lights.
struct Overcast_Sky {
    float zenith_kcd = 4.0f;
    Vec3 tint{0.96f, 1.0f, 1.06f};
    Vec3 ground_albedo{0.72f, 0.74f, 0.78f};  // snow
};
Rgb_Picture overcast_sky(const Overcast_Sky& sky, uint32_t width, uint32_t height);

// A photographic studio: a dark room lit by rectangular soft boxes, seen
// from its middle. The walls, floor and ceiling are diffuse and lit by the
// boxes directly, with one bounce spread evenly.
Rgb_Picture studio(uint32_t width, uint32_t height);

// The direction of the centre of (column, row).
Vec3 equirect_direction(float column, float row, uint32_t width, uint32_t height);

// Scales the picture so that a white diffuse surface facing up under it
// shows `level` (its irradiance over pi, from the picture's upper half).
void expose(Rgb_Picture& picture, float level);

}  // namespace tarnwick::assets
