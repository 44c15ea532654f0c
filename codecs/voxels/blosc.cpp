/*
 * Unpacks one frame held in memory, either by a straight copy or block by block through a scratch
 * buffer. Each block's streams are decoded into scratch first, because byte shuffling can only be
 * undone once the whole block is there. Offsets and lengths from the frame are checked before they
 * are used.
 */
#include "voxels/blosc.h"

#include <cstdlib>
#include <cstring>

#include "tarnwick/codecs/base/bytes.h"
#include "tarnwick/codecs/lz4/lz4.h"

namespace tarnwick::codecs {
namespace {

constexpr size_t header_bytes = 16;
constexpr uint8_t flag_shuffle = 1, flag_copy = 2;
constexpr uint8_t flag_not_split = 16;

}  // namespace

bool blosc_decompress(std::span<const uint8_t> frame, uint8_t* out, int64_t size) {
    if (frame.size() < header_bytes || size < 0) return false;
    const uint8_t* f = frame.data();
    const uint8_t flags = f[2];
    const uint32_t type_size = f[3];
    // The caller's size must match the frame's own, so the later writes to out are bounded by it.
    if (int64_t(read_le32(f + 4)) != size) return false;
    const uint64_t block_size = read_le32(f + 8);
    const uint64_t total = uint64_t(size);
    if (flags & flag_copy) {
        if (frame.size() - header_bytes < total) return false;
        if (total) std::memcpy(out, f + header_bytes, size_t(total));
        return true;
    }
    if (total == 0) return true;  // an empty frame has no blocks
    // LZ4 (codec 1 in bits 5..7), no bit shuffle.
    if (type_size == 0 || block_size == 0 || (flags & 0xE4) != 0x20) return false;
    const uint64_t blocks = (total + block_size - 1) / block_size;
    // One 4-byte offset per block follows the header; this ensures that the table is present
    // before it is read.
    if ((frame.size() - header_bytes) / 4 < blocks) return false;
    // Capped at the total, so a huge declared block size does not cause a huge allocation.
    uint8_t* scratch = static_cast<uint8_t*>(std::malloc(size_t(block_size < total ? block_size : total) + 1));
    if (!scratch) return false;
    bool ok = true;
    for (uint64_t b = 0; b < blocks && ok; ++b) {
        const uint64_t first = b * block_size;
        const uint64_t length = total - first < block_size ? total - first : block_size;
        const bool leftover = length < block_size;
        // A full block may be stored as one stream per byte of the element: 1024 bytes of 4-byte
        // values make 4 streams of 256. A short last block is a single stream.
        const uint32_t streams =
            !(flags & flag_not_split) && type_size <= 16 && !leftover && length / type_size >= 128 ? type_size : 1;
        // A split block whose length is not a multiple of its streams would
        // leave scratch bytes unwritten: such frames are refused.
        if (length % streams != 0) {
            ok = false;
            break;
        }
        const uint64_t stream_bytes = length / streams;
        // Block offsets count from the start of the frame, header included.
        uint64_t at = read_le32(f + header_bytes + 4 * b);
        for (uint32_t s = 0; s < streams && ok; ++s) {
            // Comparing by subtraction, after at is known to be within the frame, cannot wrap
            // around.
            if (at > frame.size() || frame.size() - at < 4) {
                ok = false;
                break;
            }
            const uint64_t c = read_le32(f + at);
            at += 4;
            if (frame.size() - at < c) {
                ok = false;
                break;
            }
            uint8_t* dst = scratch + s * stream_bytes;
            // A stream as long as its output is stored uncompressed.
            if (c == stream_bytes) std::memcpy(dst, f + at, size_t(c));
            else ok = lz4_block_decode({f + at, size_t(c)}, dst, size_t(stream_bytes));
            at += c;
        }
        if (!ok) break;
        uint8_t* dst = out + first;
        if ((flags & flag_shuffle) && type_size > 1) {
            const uint64_t n = length / type_size;
            // Scratch holds byte 0 of all n elements, then byte 1, and so on. With n = 256, byte 1
            // of element 2 comes from scratch[258].
            for (uint64_t i = 0; i < n; ++i)
                for (uint32_t j = 0; j < type_size; ++j) dst[i * type_size + j] = scratch[j * n + i];
            // Bytes beyond the last whole element were not shuffled.
            const uint64_t tail = length % type_size;
            std::memcpy(dst + n * type_size, scratch + n * type_size, size_t(tail));
        } else {
            std::memcpy(dst, scratch, size_t(length));
        }
    }
    std::free(scratch);
    return ok;
}

}  // namespace tarnwick::codecs
