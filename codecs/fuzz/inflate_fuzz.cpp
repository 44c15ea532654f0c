// The DEFLATE decoder over arbitrary bytes, checked against zlib: whatever
// zlib decodes to its end, ours must decode to the same bytes.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tarnwick/codecs/inflate/inflate.h"

using namespace tarnwick::codecs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr int64_t limit = 1 << 20;
    ByteArray out;
    ScratchArena scratch;
    InflateResult r = inflate({data, size}, out, limit, scratch);
    if (out.length < 0 || out.length > limit) __builtin_trap();

    static std::vector<uint8_t> reference(limit);
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    z.next_out = reference.data();
    z.avail_out = uInt(reference.size());
    int zr = ::inflate(&z, Z_FINISH);
    if (zr == Z_STREAM_END) {
        if (r != InflateResult::None || uint64_t(out.length) != z.total_out ||
            (z.total_out && std::memcmp(out.data, reference.data(), z.total_out) != 0))
            __builtin_trap();
    }
    inflateEnd(&z);
    out.free();
    return 0;
}
