/*
 * Turns encoded image bytes into small 8-bit RGBA pictures by two routes. Environment images are
 * decoded to a requested size and tonemapped with the default render settings, then either cropped
 * to a 160 by 90 backdrop or kept whole as a floor swatch. Gobo images become a mask of one float
 * per pixel, and that one mask feeds both the seam measure and the grey preview. Decode errors
 * come back as text in the Result, and no state is kept between calls.
 */
#include "tarnwick/export/library_pictures.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/image/material_maps.h"
#include "tarnwick/wire/settings.h"

namespace tarnwick {
namespace {

using Swatch = Result<SwatchPixels>;

// Expects packed RGBA, where every fourth byte from index 3 is alpha. Colour bytes keep their
// values, and an empty vector passes through unchanged.
void make_opaque(std::vector<uint8_t>& pixels) {
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
}

}  // namespace

// The values come from a default-constructed wire::RenderSettings, so changing those defaults also
// changes how the swatches here are tonemapped.
ExposureState default_exposure_state() {
    const wire::RenderSettings defaults;
    ExposureState s;
    s.ev = defaults.exposure_ev;
    s.tonemap_op = int32_t(defaults.tonemap_op);
    s.gamma = defaults.gamma;
    s.channel_view = int32_t(defaults.channel_view);
    return s;
}

// Width and height are only a request to the decoder. The swatch carries the size of the image
// that came back, so callers must read it from the result and not assume their own numbers.
Swatch make_env_swatch(const ImageDecoderRegistry& registry, ByteView bytes, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) return Swatch::failure("make_env_swatch: target size must be non-zero");
    DecodeOutcome decoded = registry.decode_scaled(bytes, width, height, nullptr, nullptr, DecodePurpose::background);
    if (!decoded.ok()) return Swatch::failure(std::string(decoded.error()));
    const Image& image = decoded.value();
    // Widening the first factor to size_t keeps the product out of 32-bit arithmetic, where large
    // dimensions could wrap and match by accident.
    if (image.width == 0 || image.height == 0 || image.pixels.size() != size_t(image.width) * image.height * 4)
        return Swatch::failure("make_env_swatch: decoder returned no image");
    SwatchPixels out{image.width, image.height, render_full_view(image, default_exposure_state())};
    if (out.pixels.size() != size_t(out.width) * out.height * 4)
        return Swatch::failure("make_env_swatch: tonemap produced no pixels");
    return out;
}

// Cuts the centred part of the source that has the shape w:h and averages it down or repeats it up
// to w by h. The result has w * h * 4 bytes in every case; with a zero size or a short source they
// all stay 0.
std::vector<uint8_t> crop_to_frame(const std::vector<uint8_t>& source, uint32_t sw, uint32_t sh, uint32_t w,
                                   uint32_t h) {
    std::vector<uint8_t> out(size_t(w) * h * 4, 0);
    if (w == 0 || h == 0 || sw == 0 || sh == 0 || source.size() < size_t(sw) * sh * 4) return out;
    // d is the row count that goes with the full source width, e the column count that goes with
    // the full height; the clamp below cuts whichever overshoots. For 512 by 512 into 160 by 90, d
    // is 90 * 512 / 160 = 288 and e is 910, cut to 512, so all columns and rows 112 to 399 are
    // used.
    uint64_t d = uint64_t(h) * sw / w, e = uint64_t(w) * sh / h;
    // The integer division gives 0 for very thin shapes, and a crop needs at least one row and one
    // column to average.
    if (d < 2) d = 1;
    if (e < 2) e = 1;
    d = std::min<uint64_t>(d, sh), e = std::min<uint64_t>(e, sw);
    const uint64_t top = (sh - d) / 2, left = (sw - e) / 2;
    for (uint32_t i = 0; i < h; ++i) {
        // If the crop has fewer rows than the output, r0 and r_end can be equal. Taking at least
        // r0 + 1 keeps the box non-empty, so count below is never 0; r0 itself stays under top + d
        // and therefore inside the source.
        const uint64_t r0 = top + d * i / h, r_end = top + d * (i + 1) / h, r1 = std::max(r0 + 1, r_end);
        for (uint32_t j = 0; j < w; ++j) {
            const uint64_t c0 = left + e * j / w, c_end = left + e * (j + 1) / w, c1 = std::max(c0 + 1, c_end);
            uint64_t sum[4] = {0, 0, 0, 0};
            for (uint64_t r = r0; r < r1; ++r)
                for (uint64_t c = c0; c < c1; ++c)
                    for (int k = 0; k < 4; ++k) sum[k] += source[size_t((r * sw + c) * 4 + uint64_t(k))];
            const uint64_t count = (r1 - r0) * (c1 - c0);
            for (int k = 0; k < 4; ++k) out[(size_t(i) * w + j) * 4 + size_t(k)] = uint8_t(sum[k] / count);
        }
    }
    return out;
}

Swatch make_backdrop_swatch(const ImageDecoderRegistry& registry, ByteView bytes) {
    Swatch fitted = make_env_swatch(registry, bytes, 512, 512);
    if (!fitted.ok()) return fitted;
    SwatchPixels out{160, 90, crop_to_frame(fitted->pixels, fitted->width, fitted->height, 160, 90)};
    make_opaque(out.pixels);
    if (out.pixels.size() != size_t(160) * 90 * 4) return Swatch::failure("make_backdrop_swatch: the crop produced no pixels");
    return out;
}

// Unlike the backdrop, this keeps the shape the decoder returned. A failure is passed on as it is.
Swatch make_floor_swatch(const ImageDecoderRegistry& registry, ByteView bytes) {
    Swatch fitted = make_env_swatch(registry, bytes, 256, 256);
    if (fitted.ok()) make_opaque(fitted.value().pixels);
    return fitted;
}

// Gives one value from 0 to 1 per pixel, row by row, ignoring alpha. A pixel buffer that is too
// short still gives a mask of full size, filled with 0.
std::vector<float> gobo_mask(const Image& image) {
    const size_t n = size_t(image.width) * image.height;
    std::vector<float> mask(n, 0.0f);
    if (image.pixels.size() < n * 4) return mask;
    for (size_t i = 0; i < n; ++i) {
        float c[3];
        for (int k = 0; k < 3; ++k) {
            const float v = image.pixels[4 * i + size_t(k)];
            c[k] = encode_transfer(v, image.transfer);
        }
        // The weights add up to 1, so a grey pixel whose encoded channels are all 0.5 gives 0.5.
        const float l = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
        // NaN would pass through std::clamp unchanged and reach the seam differences and the
        // preview rounding. Here NaN and negative infinity become 0 and positive infinity becomes
        // 1.
        mask[i] = std::isfinite(l) ? std::clamp(l, 0.0f, 1.0f) : (l > 0 ? 1.0f : 0.0f);
    }
    return mask;
}

// pw and ph are outputs and are set even when the returned vector is empty. Masks up to 256 on the
// longer side keep their size; 1024 by 512 becomes 256 by 128, and 4096 by 8 becomes 256 by 1
// because a side that divides to 0 is raised to 1.
std::vector<uint8_t> gobo_preview(const std::vector<float>& mask, uint32_t w, uint32_t h, uint32_t& pw, uint32_t& ph) {
    pw = w, ph = h;
    const uint32_t longer = std::max(w, h);
    if (longer > 256) {
        pw = uint32_t(uint64_t(w) * 256 / longer), ph = uint32_t(uint64_t(h) * 256 / longer);
        if (pw < 2) pw = 1;
        if (ph < 2) ph = 1;
    }
    std::vector<uint8_t> out;
    if (pw == 0 || ph == 0 || mask.size() < size_t(w) * h) return out;
    out.assign(size_t(pw) * ph * 4, 0);
    for (uint32_t j = 0; j < ph; ++j) {
        // Each box starts at the row where the one before it ended, so no mask row is skipped or
        // counted twice. With 1000 rows going into 256, the first box covers rows 0 to 2 and the
        // second rows 3 to 6.
        const uint64_t r0 = uint64_t(j) * h / ph, r1 = std::max(r0 + 1, uint64_t(j + 1) * h / ph);
        for (uint32_t i = 0; i < pw; ++i) {
            const uint64_t c0 = uint64_t(i) * w / pw, c1 = std::max(c0 + 1, uint64_t(i + 1) * w / pw);
            double sum = 0;
            for (uint64_t r = r0; r < r1; ++r)
                for (uint64_t c = c0; c < c1; ++c) sum += mask[size_t(r * w + c)];
            const double average = std::clamp(sum / double((r1 - r0) * (c1 - c0)), 0.0, 1.0);
            const uint8_t t = uint8_t(std::lround(average * 255));
            uint8_t* p = &out[(size_t(j) * pw + i) * 4];
            p[0] = p[1] = p[2] = t;
            p[3] = 255;
        }
    }
    return out;
}

// Compares the largest step across the wrapped edges with the largest step between the two
// outermost rows or columns on each side. A wrap step of 0.5 against an inner step of 0.05 gives
// 10, a visible seam when tiled; values near 1 mean the wrap is no rougher than the border itself.
float seam_ratio(const std::vector<float>& m, uint32_t w, uint32_t h) {
    if (w <= 2 || h <= 2 || m.size() < size_t(w) * h) return 0;
    auto at = [&](uint32_t x, uint32_t y) { return m[size_t(y) * w + x]; };
    float wrap = 0, inner = 0;
    for (uint32_t y = 0; y < h; ++y) {
        wrap = std::max(wrap, std::fabs(at(w - 1, y) - at(0, y)));
        inner = std::max({inner, std::fabs(at(0, y) - at(1, y)), std::fabs(at(w - 2, y) - at(w - 1, y))});
    }
    for (uint32_t x = 0; x < w; ++x) {
        wrap = std::max(wrap, std::fabs(at(x, h - 1) - at(x, 0)));
        inner = std::max({inner, std::fabs(at(x, 0) - at(x, 1)), std::fabs(at(x, h - 2) - at(x, h - 1))});
    }
    // Dividing by a nearly zero inner step would give a huge or undefined ratio, so fixed values
    // are returned: 1 when the wrap is flat too, otherwise 0. Masks too small to measure also give
    // 0.
    if (inner >= 1e-6f) return wrap / inner;
    return wrap < 1e-6f ? 1.0f : 0.0f;
}

Result<GoboPicture> read_gobo_picture(const ImageDecoderRegistry& registry, ByteView bytes) {
    using R = Result<GoboPicture>;
    // This limit of 64 MiB applies to the encoded bytes and is tested before any decoding work;
    // the limit of 4096 per side needs the decoded dimensions.
    if (bytes.size() > 67'108'864) return R::failure("too large to read as a gobo");
    DecodeOutcome decoded = registry.decode(bytes);
    if (!decoded.ok()) return R::failure(std::string(decoded.error()));
    const Image& image = decoded.value();
    if (image.width == 0 || image.height == 0 || image.pixels.size() != size_t(image.width) * image.height * 4)
        return R::failure("the decoder returned no image");
    if (image.width > 4096 || image.height > 4096) return R::failure("too large to read as a gobo");
    const std::vector<float> mask = gobo_mask(image);
    GoboPicture out;
    out.width = image.width, out.height = image.height;
    out.seam_ratio = seam_ratio(mask, image.width, image.height);
    out.preview = gobo_preview(mask, image.width, image.height, out.preview_width, out.preview_height);
    if (out.preview_width == 0 || out.preview_height == 0 ||
        out.preview.size() != size_t(out.preview_width) * out.preview_height * 4)
        return R::failure("its preview could not be made");
    return out;
}

}  // namespace tarnwick
