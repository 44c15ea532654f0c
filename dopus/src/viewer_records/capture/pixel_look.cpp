/*
 * Reduces RGBA frames to a limited palette and enlarges them without blending.
 * finish_pixel_look_frame() takes a frame at its small size, has apply_pixel_look() recolour it in
 * place, then resizes it. The palette is one of two fixed tables or is extracted from the pixels
 * and kept in a PixelLookCache, so frames that share a cache and a key also share their colours.
 */
#include "tarnwick/viewer_records/capture/pixel_look.h"

#include <algorithm>
#include <cmath>

#include "tarnwick/base/png_writer.h"

namespace tarnwick::dopus {

namespace {

// Integer weights that add up to 1000, so white gives 255000 and no fraction is lost in
// comparisons.
uint32_t luma(const PaletteColour& c) { return 299u * c[0] + 587u * c[1] + 114u * c[2]; }

// Splits 0xRRGGBB values, so 0x1D2B53 becomes 29, 43, 83, and orders them dark to light. Colours
// of equal luma keep their listed order.
std::vector<PaletteColour> by_luma(std::initializer_list<uint32_t> rgb) {
    std::vector<PaletteColour> out;
    for (uint32_t v : rgb) out.push_back({uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    std::stable_sort(out.begin(), out.end(),
                     [](const PaletteColour& a, const PaletteColour& b) { return luma(a) < luma(b); });
    return out;
}

}  // namespace

// The returned references stay valid for the whole process. A choice other than 1 or 2 yields the
// empty palette.
const std::vector<PaletteColour>& fixed_pixel_palette(int32_t choice) {
    static const std::vector<PaletteColour> none;
    static const std::vector<PaletteColour> pico8 =
        by_luma({0x000000, 0x1D2B53, 0x7E2553, 0x008751, 0xAB5236, 0x5F574F, 0xC2C3C7, 0xFFF1E8, 0xFF004D, 0xFFA300,
                 0xFFEC27, 0x00E436, 0x29ADFF, 0x83769C, 0xFF77A8, 0xFFCCAA});
    static const std::vector<PaletteColour> endesga32 =
        by_luma({0xBE4A2F, 0xD77643, 0xEAD4AA, 0xE4A672, 0xB86F50, 0x733E39, 0x3E2731, 0xA22633,
                 0xE43B44, 0xF77622, 0xFEAE34, 0xFEE761, 0x63C74D, 0x3E8948, 0x265C42, 0x193C3E,
                 0x124E89, 0x0099DB, 0x2CE8F5, 0xFFFFFF, 0xC0CBDC, 0x8B9BB4, 0x5A6988, 0x3A4466,
                 0x262B44, 0x181425, 0xFF0044, 0x68386C, 0xB55088, 0xF6757A, 0xE8B796, 0xC28569});
    return choice == 1 ? pico8 : choice == 2 ? endesga32 : none;
}

uint32_t pixel_look_colour_count(const LookSettings::Pixel& look) {
    // Checked first because lround has no defined result for NaN or infinity. Finite values are
    // rounded, then limited: 7.6 gives 8, 1 gives 2 and 300 gives 256.
    if (!std::isfinite(look.colours)) return 16;
    return uint32_t(std::clamp(std::lround(look.colours), 2l, 256l));
}

const std::vector<PaletteColour>& pixel_look_palette(PixelLookCache& cache, const LookSettings::Pixel& look,
                                                     const PixelLookKey& key, std::span<const uint8_t> pixels,
                                                     uint32_t width, uint32_t height) {
    if (look.palette == 1 || look.palette == 2) return fixed_pixel_palette(look.palette);
    PixelLookKey wanted = key;
    wanted.count = pixel_look_colour_count(look);
    // The pixels are not compared, so a changed image under an equal key keeps the old palette.
    // The reference returned from the cache changes with the next extraction.
    if (cache.made && cache.key == wanted) return cache.palette;
    cache.palette = extract_palette(pixels, width, height, wanted.count);
    // An empty result is not marked as made, so the next call extracts again.
    cache.made = !cache.palette.empty();
    cache.key = std::move(wanted);
    return cache.palette;
}

void keep_pixel_edges(wire::RenderSettings& settings) { settings.flags &= ~(0x2u | 0x40000000u | 0x80000000u); }

bool apply_pixel_look(PixelLookCache& cache, const LookSettings::Pixel& look, const PixelLookKey& key,
                      std::span<uint8_t> pixels, uint32_t width, uint32_t height) {
    // Dividing the size avoids overflow in a multiplication by four; surplus bytes are allowed.
    if (pixels.size() / 4 < uint64_t(width) * height) return false;
    const std::vector<PaletteColour>& palette = pixel_look_palette(cache, look, key, pixels, width, height);
    apply_palette(pixels, width, height, palette, PaletteOptions{uint8_t(look.dither ? 1 : 0), uint8_t(look.outline ? 1 : 0)});
    return true;
}

// The look is applied at frame.width x frame.height and only then enlarged, so dithering and
// outlines grow with the pixels: from 320 x 180 to 1280 x 720 each becomes a 4 x 4 block. If an
// early check fails, the pixels are unchanged.
bool finish_pixel_look_frame(PixelLookFrame& frame, std::vector<uint8_t>& pixels, uint32_t width, uint32_t height) {
    if (!frame.on || pixels.size() != uint64_t(frame.width) * frame.height * 4) return false;
    if (!apply_pixel_look(frame.cache, frame.look, frame.key, pixels, frame.width, frame.height)) return false;
    pixels = resize_nearest_rgba8(pixels, frame.width, frame.height, width, height);
    return pixels.size() == uint64_t(width) * height * 4;
}

}  // namespace tarnwick::dopus
