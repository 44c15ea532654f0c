/*
 * Works out the sizes of stills and recordings, splits large frames into tiles, and crops or
 * describes the result. A memory budget gives a tile side through tile_side_for_budget, and
 * plan_capture_tiles takes such a side as its upper bound. Tiles are rendered with an overlapping
 * apron, but the parts kept of them meet without overlap.
 */
#include "tarnwick/viewer_records/capture/capture_plan.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "tarnwick/panels/display/capture_math.h"

namespace tarnwick::dopus {
namespace {

struct Extent {
    uint32_t extent = 0;
    uint32_t count = 1;
};

// One axis: one tile when the size fits; else the fewest tiles whose core
// plus both aprons fits both the size and the side.
Extent tile_extent(uint32_t size, uint32_t side) {
    if (size <= side) return {size, 1};
    const uint64_t aprons = 2 * kCaptureApron;
    for (uint64_t n = 2; n <= size; ++n) {
        // Rounded up so that n cores cover the whole size: 5001 in two parts gives 2501.
        const uint64_t core = (uint64_t(size) + n - 1) / n;
        if (core + aprons <= size && core + aprons <= side) return {uint32_t(core + aprons), uint32_t(n)};
    }
    return {side, 1};
}

// Widens char by char, which is right for ASCII only; the callers here pass decimal digits.
std::u16string ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

}  // namespace

uint32_t capture_side_limit(bool allow_large) { return allow_large ? uint32_t(kLargeStillLimit) : uint32_t(kStillLimit); }

CaptureFit fit_pane_multiple(uint32_t pane_width, uint32_t pane_height, uint32_t scale, uint32_t limit) {
    if (pane_width == 0 || pane_height == 0 || limit == 0) return {};
    const uint32_t asked = std::clamp<uint32_t>(scale, 1, 4);
    const StillPlan plan = still_plan(pane_width, pane_height, int32_t(asked), limit);
    CaptureFit fit;
    fit.width = plan.width;
    fit.height = plan.height;
    fit.scale = uint32_t(plan.scale);
    // Compared with the scale after its clamp to 1..4: a request for 9 counts as 4 and is not
    // reported as clamped if the plan grants 4.
    fit.clamped = fit.scale != asked;
    return fit;
}

CaptureFit preset_frame_size(int32_t choice, uint32_t pane_width, uint32_t pane_height) {
    // A pane without area yields an empty fit even for the fixed sizes, which do not otherwise
    // depend on it.
    if (pane_width == 0 || pane_height == 0) return {};
    switch (choice) {
    case 1: return {512, 512, 1, false};
    case 2: return {1280, 720, 1, false};
    case 3: return {1920, 1080, 1, false};
    default: return fit_pane_multiple(pane_width, pane_height, 1, uint32_t(kStillLimit));
    }
}

CaptureFit record_frame_size(int32_t choice, uint32_t pane_width, uint32_t pane_height, int32_t format) {
    CaptureFit fit = preset_frame_size(choice, pane_width, pane_height);
    if (format == 3) {
        // Clearing the lowest bit rounds down to an even size: 1281 becomes 1280, and a side of 1
        // becomes 0.
        fit.width &= ~uint32_t(1);
        fit.height &= ~uint32_t(1);
    }
    return fit;
}

// Sets a reserve aside and spends the rest on a square tile at 379 bytes a pixel. For 4 GiB the
// share is 715827882 and the reserve 954437176, which leaves 8814063 pixels and a side of 2968,
// unless kCaptureTransportSide is lower.
uint32_t tile_side_for_budget(uint64_t budget) {
    if (budget == 0) return 1024;
    const uint64_t mib = uint64_t(1) << 20;
    const uint64_t share = std::clamp<uint64_t>(budget / 6, 128 * mib, 2048 * mib);
    const uint64_t reserve = std::max<uint64_t>(4 * (share / 3), 640 * mib);
    // Must come before the unsigned subtraction below, which would wrap round for a budget under
    // the reserve.
    if (budget <= reserve) return 1024;
    const uint64_t pixels = (budget - reserve) / 379;
    const uint64_t side = uint64_t(std::floor(std::sqrt(double(pixels))));
    return uint32_t(std::clamp<uint64_t>(side, 1024, kCaptureTransportSide));
}

TilePlan plan_capture_tiles(uint32_t width, uint32_t height, uint32_t max_side) {
    TilePlan plan;
    if (width == 0 || height == 0) return plan;
    const uint32_t side = std::clamp<uint32_t>(max_side, 1024, kCaptureTransportSide);
    const Extent x = tile_extent(width, side);
    const Extent y = tile_extent(height, side);
    plan.tile_width = x.extent;
    plan.tile_height = y.extent;
    const uint32_t core_w = std::min<uint32_t>(uint32_t((uint64_t(width) + x.count - 1) / x.count), x.extent);
    const uint32_t core_h = std::min<uint32_t>(uint32_t((uint64_t(height) + y.count - 1) / y.count), y.extent);
    const auto origin = [](uint32_t keep, uint32_t size, uint32_t extent) {
        const uint32_t wanted = keep <= kCaptureApron ? 0 : keep - kCaptureApron;
        // A tile starts one apron before its kept part, pulled back where it would run past the
        // frame, so all tiles keep one size. With an apron of, say, 50, a width of 5000 and an
        // extent of 2600, the part kept from 2500 wants 2450 but starts at 2400.
        return std::min(size - std::min(extent, size), wanted);
    };
    for (uint32_t r = 0; r < y.count; ++r) {
        for (uint32_t c = 0; c < x.count; ++c) {
            CaptureTile t;
            t.keep_x = uint32_t(std::min<uint64_t>(uint64_t(core_w) * c, width));
            t.keep_y = uint32_t(std::min<uint64_t>(uint64_t(core_h) * r, height));
            // The last column takes what is left: a width of 5001 in two tiles keeps 2501 and then
            // 2500.
            t.keep_width = std::min(width - t.keep_x, core_w);
            t.keep_height = std::min(height - t.keep_y, core_h);
            t.render_x = origin(t.keep_x, width, plan.tile_width);
            t.render_y = origin(t.keep_y, height, plan.tile_height);
            plan.tiles.push_back(t);
        }
    }
    return plan;
}

std::vector<uint8_t> crop_frame(std::span<const uint8_t> pixels, uint32_t width, uint32_t height, uint32_t x,
                                uint32_t y, uint32_t w, uint32_t h) {
    if (w == 0 || h == 0) return {};
    // Added in 64 bits, as a 32-bit sum could wrap and let a rectangle outside the frame through.
    if (uint64_t(x) + w > width || uint64_t(y) + h > height) return {};
    if (pixels.size() < uint64_t(width) * height * 4) return {};
    std::vector<uint8_t> out(size_t(w) * h * 4);
    for (uint32_t row = 0; row < h; ++row)
        std::memcpy(out.data() + size_t(row) * w * 4, pixels.data() + (size_t(y + row) * width + x) * 4, size_t(w) * 4);
    return out;
}

PixelRect region_in_frame(float fx, float fy, float fw, float fh, uint32_t width, uint32_t height) {
    const auto pixels = [](float f, uint32_t side) -> uint64_t {
        // Written as a negation so that NaN gives 0 as well.
        if (!(f > 0)) return 0;
        // The cap comes before the conversion, because turning an infinite or oversized double
        // into an integer is undefined.
        return uint64_t(std::min<double>(double(f) * side, double(side) * 4));
    };
    const uint64_t x = pixels(fx, width), y = pixels(fy, height);
    const uint64_t w = pixels(fw, width), h = pixels(fh, height);
    // With x and y known to lie inside the frame, the subtractions below cannot wrap. At a width
    // of 100, fx 0.75 and fw 0.5 give x 75 and a width cut from 50 to 25.
    if (w == 0 || h == 0 || x >= width || y >= height) return {};
    PixelRect r;
    r.x = uint32_t(x);
    r.y = uint32_t(y);
    r.width = uint32_t(std::min<uint64_t>(width - x, w));
    r.height = uint32_t(std::min<uint64_t>(height - y, h));
    return r;
}

std::u16string capture_size_note(const CaptureFit& fit) {
    std::u16string note = u" at " + ascii(std::to_string(fit.width)) + u" \u00d7 " + ascii(std::to_string(fit.height));
    if (fit.clamped) note += u" (" + ascii(std::to_string(fit.scale)) + u"\u00d7 is the largest that fits)";
    return note;
}

}  // namespace tarnwick::dopus
