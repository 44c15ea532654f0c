// Feeds arbitrary bytes straight to the Basis transcoder, past the KTX2 and
// .basis containers: the first bytes choose the block counts and split the
// rest into ETC1S codebooks, Huffman tables and a slice, which are decoded
// as colour and alpha slices; the same bytes are then decoded as UASTC
// blocks. Every path must return a text or fill the buffer in bounds.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tarnwick/image/codecs/basis/basis_transcode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarnwick;
    if (size < 12) return 0;
    const uint32_t bx = 1u + data[0] % 16, by = 1u + data[1] % 16;
    const uint32_t width = bx * 4 - data[2] % 4, height = by * 4 - data[3] % 4;
    const uint32_t endpoints = 1u + data[4] % 64, selectors = 1u + data[5] % 64;
    const size_t rest = size - 12;
    const size_t a = data[6] * rest / 255, b = a + data[7] * (rest - a) / 255, c = b + data[8] * (rest - b) / 255;
    const ByteView body(data + 12, rest);
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    const basis::RgbaTarget target{rgba.data(), width, height};
    Result<basis::Etc1sCodebooks> books = basis::read_etc1s_codebooks(
        body.subspan(0, a), endpoints, body.subspan(a, b - a), selectors, body.subspan(b, c - b));
    if (books.ok()) {
        (void)basis::decode_etc1s_slice(*books, body.subspan(c), bx, by, false, (data[9] & 1) != 0, target);
        (void)basis::decode_etc1s_slice(*books, body.subspan(c), bx, by, true, false, target);
    }
    (void)basis::decode_uastc_slice(body, bx, by, target);
    return 0;
}
