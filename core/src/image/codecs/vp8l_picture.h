// The lossless WebP entry points of the picture decoders: thin forms over the
// codec library's one VP8L decoder (codecs/vp8l), taking and giving the
// containers the picture code uses. Texts are those of the library
// ("lossless: ..."); they return true on success and store the first failure
// text in `error` otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/image/image.h"
#include "vp8l/vp8l.h"

namespace tarnwick {

// A decoded "VP8L" image: width × height ARGB words (alpha in bits 24-31,
// then red, green, blue), rows from the top, not premultiplied.
struct Vp8lImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint32_t> pixels;
};

// Width and height from the 5-byte head of a "VP8L" payload; no pixels.
inline bool vp8l_read_header(ByteView payload, uint32_t& width, uint32_t& height, std::string& error) {
    int64_t w = 0, h = 0;
    const std::string_view text = codecs::read_lossless_header(payload, w, h);
    if (!text.empty()) return error = text, false;
    width = uint32_t(w);
    height = uint32_t(h);
    return true;
}

// The library's output allocator writing into a vector: the decoder asks it
// for exactly one block, the finished pixels.
class PixelVectorSink final : public codecs::Allocator {
public:
    explicit PixelVectorSink(std::vector<uint32_t>& pixels) : pixels_(pixels) {}
    void* allocate(size_t size) override {
        try {
            pixels_.resize((size + 3) / 4);
            return pixels_.data();
        } catch (...) {
            return nullptr;  // the library reports "out of memory"
        }
    }
    void* reallocate(void*, size_t, size_t) override { return nullptr; }
    void release(void*, size_t) override {}

private:
    std::vector<uint32_t>& pixels_;
};

// The whole "VP8L" payload into `image`; on failure `image` is left empty.
inline bool vp8l_decode(ByteView payload, Vp8lImage& image, std::string& error) {
    image = Vp8lImage{};
    codecs::ScratchArena scratch;
    PixelVectorSink sink(image.pixels);
    codecs::LosslessImage decoded;
    const std::string_view text =
        codecs::decode_lossless(payload, sink, scratch, codecs::lossless_max_pixels, decoded);
    if (!text.empty()) {
        image.pixels.clear();
        return error = text, false;
    }
    image.width = uint32_t(decoded.width);
    image.height = uint32_t(decoded.height);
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
