// The zstd decoder over arbitrary bytes: its output stays within the limit,
// and natively, whatever libzstd decodes, ours decodes to the same bytes,
// except the corrupt streams ours refuses as their own kind (zstd.h):
// sequence bits that run out early and literals streams that do not end
// where their last literal does.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if TW_HAVE_LIBZSTD
#define ZSTD_STATIC_LINKING_ONLY 1  // ZSTD_findFrameCompressedSize
#include <zstd.h>
#endif

#include "tarnwick/codecs/zstd/zstd.h"

using namespace tarnwick::codecs;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr int64_t limit = 1 << 20;
    ByteArray out;
    ScratchArena scratch;
    zstd::Refusal why = zstd::Refusal::none;
    bool ok = zstd::decompress({data, size}, out, limit, scratch, &why);
    if (out.length < 0 || out.length > limit || (!ok && out.data)) __builtin_trap();
#if TW_HAVE_LIBZSTD
    static std::vector<uint8_t> reference(limit);
    size_t n = ZSTD_decompress(reference.data(), reference.size(), data, size);
    // libzstd also reads the legacy formats of its early versions; compare
    // only streams whose frames all carry the current or the skippable magic.
    bool current = size > 0;
    for (size_t pos = 0; current && pos < size;) {
        uint32_t magic = 0;
        if (size - pos >= 4) std::memcpy(&magic, data + pos, 4);
        current = magic == 0xFD2FB528u || (magic & 0xFFFFFFF0u) == 0x184D2A50u;
        size_t frame = ZSTD_findFrameCompressedSize(data + pos, size - pos);
        if (ZSTD_isError(frame) || frame == 0) break;
        pos += frame;
    }
    // A sequence bitstream that runs out early, or a literals stream that
    // does not end with its last literal, is corrupt: libzstd decodes it
    // anyway, ours refuses.
    if (!ZSTD_isError(n) && current && why != zstd::Refusal::sequences_overrun &&
        why != zstd::Refusal::literals_unconsumed) {
        if (!ok || size_t(out.length) != n || (n && std::memcmp(out.data, reference.data(), n) != 0))
            __builtin_trap();
    }
#endif
    out.free();
    return 0;
}
