#include "tarnwick/viewer_records/capture/capture_records.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace tarnwick::dopus {
namespace {

constexpr uint32_t ground_flag = 1u << 5;

}  // namespace

bool capture_wants_still(CaptureDest dest) {
    return dest == CaptureDest::Still || dest == CaptureDest::RecordFrame || dest == CaptureDest::RunFrame ||
           dest == CaptureDest::LookPicture;
}

std::string capture_log_line(const CaptureRequest& request, double milliseconds) {
    return fmt::format("capture: {}x{} in {} tile(s) of {}x{} at {} sample(s), background {}, ground {}, took {:.0f} ms",
                       request.fit.width, request.fit.height, request.plan.tiles.size(), request.plan.tile_width,
                       request.plan.tile_height, request.samples,
                       request.settings.background_a == 0.0f ? "transparent" : "scene",
                       (request.settings.flags & ground_flag) != 0 ? "on" : "off", milliseconds);
}

std::string capture_tile_log_line(const CaptureRequest& request, size_t index) {
    if (index >= request.plan.tiles.size()) return {};
    const CaptureTile& t = request.plan.tiles[index];
    return fmt::format("capture: tile {}/{} at {},{} ({}x{} rendered, {}x{} kept)", index + 1,
                       request.plan.tiles.size(), t.render_x, t.render_y, request.plan.tile_width,
                       request.plan.tile_height, t.keep_width, t.keep_height);
}

std::string capture_allocation_log_line(const CaptureRequest& request) {
    // 64-bit: a 65535 x 65535 frame's four bytes a pixel do not fit in 32.
    const uint64_t bytes = uint64_t(request.fit.width) * request.fit.height * 4;
    const uint64_t mib = 1024 * 1024;
    return fmt::format("capture: {}x{} needs {} MB of destination and it could not be allocated", request.fit.width,
                       request.fit.height, (bytes + mib - 1) / mib);
}

CaptureProduct::CaptureProduct(CaptureProduct&& other) noexcept
    : pixels(std::exchange(other.pixels, {})),
      encoded(std::exchange(other.encoded, {})),
      width(other.width),
      height(other.height),
      movie_frame_taken(other.movie_frame_taken),
      written_width(other.written_width),
      written_height(other.written_height),
      over_ceiling(other.over_ceiling),
      status(other.status),
      message(std::exchange(other.message, {})),
      preview(std::exchange(other.preview, {})),
      preview_width(other.preview_width),
      preview_height(other.preview_height),
      pixel_palette(std::exchange(other.pixel_palette, {})) {}

CaptureProduct& CaptureProduct::operator=(CaptureProduct&& other) noexcept {
    if (this == &other) return *this;
    pixels = std::exchange(other.pixels, {});
    encoded = std::exchange(other.encoded, {});
    width = other.width;
    height = other.height;
    movie_frame_taken = other.movie_frame_taken;
    written_width = other.written_width;
    written_height = other.written_height;
    over_ceiling = other.over_ceiling;
    status = other.status;
    message = std::exchange(other.message, {});
    preview = std::exchange(other.preview, {});
    preview_width = other.preview_width;
    preview_height = other.preview_height;
    pixel_palette = std::exchange(other.pixel_palette, {});
    return *this;
}

}  // namespace tarnwick::dopus
