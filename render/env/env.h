// Environment analysis: an equirectangular environment picture (Radiance
// .hdr, OpenEXR, or an 8-bit picture taken as gamma 2.2) turned into the CPU
// half of an `Environment`: the exposure-normalised working picture (at most
// 1024 x 512), the facts about its sun, a 16 x 16 irradiance cube and an
// importance-sampling table. The image-based lighting pass uploads and
// prefilters the result.
//
// Directions: row r of a picture of height H has polar angle
// theta = (r + 0.5) / H * pi from the zenith (row 0 is the top), column c of
// width W has azimuth phi = (c + 0.5) / W * 2 pi - pi, and the direction is
// (sin phi sin theta, cos theta, -cos phi sin theta), +Y up. Luminance is
// 0.2126 R + 0.7152 G + 0.0722 B.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "gpu/alloc.h"
#include "gpu/resources.h"
#include "tarnwick/base/result.h"

namespace tarnwick::render {

struct Environment {
    bool valid = false;    // set by the lighting pass once the GPU part succeeded too
    bool has_sun = false;  // a dominant sun
    Gpu_Image specular_cube, secondary_cube, irradiance_cube;
    int32_t source_mips = 0;
    std::array<float, 3> sun_direction{0.0f, 1.0f, 0.0f};
    std::array<float, 3> sun_tint{1.0f, 1.0f, 1.0f};
    float sun_peak = 0.0f;       // highest luminance of the 256 x 128 reduction in the rows that count
    float sun_dominance = 0.0f;  // 0 to 1
    float reserved = 0.0f;
    std::vector<float> pixels;  // the working picture, RGBA, rows from the top
    int64_t width = 0, height = 0;
    std::vector<float> irradiance;  // 4608: six faces (+X, -X, +Y, -Y, +Z, -Z) of 16 x 16 RGB
    std::string name;               // the path it came from
    std::vector<float> marginal;     // 512 entries, empty when the picture holds no light
    std::vector<float> conditional;  // 512 rows of 1024, empty with the marginal table
};

// Frees the cubes and the arrays and resets the record.
void env_destroy(Gpu_Allocator& allocator, Environment& environment);

// Environment pictures are refused above this many pixels a side, and above
// picture_pixel_limit (tarnwick/image/limits.h) in all, from their header and
// before any pixel is decoded.
inline constexpr uint32_t env_max_side = 16384;

// Decodes, normalises and analyses one file. Refusals (each also printed on
// the helper's log): "environment <path> refused: not a decodable image",
// "... refused: degenerate dimensions <w>x<h>", "... refused: <w>x<h> is
// beyond the 16384-a-side, 67108864-pixel decode ceiling", "... refused: the
// decode failed".
Result<Environment> load(const std::string& path);
// The file's bytes, or the "not a decodable image" refusal (also logged) for
// a file that cannot be read, is empty or is beyond 1 GiB.
Result<std::vector<uint8_t>> read_environment_file(const std::string& path);
// `load` of bytes already read from `path` (which names them in the texts).
Result<Environment> load_bytes(std::span<const uint8_t> bytes, const std::string& path);

// The same from decoded linear RGBA pixels (rows from the top): exposure
// normalisation, then the analysis. `pixels` must hold 4 w h floats.
Environment env_from_pixels(std::vector<float> pixels, int64_t w, int64_t h, const std::string& name);

// The exposure scale: min(0.2 / m, 1) for the geometric-mean luminance m
// (ln over max(L, 0) + 0.0001) when m > 1e-9, else 1.
float exposure_scale(std::span<const float> rgba);

struct Sun_Facts {
    bool has_sun = false;
    std::array<float, 3> direction{0.0f, 1.0f, 0.0f};
    std::array<float, 3> tint{1.0f, 1.0f, 1.0f};
    float peak = 0.0f;
    float dominance = 0.0f;
};
// The sun of a normalised picture (RGBA).
Sun_Facts sun_metrics(std::span<const float> rgba, uint32_t w, uint32_t h);

// The working picture's size: both sides halved together until the width is
// at most 1024 and the height at most 512 (stopping after a step that began
// below 4 wide or at most 3 high); unchanged when it fits or a side is 1.
std::array<uint32_t, 2> working_size(uint32_t w, uint32_t h);

struct Irradiance_Sample {
    std::array<float, 3> direction;
    std::array<float, 3> rgb;
    float weight;
};
// The 8192 samples of the picture's 128 x 64 reduction, weight sin theta.
std::vector<Irradiance_Sample> irradiance_samples(std::span<const float> rgba, uint32_t w, uint32_t h);
// 4608 floats: the cosine-weighted mean of the samples around each texel's
// direction, face by face, row by row, RGB.
std::vector<float> compute_irradiance_cube(std::span<const Irradiance_Sample> samples);
// The direction of texel (column, row) of a 16 x 16 face.
std::array<float, 3> cube_texel_direction(uint32_t face, uint32_t column, uint32_t row);

// The 1024 x 512 importance table of a working picture into `marginal` and
// `conditional` (both emptied when the picture holds no light).
void build_cdf(std::span<const float> rgba, uint32_t w, uint32_t h, std::vector<float>& marginal,
               std::vector<float>& conditional);

// Half-float RGBA of float RGBA, each channel clamped to 0..65000 first.
std::vector<uint16_t> to_f16_rgba(std::span<const float> rgba);

// The direction of pixel (column, row) of a w x h equirectangular picture.
std::array<float, 3> equirect_direction(double column, double row, uint32_t w, uint32_t h);

}  // namespace tarnwick::render
