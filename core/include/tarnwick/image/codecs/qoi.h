// QOI pictures: a 14-byte big-endian header ("qoif", width, height,
// channels, colour space) and a chunk stream against a running 64-colour
// index. The G-code decoder uses it for the thumbnails slicers store as QOI.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/image/image.h"

namespace tarnwick {

struct QoiPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    bool has_alpha = false;       // the file declares 4 channels
    std::vector<uint8_t> pixels;  // R, G, B, A per pixel, rows from the top
};

// Writes width, height and channels as soon as the 14 bytes are there, then
// checks them. "" or "qoi: header is truncated", "qoi: bad magic", "qoi: zero
// dimension", "qoi: channel count is neither 3 nor 4".
std::string qoi_read_header(ByteView input, uint32_t& width, uint32_t& height, uint32_t& channels);

// Decodes the whole picture into `out` (its vector reused); nothing is
// allocated when width x height passes `pixel_ceiling`. The end marker is not
// required and bytes after the last pixel are ignored. "" or a header text,
// "qoi: declared dimensions exceed the decode ceiling", "qoi: stream ends
// before the last pixel", "qoi: truncated RGB chunk", "qoi: truncated RGBA
// chunk", "qoi: truncated LUMA chunk", "qoi: run overruns the picture".
std::string qoi_decode(ByteView input, uint64_t pixel_ceiling, QoiPicture& out);

}  // namespace tarnwick
