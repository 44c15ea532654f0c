/*
 * Writes the status lines for models and pictures, makes text keys for content, and blends or
 * tints pixels in place. The status lines are put together from parts led by the same separator,
 * and a part with nothing to say is left out whole. The pixel functions take tightly packed
 * four-byte pixels with alpha last; those given a width and height leave the buffer untouched when
 * it is too small for them.
 */
#include "tarnwick/viewer_records/lists/pane_status.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <cwctype>

#include "tarnwick/base/utf16.h"
#include "tarnwick/viewer_records/lists/window_values.h"
#include "tarnwick/wire/settings.h"

namespace tarnwick::dopus {
namespace {

std::wstring format(const wchar_t* pattern, double a) {
    wchar_t text[64];
    std::swprintf(text, 64, pattern, a);
    return text;
}

std::wstring three(const wchar_t* lead, const float v[3]) {
    wchar_t text[160];
    std::swprintf(text, 160, L"%ls%.6g %.6g %.6g", lead, double(v[0]), double(v[1]), double(v[2]));
    return text;
}

// The separator belongs to the part, so an unknown (negative) size leaves no dangling bar, while
// an empty file still shows "0 bytes".
std::wstring size_part(int64_t bytes) {
    const std::wstring size = file_size_text(bytes);
    return size.empty() ? std::wstring() : L"  |  " + size;
}

}  // namespace

std::wstring file_size_text(int64_t bytes) {
    if (bytes < 0) return {};
    if (bytes < 1024) {
        wchar_t text[48];
        std::swprintf(text, 48, L"%llu bytes", (unsigned long long)(bytes));
        return text;
    }
    static const wchar_t* units[] = {L"KB", L"MB", L"GB"};
    double value = double(bytes) / 1024.0;
    int unit = 0;
    // Stops at GB whatever the size, so 2048 GB stays in GB. 1536 bytes become 1.5 and print as
    // "1.50 KB".
    while (unit < 2 && value >= 1024.0) {
        value /= 1024.0;
        ++unit;
    }
    wchar_t text[48];
    // The decimals are chosen before rounding, about three digits in all: 9.5 gives "9.50", 95
    // gives "95.0", 950 gives "950".
    const wchar_t* pattern = value < 10 ? L"%.2f %ls" : value < 100 ? L"%.1f %ls" : L"%.0f %ls";
    std::swprintf(text, 48, pattern, value, units[unit]);
    return text;
}

std::wstring status_mode_name(int32_t mode) {
    // This also stops negative modes before the cast to unsigned below.
    if (mode <= int32_t(wire::Display_Mode::Shaded)) return L"";
    const char* name = wire::shading_choice_name(uint32_t(mode));
    return name ? widen(name) : L"";
}

const wchar_t* transparency_kind_name(int32_t kind) {
    static const wchar_t* names[] = {L"No transparency", L"Hard edges",          L"Straight",
                                     L"Premultiplied",   L"Premultiplied twice", L"Unclear"};
    return kind >= 0 && kind < 6 ? names[kind] : L"";
}

std::wstring model_status_text(const ModelStatus& m) {
    std::wstring line = m.title + L"  |  3D model, " + std::to_wstring(m.triangles) + L" tris";
    if (m.width != 0 && m.height != 0)
        line += L"  |  " + std::to_wstring(m.width) + L" x " + std::to_wstring(m.height);
    // The first case that holds wins: a custom environment hides the choice and the file, and
    // choice 0 hides a file name that is still set.
    if (!m.custom_environment.empty())
        line += L"  |  " + m.custom_environment;
    else if (m.environment_choice == 0)
        line += L"  |  no environment";
    else if (!m.environment_file.empty())
        line += L"  |  env: " + m.environment_file;
    line += !m.floor_on ? L"  |  no floor" : m.grid_on ? L"  |  floor + grid" : L"  |  floor";
    const bool shaded = m.shading_mode == int32_t(wire::Display_Mode::Shaded);
    if (const std::wstring mode = status_mode_name(m.shading_mode); !shaded && !mode.empty())
        line += L"  |  " + mode;
    // One camera part is written: a free camera goes before a running turntable, and the preset
    // view with its angles is the fallback. The pivot belongs to that last case alone, where the
    // picking hint replaces it and a pivot at the origin is not mentioned.
    if (m.free_camera) {
        wchar_t text[96];
        std::swprintf(text, 96, L"  |  free cam %.1f\u00b0 / %.1f\u00b0", double(m.yaw_deg), double(m.pitch_deg));
        line += text + three(L"  |  eye ", m.eye);
    } else if (m.turntable) {
        line += format(L"  |  turntable %.0f\u00b0/s", double(m.turntable_rate)) + (m.turntable_reversed ? L" reversed" : L"");
    } else {
        wchar_t text[128];
        std::swprintf(text, 128, L"  |  %ls %.1f\u00b0 / %.1f\u00b0", view_preset_name(m.view_preset),
                      double(m.azimuth_deg), double(m.elevation_deg));
        line += text;
        if (m.picking_pivot)
            line += L"  |  click the model to set the orbit centre";
        else if (m.pivot[0] != 0 || m.pivot[1] != 0 || m.pivot[2] != 0)
            line += three(L"  |  pivot ", m.pivot);
    }
    line += L"  |  " + std::to_wstring(m.zoom_percent) + L"%" + size_part(m.file_size);
    return line;
}

std::wstring picture_status_text(const std::wstring& title, uint32_t width, uint32_t height, int32_t zoom_percent,
                                 int64_t file_size) {
    // The last dot counts, so "a.tar.gz" shows "GZ"; a title without a dot gets an empty extension
    // and keeps the size.
    const size_t dot = title.find_last_of(L'.');
    std::wstring extension = dot == std::wstring::npos ? std::wstring() : title.substr(dot + 1);
    for (wchar_t& c : extension) c = wchar_t(std::towupper(c));
    return title + L"  |  " + extension + L" " + std::to_wstring(width) + L"x" + std::to_wstring(height) + L"  |  " +
           std::to_wstring(zoom_percent) + L"%" + size_part(file_size);
}

std::wstring mesh_content_key(uint64_t digest) {
    wchar_t text[40];
    std::swprintf(text, 40, L"mesh:%016llx", (unsigned long long)digest);
    return text;
}

// Hashes at most the first kContentKeyBytes bytes, so files of equal size that agree that far
// share a key. With no bytes there is no key, rather than one made from the size alone.
std::wstring file_content_key(uint64_t file_size, std::span<const uint8_t> first_bytes) {
    if (first_bytes.empty()) return {};
    uint64_t h = 0x14650fb0739d0383ull;
    for (const uint8_t b : first_bytes.first(std::min(first_bytes.size(), kContentKeyBytes))) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    // Zero is moved to 1, so the hash part of a key is never all zeros.
    if (h == 0) h = 1;
    wchar_t text[64];
    std::swprintf(text, 64, L"capture:%llx:%016llx", (unsigned long long)file_size, (unsigned long long)h);
    return text;
}

namespace {

// One pixel laid over a background level: each colour min(255, c' + level x
// (255 - a) / 255), c' the colour times alpha unless premultiplied.
void lay_pixel_over(uint8_t* p, uint32_t level, bool premultiplied) {
    const uint32_t a = p[3];
    for (int c = 0; c < 3; ++c) {
        // Both divisions round down: colour 200 with alpha 128, not premultiplied, over level 204
        // gives 100 + 101 = 201. The cap at 255 is for premultiplied colours larger than their
        // alpha allows.
        const uint32_t under = level * (255 - a) / 255;
        const uint32_t over = premultiplied ? p[c] : p[c] * a / 255;
        p[c] = uint8_t(std::min<uint32_t>(255, over + under));
    }
    // Now opaque, so laying the pixel over a background again changes nothing.
    p[3] = 255;
}

}  // namespace

void flatten_over_background(std::span<uint8_t> rgba, uint32_t width, uint32_t height, int32_t background,
                             bool premultiplied) {
    // Counted in whole pixels and multiplied in 64 bits, so a large width times height cannot wrap
    // and pass.
    if (rgba.size() / 4 < uint64_t(width) * height) return;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            uint8_t* p = rgba.data() + (uint64_t(y) * width + x) * 4;
            if (p[3] == 255) continue;
            // Background 0 is a checkerboard of 8 x 8 squares, starting with 204 at the top left
            // and turning to 153 at x = 8; numbers other than 0, 1 and 2 give mid grey.
            const uint32_t b = background == 0   ? (((x / 8) ^ (y / 8)) & 1 ? 153u : 204u)
                               : background == 1 ? 0u
                               : background == 2 ? 255u
                                                 : 128u;
            lay_pixel_over(p, b, premultiplied);
        }
}

void lay_over_level(std::span<uint8_t> pixels, uint32_t level, bool premultiplied) {
    // Up to three bytes left over after the last whole pixel are not touched.
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) lay_pixel_over(pixels.data() + i, level, premultiplied);
}

void tint_masked_pixels(std::span<uint8_t> pixels, uint32_t width, uint32_t height, std::span<const uint8_t> mask,
                        uint32_t mask_width, uint32_t mask_height, float zoom, float x, float y) {
    if (pixels.size() / 4 < uint64_t(width) * height || mask.size() < uint64_t(mask_width) * mask_height) return;
    // The negated test also turns a NaN zoom into 0.05, so the divisions below never see zero.
    if (!(zoom >= 0.05f)) zoom = 0.05f;
    for (uint32_t row = 0; row < height; ++row) {
        // Samples at the pixel's centre, with x and y the mask position at the top left corner. At
        // zoom 2 and y = 10, row 3 gives 3.5 / 2 + 10 = 11.75, mask row 11.
        const float py = (float(row) + 0.5f) / zoom + y;
        // Tested before the cast to an integer, and negated so that a NaN offset skips the row
        // instead of indexing the mask.
        if (!(py >= 0) || !(py < float(mask_height))) continue;
        const uint64_t mask_row = uint64_t(py) * mask_width;
        for (uint32_t column = 0; column < width; ++column) {
            const float px = (float(column) + 0.5f) / zoom + x;
            if (!(px >= 0) || !(px < float(mask_width)) || !mask[mask_row + uint64_t(px)]) continue;
            uint8_t* p = pixels.data() + (uint64_t(row) * width + column) * 4;
            // Mixes 40% of the pixel with 60% magenta. The largest result is 255 x 0.4 + 153 =
            // 255, so no clamp is needed; alpha stays as it was.
            p[0] = uint8_t(std::lround(p[0] * 0.4f + 153));
            p[1] = uint8_t(std::lround(p[1] * 0.4f));
            p[2] = uint8_t(std::lround(p[2] * 0.4f + 153));
        }
    }
}

}  // namespace tarnwick::dopus
