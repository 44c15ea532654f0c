// One picture decoder fed arbitrary bytes: probe, notes, a full decode when
// the header declares at most a megapixel, and a 16x16 scaled decode. Every
// path must return a text or a valid image, and report the bytes it is done
// with in order; anything else aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "tarnwick/base/log.h"
#include "tarnwick/image/codecs/decoders.h"

namespace tarnwick::fuzz {

// The decoder `make` returns, made once (per maker) with logging off.
template <auto make>
const ImageDecoder& quiet_decoder() {
    static const std::unique_ptr<ImageDecoder> decoder = [] {
        set_log_threshold(log_off);
        return make();
    }();
    return *decoder;
}

// A decoder's reports of the bytes it is done with never go back and never
// pass the end of the bytes.
struct DoneCheck {
    uint64_t size = 0;
    uint64_t done = 0;
    static void report(void* user, uint64_t offset) {
        auto* self = static_cast<DoneCheck*>(user);
        if (offset < self->done || offset > self->size) std::abort();
        self->done = offset;
    }
};

inline int feed_decoder(const ImageDecoder& decoder, const uint8_t* data, size_t size) {
    ByteView bytes(data, size);
    Result<ImageInfo> info = decoder.probe(bytes);
    (void)decoder.notes(bytes);
    if (info.ok() && uint64_t(info->width) * info->height <= 1u << 20) {
        DoneCheck check{size};
        DecodeOptions options;
        options.bytes_done = {&DoneCheck::report, &check};
        Result<Image> full = decoder.decode(bytes, options);
        if (full.ok() && !full->valid()) std::abort();
    }
    DoneCheck check{size};
    DecodeOptions options;
    options.bytes_done = {&DoneCheck::report, &check};
    Result<Image> thumb = decoder.decode_scaled(bytes, 16, 16, options);
    if (thumb.ok() && (!thumb->valid() || thumb->width > 16 || thumb->height > 16)) std::abort();
    return 0;
}

}  // namespace tarnwick::fuzz
