// The lossless WebP entry points of the picture decoders: thin forms over the
// codec library's one VP8L decoder (codecs/vp8l), taking and giving the
// containers the picture code uses. Texts are those of the library
// ("lossless: ..."); they return true on success and store the first failure
// text in `error` otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/codecs/vp8l/vp8l.h"
#include "tarnwick/image/image.h"

namespace tarnwick {

// Width and height from the 5-byte head of a "VP8L" payload; no pixels.
inline bool vp8l_read_header(ByteView payload, uint32_t& width, uint32_t& height, std::string& error) {
    int64_t w = 0, h = 0;
    const std::string_view text = codecs::read_lossless_header(payload, w, h);
    if (!text.empty()) return error = text, false;
    width = uint32_t(w);
    height = uint32_t(h);
    return true;
}

// The "VP8L" payload a row at a time to `row(y, argb)` (width words); a
// failure can come after rows went out. After each row, `done` hears how far
// the reader has got, as an offset of the bytes the payload lies
// `payload_at` into.
template <class Row>
bool vp8l_decode_rows(ByteView payload, Row& row, std::string& error, const BytesDone& done = {},
                      uint64_t payload_at = 0) {
    struct Sink {
        Row& row;
        const BytesDone& done;
        uint64_t payload_at;
    } sink{row, done, payload_at};
    codecs::ScratchArena scratch;
    const std::string_view text = codecs::decode_lossless_rows(
        payload, scratch, codecs::lossless_max_pixels,
        [](void* user, int64_t y, const uint32_t* argb, int64_t) { static_cast<Sink*>(user)->row(uint32_t(y), argb); },
        &sink,
        done.call ? [](void* user, int64_t offset) {
            const Sink& s = *static_cast<Sink*>(user);
            s.done(s.payload_at + uint64_t(offset));
        } : codecs::LosslessProgressFn(nullptr));
    if (!text.empty()) return error = text, false;
    return true;
}

// A headerless image stream of width × height (a losslessly stored alpha
// plane) into one byte a pixel, the green channel of each decoded pixel.
inline bool vp8l_decode_alpha(ByteView stream, uint32_t width, uint32_t height, std::vector<uint8_t>& alpha,
                              std::string& error) {
    alpha.assign(size_t(width) * height, 0);
    codecs::ScratchArena scratch;
    const std::string_view text = codecs::decode_lossless_alpha(stream, width, height, scratch, alpha.data());
    if (!text.empty()) return error = text, false;
    return true;
}

}  // namespace tarnwick
