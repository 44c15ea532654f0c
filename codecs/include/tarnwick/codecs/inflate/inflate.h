// The library's own decoder of raw DEFLATE streams (no zlib or gzip wrapper),
// for readers that must bound their output exactly.
#pragma once

#include <cstdint>
#include <span>

#include "tarnwick/codecs/base/memory.h"

namespace tarnwick::codecs {

// The outcome of `inflate`; callers test for None only.
enum class InflateResult : int32_t {
    None = 0,               // the final block ended cleanly
    Truncated = 1,          // the stream needs bits beyond the input, or a stored block runs past it
    Bad_Block_Type = 2,     // a block header has type 3
    Bad_Stored_Length = 3,  // LEN xor NLEN of a stored block is not 0xFFFF
    Bad_Code_Lengths = 4,   // over-subscribed lengths, a leading repeat, or a repeat past the count
    Bad_Code = 5,           // no code matches, or a symbol that is not allowed
    Bad_Distance = 6,       // a back-reference before the first output byte
    Too_Large = 8,          // the output would pass the caller's limit
    Out_Of_Memory = 9,      // the output array or the tables could not be allocated
};

// Canonical Huffman decoding table. fast[] is indexed by the next 11 input
// bits: length | symbol << 8 for codes of 1 to 11 bits, 255 in the low byte
// for a longer code starting with these bits, 0 for no code.
struct HuffmanTable {
    uint16_t counts[16];
    uint16_t* symbols;  // one slot per input length, sorted by (length, symbol)
    uint32_t* fast;     // 2048 entries
};

// Decodes blocks until the final one ends, appending to `out` (not cleared
// first). `limit` is the largest length `out` may reach, counting bytes it
// already held. Whatever the result, out.length is the number of bytes
// produced so far. Input after the final block is ignored. Working tables
// come from `scratch` and are released before returning.
InflateResult inflate(std::span<const uint8_t> input, ByteArray& out, int64_t limit,
                      Allocator& scratch);

// Builds `table` from code lengths (each 0..15). `table.symbols` must hold
// lengths.size() slots and `table.fast` 2048. None or Bad_Code_Lengths.
InflateResult huffman_build(std::span<const uint8_t> lengths, HuffmanTable& table);

}  // namespace tarnwick::codecs
