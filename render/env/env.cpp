/*
 * Turns an equirectangular picture into the CPU half of an Environment. Bytes from disk pass a
 * size check, a decoder chosen by their content and a check of the header's dimensions before the
 * pixels are decoded. The float pixels are then scaled for exposure and clamped, searched for a
 * sun at full size, and reduced to the working picture, from which the irradiance cube and the
 * sampling tables are made. The steps rely on that order, since the analysis expects finite,
 * non-negative values. Refusals are logged once, where they arise, and returned as failures.
 */
#include "env/env.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>

#include "env/picture.h"
#include "gpu/log_stream.h"
#include "tarnwick/base/files.h"
#include "tarnwick/base/half.h"
#include "tarnwick/image/codecs/decoders.h"
#include "tarnwick/image/image.h"
#include "tarnwick/image/limits.h"

namespace tarnwick::render {

namespace {

constexpr double pi = 3.14159265358979323846;
// Files of more bytes than a picture at the ceiling can need are not read.
constexpr uint64_t env_file_limit = 1024ull * 1024 * 1024;

float luminance(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

// Half a row is added so that the angle is that of the row's centre. The sine is therefore above
// zero even in the first and last rows: with 64 rows, row 0 lies at about 0.025 radians.
double row_theta(uint32_t row, uint32_t h) { return (row + 0.5) / h * pi; }

Result<Environment> refuse(std::string text) {
    log_stream(log_warn, text);
    return Result<Environment>::failure(std::move(text));
}

// The decoders an environment may come in, tried in this order.
const std::vector<std::unique_ptr<ImageDecoder>>& env_decoders() {
    // Built on the first call and kept for the life of the process. The decoders are asked in list
    // order, so moving an entry can change which one gets a file that two of them recognise.
    static const std::vector<std::unique_ptr<ImageDecoder>> decoders = [] {
        std::vector<std::unique_ptr<ImageDecoder>> list;
        list.push_back(make_radiance_decoder());
        list.push_back(make_exr_decoder());
        list.push_back(make_stb_decoder());
        return list;
    }();
    return decoders;
}

}  // namespace

// The cubes have to be freed before the assignment, which overwrites their handles. The assignment
// also releases the arrays and sets `valid` back to false.
void env_destroy(Gpu_Allocator& allocator, Environment& environment) {
    gpu_image_destroy(allocator, environment.specular_cube);
    gpu_image_destroy(allocator, environment.secondary_cube);
    gpu_image_destroy(allocator, environment.irradiance_cube);
    environment = Environment{};
}

// Column and row are doubles, so positions between pixels work too. The middle of the picture
// looks along -Z: for w = 4 and column 1.5, phi is 2 / 4 * 2 pi - pi = 0, which on the horizon
// gives (0, 0, -1).
std::array<float, 3> equirect_direction(double column, double row, uint32_t w, uint32_t h) {
    const double theta = (row + 0.5) / h * pi;
    const double phi = (column + 0.5) / w * 2.0 * pi - pi;
    return {float(std::sin(phi) * std::sin(theta)), float(std::cos(theta)), float(-std::cos(phi) * std::sin(theta))};
}

// The mean is taken in logarithms, so a few very bright pixels move it little. A mean of 0.8 gives
// 0.2 / 0.8 = 0.25; a mean of 0.1 would give 2 and is held at 1. The added 0.0001 keeps the
// logarithm of a black pixel finite, and a NaN mean fails the comparison and also gives 1.
float exposure_scale(std::span<const float> rgba) {
    const size_t n = rgba.size() / 4;
    if (n == 0) return 1.0f;
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const float l = luminance(rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2]);
        sum += std::log(double(std::max(l, 0.0f)) + 0.0001);
    }
    const double m = std::exp(sum / double(n));
    return m > 1e-9 ? float(std::min(0.2 / m, 1.0)) : 1.0f;
}

// Two passes over the full-size pixels: the first measures how far the brightest light stands out,
// the second averages direction and colour around the peak. Zero sides or too few floats return
// the default facts, with no sun.
Sun_Facts sun_metrics(std::span<const float> rgba, uint32_t w, uint32_t h) {
    Sun_Facts facts;
    if (w == 0 || h == 0 || rgba.size() < uint64_t(w) * h * 4) return facts;
    // 1. Histogram of log2 luminance over the sky and a band below the horizon.
    std::vector<double> weight(512, 0.0), weighted(512, 0.0);
    double total_weight = 0.0, total_luminance = 0.0, lmax = 0.0;
    for (uint32_t r = 0; r < h; ++r) {
        const double theta = row_theta(r, h);
        // Keeps the rows down to about 98.6 degrees from the zenith, so a sun just under the
        // horizon still counts but bright ground does not. The peak search and the second pass
        // must use the same limit, or they would look at different rows.
        if (!(std::cos(theta) > -0.15)) continue;
        // Rows near the zenith cover less of the sphere, so each pixel counts by the sine of its
        // row's angle.
        const double s = std::sin(theta);
        const float* row = rgba.data() + uint64_t(r) * w * 4;
        for (uint32_t c = 0; c < w; ++c) {
            const double l = luminance(row[4 * c], row[4 * c + 1], row[4 * c + 2]);
            // 512 bins span log2 values from -16 to 16, 16 bins to each doubling. Luminance 1
            // falls in bin 256. The floor of 1e-6 has a log2 of about -19.9, which the clamp puts
            // in bin 0.
            const double bin_f = (std::log2(std::max(l, 1e-6)) + 16.0) / 32.0 * 512.0;
            const int bin = std::clamp(int(bin_f), 0, 511);
            weight[size_t(bin)] += s;
            weighted[size_t(bin)] += l * s;
            total_weight += s;
            total_luminance += l * s;
            lmax = std::max(lmax, l);
        }
    }
    // 2. Dominance: the brightest tail's mean against the 99.9th percentile.
    if (lmax > 1e-6 && total_weight > 0.0 && total_luminance > 0.0) {
        // p becomes the centre of the bin where the running weight reaches 99.9 %. Bin 256 gives
        // 2^(256.5 / 16 - 16), about 1.02.
        double p = lmax, running = 0.0;
        for (int b = 0; b < 512; ++b) {
            running += weight[size_t(b)];
            if (running >= 0.999 * total_weight) {
                p = std::exp2((b + 0.5) / 512.0 * 32.0 - 16.0);
                break;
            }
        }
        // Walks down from the brightest bin until a hundred-thousandth of the weight is gathered.
        // The mean uses the summed luminances and not the bin centres, so it is not rounded to a
        // bin.
        double tail_weight = 0.0, tail_luminance = 0.0;
        for (int b = 511; b >= 0; --b) {
            tail_weight += weight[size_t(b)];
            tail_luminance += weighted[size_t(b)];
            if (tail_weight >= 1e-5 * total_weight) break;
        }
        const double t = tail_weight > 0.0 ? tail_luminance / tail_weight : lmax;
        // A smooth step over the ratio t / p: 0 up to 2.5, 1 from 3.7, and 0.5 at 3.1, where x is
        // 0.5. The 0.35 needed for a sun is reached at a ratio of about 2.98.
        const double x = p > 1e-6 ? std::clamp((t / p - 2.5) / 1.2, 0.0, 1.0) : 0.0;
        facts.dominance = float(x * x * (3.0 - 2.0 * x));
    }
    // 3. The peak of a coarse reduction, and the light within 60 % of it.
    const std::vector<float> coarse = downsample_equirect(rgba, w, h, 256, 128);
    double peak = 0.0;
    for (uint32_t r = 0; r < 128; ++r) {
        if (!(std::cos(row_theta(r, 128)) > -0.15)) continue;
        for (uint32_t c = 0; c < 256; ++c) {
            const float* px = coarse.data() + (uint64_t(r) * 256 + c) * 3;
            peak = std::max(peak, double(luminance(px[0], px[1], px[2])));
        }
    }
    double dir[3] = {}, colour[3] = {}, weight_sum = 0.0;
    for (uint32_t r = 0; r < h; ++r) {
        const double theta = row_theta(r, h);
        if (!(std::cos(theta) > -0.15)) continue;
        const double s = std::sin(theta);
        const float* row = rgba.data() + uint64_t(r) * w * 4;
        for (uint32_t c = 0; c < w; ++c) {
            const double l = luminance(row[4 * c], row[4 * c + 1], row[4 * c + 2]);
            if (!(l >= 0.6 * peak)) continue;
            // The weight grows from zero at the threshold, so pixels at the rim fade in without a
            // jump. With a peak of 100, a pixel at 60 adds nothing and one at 100 adds 40 times
            // the sine.
            const double wgt = (l - 0.6 * peak) * s;
            if (!(wgt > 0.0)) continue;
            // Directions are summed as vectors because column numbers would average wrongly for a
            // sun split across the picture's left and right edges.
            const auto d = equirect_direction(c, r, w, h);
            for (int k = 0; k < 3; ++k) {
                dir[k] += wgt * d[size_t(k)];
                colour[k] += wgt * row[4 * c + k];
            }
            weight_sum += wgt;
        }
    }
    // Lights on opposite sides can cancel out. A sum this short has no usable direction, and the
    // facts then go back to their defaults.
    const double length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    // 4. The sun's facts, or none.
    if (weight_sum > 0.0 && length > 1e-5) {
        for (int k = 0; k < 3; ++k) facts.direction[size_t(k)] = float(dir[k] / length);
        // Dividing by the luminance leaves a tint of luminance 1, free of brightness: (2, 1, 1)
        // has luminance 1.2126 and becomes about (1.65, 0.82, 0.82).
        const double cl = 0.2126 * colour[0] + 0.7152 * colour[1] + 0.0722 * colour[2];
        if (cl > 1e-5)
            for (int k = 0; k < 3; ++k) facts.tint[size_t(k)] = float(colour[k] / cl);
        facts.peak = float(peak);
        // Direction, tint and peak are filled in even when this comes out false, so has_sun must
        // be read before they are taken as a sun.
        facts.has_sun = facts.dominance >= 0.35f && lmax > 0.05;
    } else {
        facts = Sun_Facts{};
    }
    return facts;
}

// 8192 x 4096 takes three halvings to 1024 x 512. Odd sides round down: 5000 x 2500 ends at 625 x
// 312. A flat strip stops early and may stay wide: 16384 x 2 becomes 8192 x 1.
std::array<uint32_t, 2> working_size(uint32_t w, uint32_t h) {
    if (!(w > 1024 || h > 512) || w < 2 || h < 2) return {w, h};
    while (w > 1024 || h > 512) {
        const bool last = w < 4 || h <= 3;
        w /= 2;
        h /= 2;
        if (last) break;
    }
    return {std::max(w, 1u), std::max(h, 1u)};
}

// The fixed reduction bounds the cost of the cube: 1536 texels times 8192 samples, whatever the
// picture's size. An empty reduction gives no samples, and the cube made from them is black.
std::vector<Irradiance_Sample> irradiance_samples(std::span<const float> rgba, uint32_t w, uint32_t h) {
    const std::vector<float> small = downsample_equirect(rgba, w, h, 128, 64);
    std::vector<Irradiance_Sample> samples;
    if (small.empty()) return samples;
    samples.reserve(8192);
    for (uint32_t r = 0; r < 64; ++r) {
        const float s = float(std::sin(row_theta(r, 64)));
        for (uint32_t c = 0; c < 128; ++c) {
            const float* px = small.data() + (uint64_t(r) * 128 + c) * 3;
            samples.push_back({equirect_direction(c, r, 128, 64), {px[0], px[1], px[2]}, s});
        }
    }
    return samples;
}

std::array<float, 3> cube_texel_direction(uint32_t face, uint32_t column, uint32_t row) {
    // Maps texel centres to the face's -1 to 1 range; the 8 is half of the 16 texels, so column 0
    // gives -0.9375 and column 15 gives 0.9375. Another face size needs this changed together with
    // compute_irradiance_cube.
    const float s = (column + 0.5f) / 8.0f - 1.0f, t = (row + 0.5f) / 8.0f - 1.0f;
    std::array<float, 3> d{};
    switch (face) {
        case 0: d = {1.0f, -t, -s}; break;
        case 1: d = {-1.0f, -t, s}; break;
        case 2: d = {s, 1.0f, t}; break;
        case 3: d = {s, -1.0f, -t}; break;
        case 4: d = {s, -t, 1.0f}; break;
        default: d = {-s, -t, -1.0f}; break;
    }
    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (float& v : d) v /= len;
    return d;
}

// Dividing by the summed weights makes this a mean, with no factor of pi: a picture of even
// radiance 0.2 gives 0.2 in each texel. Samples at or behind the texel's horizon are skipped, and
// a texel that no sample reaches stays black.
std::vector<float> compute_irradiance_cube(std::span<const Irradiance_Sample> samples) {
    std::vector<float> out(4608, 0.0f);
    for (uint32_t face = 0; face < 6; ++face)
        for (uint32_t row = 0; row < 16; ++row)
            for (uint32_t column = 0; column < 16; ++column) {
                const auto n = cube_texel_direction(face, column, row);
                double sum[3] = {}, g_sum = 0.0;
                for (const Irradiance_Sample& sample : samples) {
                    const double c = double(n[0]) * sample.direction[0] + double(n[1]) * sample.direction[1] +
                                     double(n[2]) * sample.direction[2];
                    if (!(c > 0.0)) continue;
                    const double g = c * sample.weight;
                    for (int k = 0; k < 3; ++k) sum[k] += g * sample.rgb[size_t(k)];
                    g_sum += g;
                }
                float* texel = out.data() + ((size_t(face) * 16 + row) * 16 + column) * 3;
                if (g_sum > 0.0)
                    for (int k = 0; k < 3; ++k) texel[k] = float(sum[k] / g_sum);
            }
    return out;
}

// Each table cell takes the mean luminance of the pixels it covers times the sine of its row.
// `conditional` holds the running sum along each row divided by the row's total; `marginal` does
// the same over the row totals, so totals of 1 and 3 alone would give 0.25 and 1.
void build_cdf(std::span<const float> rgba, uint32_t w, uint32_t h, std::vector<float>& marginal,
               std::vector<float>& conditional) {
    marginal.assign(512, 0.0f);
    conditional.assign(size_t(512) * 1024, 0.0f);
    std::vector<double> row_totals(512, 0.0);
    double grand = 0.0;
    std::vector<double> cells(1024);
    for (uint64_t s = 0; s < 512; ++s) {
        // At least one picture row is read for each table row, so small pictures repeat rows: with
        // h = 256, table rows 2 and 3 both read picture row 1. The columns work the same way.
        uint64_t y0 = s * h / 512, y1 = std::max(y0 + 1, (s + 1) * h / 512);
        y0 = std::min<uint64_t>(y0, h);
        y1 = std::min<uint64_t>(y1, h);
        const double sin_row = std::sin((s + 0.5) / 512.0 * pi);
        double running = 0.0;
        for (uint64_t x = 0; x < 1024; ++x) {
            uint64_t x0 = w * x / 1024, x1 = std::max(x0 + 1, w * (x + 1) / 1024);
            x0 = std::min<uint64_t>(x0, w);
            x1 = std::min<uint64_t>(x1, w);
            double sum = 0.0;
            for (uint64_t yy = y0; yy < y1; ++yy)
                for (uint64_t xx = x0; xx < x1; ++xx) {
                    const float* px = rgba.data() + (yy * w + xx) * 4;
                    sum += luminance(px[0], px[1], px[2]);
                }
            const uint64_t count = (y1 - y0) * (x1 - x0);
            running += count > 0 ? sum / double(count) * sin_row : 0.0;
            cells[x] = running;
        }
        float* row = conditional.data() + s * 1024;
        // A black row keeps its zeros, and as it adds nothing to the running total, its step in
        // `marginal` has no width.
        if (running > 0.0) {
            for (uint64_t x = 0; x < 1024; ++x) row[x] = float(cells[x] / running);
            row[1023] = 1.0f;
        }
        row_totals[s] = running;
        grand += running;
    }
    // Without light there is nothing to divide by. Empty tables are the sign of that for whoever
    // reads them.
    if (!(grand > 0.0)) {
        marginal.clear();
        conditional.clear();
        return;
    }
    double running = 0.0;
    for (size_t s = 0; s < 512; ++s) {
        running += row_totals[s];
        marginal[s] = float(running / grand);
    }
    marginal[511] = 1.0f;
}

// 65000 is below the largest finite half, 65504, so no channel turns into infinity. NaN is tested
// first because a clamp would let it through.
std::vector<uint16_t> to_f16_rgba(std::span<const float> rgba) {
    std::vector<uint16_t> out(rgba.size());
    for (size_t i = 0; i < rgba.size(); ++i) {
        float v = rgba[i];
        v = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 65000.0f);
        out[i] = float_to_half(v);
    }
    return out;
}

// Fills the CPU half only: `valid` stays false and the cubes and source_mips keep their defaults.
// The sun is measured before the reduction, which could blur a small disc.
Environment env_from_pixels(std::vector<float> pixels, int64_t w, int64_t h, const std::string& name) {
    Environment env;
    env.name = name;
    const uint32_t uw = uint32_t(w), uh = uint32_t(h);
    // Exposure: a bright environment is brought down to a geometric mean of
    // 0.2; a dark one is left as it is.
    const float scale = exposure_scale(pixels);
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        for (size_t c = 0; c < 3; ++c) {
            // The clamp follows the scaling so that bright values keep their proportion: 200000 at
            // a scale of 0.25 becomes 50000, where clamping first would leave 16250.
            float v = pixels[i + c] * scale;
            pixels[i + c] = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 65000.0f);
        }
        pixels[i + 3] = 1.0f;
    }
    const Sun_Facts sun = sun_metrics(pixels, uw, uh);
    env.has_sun = sun.has_sun;
    env.sun_direction = sun.direction;
    env.sun_tint = sun.tint;
    env.sun_peak = sun.peak;
    env.sun_dominance = sun.dominance;
    const auto [ww, wh] = working_size(uw, uh);
    // After this branch only env.pixels may be read, since a picture that already fits is moved
    // out of `pixels`.
    if (ww != uw || wh != uh)
        env.pixels = downsample_equirect_rgba(pixels, uw, uh, ww, wh);
    else
        env.pixels = std::move(pixels);
    env.width = ww;
    env.height = wh;
    env.irradiance = compute_irradiance_cube(irradiance_samples(env.pixels, ww, wh));
    build_cdf(env.pixels, ww, wh, env.marginal, env.conditional);
    return env;
}

// `path` is UTF-8. The size is tested before anything is read, and a missing, empty, oversized or
// unreadable file ends in the same refusal text.
Result<std::vector<uint8_t>> read_environment_file(const std::string& path) {
    std::error_code ec;
    const auto fs_path = std::filesystem::u8path(path);
    const auto size = std::filesystem::file_size(fs_path, ec);
    if (!ec && size > 0 && size <= env_file_limit) {
        Result<std::vector<uint8_t>> bytes = read_file(fs_path, env_file_limit);
        if (bytes && !bytes->empty()) return bytes;
    }
    std::string text = fmt::format("environment {} refused: not a decodable image", path);
    log_stream(log_warn, text);
    return Result<std::vector<uint8_t>>::failure(std::move(text));
}

Result<Environment> load(const std::string& path) {
    const Result<std::vector<uint8_t>> bytes = read_environment_file(path);
    // The refusal was logged where it was made, so it is passed on without a second log line.
    if (!bytes) return Result<Environment>::failure(std::string(bytes.error()));
    return load_bytes(*bytes, path);
}

// The checks run from cheap to costly. The first decoder to recognise the bytes is the only one
// used; if it fails later, the others are not tried.
Result<Environment> load_bytes(std::span<const uint8_t> bytes, const std::string& path) {
    const std::string not_decodable = fmt::format("environment {} refused: not a decodable image", path);
    if (bytes.empty()) return refuse(not_decodable);
    const ByteView view(bytes.data(), bytes.size());
    const ImageDecoder* decoder = nullptr;
    for (const auto& d : env_decoders())
        if (d->sniff(view)) {
            decoder = d.get();
            break;
        }
    if (!decoder) return refuse(not_decodable);
    // The size from the header alone; a picture beyond the ceiling is
    // refused before a pixel is decoded.
    const Result<ImageInfo> info = decoder->probe(view);
    if (!info) return refuse(not_decodable);
    const uint64_t w = info->width, h = info->height;
    if (w < 1 || h < 1) return refuse(fmt::format("environment {} refused: degenerate dimensions {}x{}", path, w, h));
    // Both limits are needed: 16384 x 16384 passes the side test but has four times the pixels
    // allowed. At the ceiling the decoded floats take 67108864 * 16 bytes, which is 1 GiB. The
    // product is formed in 64 bits and cannot overflow for sides that passed.
    if (w > env_max_side || h > env_max_side || w * h > picture_pixel_limit)
        return refuse(fmt::format("environment {} refused: {}x{} is beyond the {}-a-side, {}-pixel decode ceiling",
                                  path, w, h, env_max_side, picture_pixel_limit));
    Result<Image> image = decoder->decode(view);
    // The later steps index by the header's size, so a decode that disagrees with it has to stop
    // here.
    if (!image || image->width != w || image->height != h || image->pixels.size() != w * h * 4)
        return refuse(fmt::format("environment {} refused: the decode failed", path));
    std::vector<float> pixels = std::move(image->pixels);
    return env_from_pixels(std::move(pixels), int64_t(w), int64_t(h), path);
}

}  // namespace tarnwick::render
