// The .splat reader: no header, 32 bytes a splat.
#include <cstring>

#include "splats/cloud.h"

namespace tarnwick::codecs {

// Each record is unpacked to floats and appended to a cloud reserved up front from the file size,
// then the whole cloud is flipped once after the loop; an empty view means success, other text is
// the error.
std::string_view read_splat(std::span<const uint8_t> bytes, Cloud& c, CancelCheck cancel) {
    // Zero bytes would pass the modulus test, so emptiness is checked separately.
    if (bytes.empty() || bytes.size() % 32 != 0) return "splat: the size is not a whole number of splats";
    const int64_t n = int64_t(bytes.size() / 32);
    if (n > splat_count_max) return "splat: too many splats";
    if (!cloud_reserve(c, n, 0)) return "splat: out of memory";
    for (int64_t i = 0; i < n; ++i) {
        if (i % 65536 == 0 && cancel.fired()) return "splat: cancelled";
        const uint8_t* r = bytes.data() + 32 * i;
        float position[3], scale[3];
        // Copied rather than cast, as the byte pointer promises no float alignment.
        std::memcpy(position, r, 12);
        std::memcpy(scale, r + 12, 12);
        const float colour[3] = {r[24] / 255.f, r[25] / 255.f, r[26] / 255.f};
        const float opacity = r[27] / 255.f;
        // Stored w, x, y, z.
        const float rotation[4] = {(r[29] - 128) / 128.f, (r[30] - 128) / 128.f, (r[31] - 128) / 128.f,
                                   (r[28] - 128) / 128.f};
        if (!add_splat(c, position, rotation, scale, opacity, colour, {})) return "splat: out of memory";
    }
    cloud_flip(c);
    return {};
}

}  // namespace tarnwick::codecs
