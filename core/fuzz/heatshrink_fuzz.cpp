// heatshrink streams of arbitrary bits: the first two bytes choose the
// window and lookahead widths and the third the expected size, in KiB.
#include <cstdlib>

#include "tarnwick/image/codecs/heatshrink.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint64_t expected = uint64_t(data[2]) * 1024 + data[0];
    std::vector<uint8_t> out;
    const std::string error = tarnwick::heatshrink_decode(tarnwick::ByteView(data + 3, size - 3), data[0] % 17,
                                                          data[1] % 17, expected, out);
    if (error.empty() && out.size() != expected) std::abort();
    return 0;
}
