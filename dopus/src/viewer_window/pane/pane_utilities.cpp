/*
 * Fills pixel buffers from a pane region, either by a screen blit or by copying rows of the last
 * frame, and works out grid columns and pale colours. Both copies put down grey first and the
 * picture over it. Regions are never scaled.
 */
#include "viewer_window/pane/pane_utilities.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "viewer_window/state/viewer_state.h"

namespace tarnwick::dopus {

bool copy_region_from_screen(OffscreenDC& surface, HDC source, const RECT& region, int32_t width, int32_t height) {
    if (!source || !surface.dc || !surface.bits) return false;
    const int32_t w = region.right - region.left, h = region.bottom - region.top;
    // The fill must precede the blit, which would otherwise be overwritten. Negative sides count
    // as 0, as they would become huge when cast to size_t.
    if (region.left < 0 || region.top < 0 || region.right > width || region.bottom > height)
        std::memset(surface.bits, kOutsidePaneByte,
                    size_t(std::max(surface.width, 0)) * size_t(std::max(surface.height, 0)) * 4);
    return BitBlt(surface.dc, 0, 0, w, h, source, region.left, region.top, SRCCOPY) != 0;
}

void copy_frame_region(std::span<uint8_t> out, std::span<const uint8_t> frame, bool frame_valid, int32_t width,
                       int32_t height, const RECT& region) {
    // 64-bit sides keep extreme RECT coordinates from overflowing.
    const int64_t w = int64_t(region.right) - region.left, h = int64_t(region.bottom) - region.top;
    // Filling first means that each early return below leaves a wholly grey result.
    std::fill(out.begin(), out.end(), kOutsidePaneByte);
    if (w <= 0 || h <= 0 || uint64_t(w) * uint64_t(h) * 4 > out.size()) return;
    if (!frame_valid || width <= 0 || height <= 0 || frame.size() != size_t(width) * size_t(height) * 4) return;
    for (int64_t row = 0; row < h; ++row) {
        const int64_t y = region.top + row;
        if (y < 0 || y >= height) continue;  // stays grey throughout
        uint8_t* to = out.data() + size_t(row * w * 4);
        const uint8_t* from = frame.data() + size_t(y) * size_t(width) * 4;
        for (int64_t col = 0; col < w; ++col) {
            const int64_t x = region.left + col;
            uint8_t* p = to + col * 4;
            // With region.left = -2, columns 0 and 1 stay grey and column 2 takes the frame's x =
            // 0.
            if (x < 0 || x >= width) {
                p[3] = 255;
                continue;
            }
            std::memcpy(p, from + x * 4, 3);
            p[3] = 255;
        }
    }
}

void copy_region_from_frame(OffscreenDC& surface, std::span<const uint8_t> frame, bool frame_valid, int32_t width,
                            int32_t height, const RECT& region) {
    if (!surface.bits || surface.width <= 0 || surface.height <= 0) return;
    std::span<uint8_t> out(static_cast<uint8_t*>(surface.bits), size_t(surface.width) * size_t(surface.height) * 4);
    // Rows are packed at the region's width, so a surface of another width would show them
    // shifted.
    copy_frame_region(out, frame, frame_valid, width, height, region);
}

uint64_t grid_columns(uint64_t n, double w, double d) {
    if (w > 0 && d > 0) {
        // Aims at square cells: 12 items over 4 x 3 give sqrt(16) = 4 columns, hence 3 rows.
        const double r = std::round(std::sqrt(double(n) * w / d));
        // Also catches NaN and infinity. Four items over 100 x 1 would give 20 columns and are
        // held to 4; over 1 x 100 the 0 is raised to 1.
        if (!(r <= double(n))) return n;
        return std::max<uint64_t>(uint64_t(r), 1);
    }
    // An area with only one usable side becomes a single row or column; with neither, the grid is
    // about square, 10 items giving 4 columns.
    if (w > 0) return n;
    if (d > 0) return 1;
    return uint64_t(std::ceil(std::sqrt(double(n))));
}

float pastel_channel(float hue, float n) {
    // Hue 0 with n = 5 gives k = 5, t = 0 and 1.0; n = 3 and n = 1 both give t = 1 and 0.5, a pale
    // red.
    const float k = std::fmod(hue + n, 6.0f);
    const float t = std::clamp(std::min(k, 4.0f - k), 0.0f, 1.0f);
    return 1.0f - 0.5f * t;
}

}  // namespace tarnwick::dopus
