// The gzip reader over arbitrary bytes: accepted output always matches the
// size the trailer states.
#include <cstddef>
#include <cstdint>

#include "gz/gz.h"

using namespace tarnwick::codecs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteBuffer out;
    bool ok = gz_inflate({data, size}, out, size % 2 ? -1 : int64_t(1) << 20);
    if (ok) {
        uint32_t isize = uint32_t(data[size - 4]) | uint32_t(data[size - 3]) << 8 |
                         uint32_t(data[size - 2]) << 16 | uint32_t(data[size - 1]) << 24;
        if (uint64_t(out.bytes.length) != isize) __builtin_trap();
    }
    out.free();
    return 0;
}
