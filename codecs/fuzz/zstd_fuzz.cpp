// The zstd decoder over arbitrary bytes: its output stays within the limit,
// and natively, whatever libzstd decodes, ours decodes to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if TW_HAVE_LIBZSTD
#include <zstd.h>
#endif

#include "zstd/zstd.h"

using namespace tarnwick::codecs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr int64_t limit = 1 << 20;
    ByteArray out;
    ScratchArena scratch;
    bool ok = zstd::decompress({data, size}, out, limit, scratch);
    if (out.length < 0 || out.length > limit || (!ok && out.data)) __builtin_trap();
#if TW_HAVE_LIBZSTD
    static std::vector<uint8_t> reference(limit);
    size_t n = ZSTD_decompress(reference.data(), reference.size(), data, size);
    if (!ZSTD_isError(n) && size > 0) {
        if (!ok || size_t(out.length) != n || (n && std::memcmp(out.data, reference.data(), n) != 0))
            __builtin_trap();
    }
#endif
    out.free();
    return 0;
}
