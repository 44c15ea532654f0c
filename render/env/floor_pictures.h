// The presentation floor's pictures on disk: the named floors beside the
// helper, the user's prepared floors, and the square maps read from them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/helper_options.h"
#include "tarnwick/base/result.h"

namespace tarnwick::render {

std::string floors_dir();      // <exe folder>/floors, empty without one
// The options' APPDATA/Tarnwick/floors/prepared, empty without APPDATA.
std::string floor_user_dir(const Helper_Options& options);

struct Floor_Picture {
    std::vector<uint8_t> pixels;
    uint32_t side = 0;
    uint32_t channels = 0;
};
// A square picture with `channels` channels (4 for the albedo, 2 for a
// normal map), decoded by the core's decoders with their display encoding
// undone back to bytes. The size is read from the header and a picture above
// 16384 a side or 64 megapixels is refused before decoding. A normal map
// takes the grey and alpha of a two-channel file and R and G of a three- or
// four-channel one. Errors: "floor: <path> ..." in plain words.
Result<Floor_Picture> floor_load_png(const std::string& path, uint32_t channels);

}  // namespace tarnwick::render
