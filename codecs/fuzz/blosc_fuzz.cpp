// Blosc frames of arbitrary bytes into a buffer of the size the frame
// declares (capped): the decoder must stay within both.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "voxels/blosc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    const uint32_t declared = uint32_t(data[4]) | uint32_t(data[5]) << 8 | uint32_t(data[6]) << 16 |
                              uint32_t(data[7]) << 24;
    const uint32_t expected = declared % (1u << 20);
    std::vector<uint8_t> out(expected);
    tarnwick::codecs::blosc_decompress({data, size}, out.data(), int64_t(expected));
    return 0;
}
