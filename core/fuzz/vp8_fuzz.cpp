// The VP8 key-frame decoder over arbitrary bytes, as a bare "VP8 " payload
// or the first one of a RIFF file: a success gives planes of exactly the
// header's size, a failure a "vp8: " text. Frames above a megapixel are only
// header-checked, to keep runs short.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tarnwick/image/codecs/vp8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarnwick::ByteView bytes(data, size);
    if (size >= 20 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 12, "VP8 ", 4) == 0)
        bytes = bytes.subspan(20);
    uint32_t width = 0, height = 0;
    if (!tarnwick::vp8_read_header(bytes, width, height).empty() || uint64_t(width) * height > (1u << 20)) return 0;
    tarnwick::YuvPlanes planes;
    const std::string error = tarnwick::vp8_decode_frame(bytes, planes);
    if (error.empty()) {
        const size_t chroma = size_t((width + 1) / 2) * ((height + 1) / 2);
        if (planes.width != width || planes.height != height || planes.luma.size() != size_t(width) * height ||
            planes.u.size() != chroma || planes.v.size() != chroma)
            __builtin_trap();
    } else if (error.rfind("vp8: ", 0) != 0) {
        __builtin_trap();
    }
    return 0;
}
