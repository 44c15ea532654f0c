#include "viewer_records/capture/capture_records.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace tarnwick::dopus {
namespace {

constexpr uint32_t ground_flag = 1u << 5;

}  // namespace

std::string capture_log_line(const CaptureRequest& request, double milliseconds) {
    const bool tiled = !request.tiling.tiles.empty();
    const size_t tiles = tiled ? request.tiling.tiles.size() : 1;
    const uint32_t tile_w = tiled ? request.tiling.tile_width : request.width;
    const uint32_t tile_h = tiled ? request.tiling.tile_height : request.height;
    return fmt::format("capture: {}x{} in {} tile(s) of {}x{} at {} sample(s), background {}, ground {}, took {:.0f} ms",
                       request.width, request.height, tiles, tile_w, tile_h, request.samples,
                       request.settings.background_a == 0.0f ? "transparent" : "scene",
                       (request.settings.flags & ground_flag) != 0 ? "on" : "off", milliseconds);
}

std::string capture_tile_log_line(const CaptureRequest& request, size_t index) {
    if (index >= request.tiling.tiles.size()) return {};
    const CaptureTile& t = request.tiling.tiles[index];
    return fmt::format("capture: tile {}/{} at {},{} ({}x{} rendered, {}x{} kept)", index + 1,
                       request.tiling.tiles.size(), t.x, t.y, request.tiling.tile_width, request.tiling.tile_height,
                       t.kept_width, t.kept_height);
}

std::string capture_allocation_log_line(const CaptureRequest& request) {
    // 64-bit: a 65535 x 65535 frame's four bytes a pixel do not fit in 32.
    const uint64_t bytes = uint64_t(request.width) * request.height * 4;
    const uint64_t mib = 1024 * 1024;
    return fmt::format("capture: {}x{} needs {} MB of destination and it could not be allocated", request.width,
                       request.height, (bytes + mib - 1) / mib);
}

CaptureProduct::CaptureProduct(CaptureProduct&& other) noexcept
    : pixels(std::move(other.pixels)),
      encoded(std::move(other.encoded)),
      width(other.width),
      height(other.height),
      movie_frame_taken(other.movie_frame_taken),
      status(other.status),
      message(std::move(other.message)),
      preview(std::move(other.preview)),
      preview_width(other.preview_width),
      preview_height(other.preview_height) {
    std::copy(std::begin(other.jpeg_values), std::end(other.jpeg_values), std::begin(jpeg_values));
    other.pixels.clear();
    other.encoded.clear();
    other.message.clear();
    other.preview.clear();
}

CaptureProduct& CaptureProduct::operator=(CaptureProduct&& other) noexcept {
    if (this == &other) return *this;
    pixels = std::exchange(other.pixels, {});
    encoded = std::exchange(other.encoded, {});
    width = other.width;
    height = other.height;
    movie_frame_taken = other.movie_frame_taken;
    std::copy(std::begin(other.jpeg_values), std::end(other.jpeg_values), std::begin(jpeg_values));
    status = other.status;
    message = std::exchange(other.message, {});
    preview = std::exchange(other.preview, {});
    preview_width = other.preview_width;
    preview_height = other.preview_height;
    return *this;
}

}  // namespace tarnwick::dopus
