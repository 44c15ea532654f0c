// Feeds arbitrary bytes to the tiff decoder: probe, notes, full decode and
// a small scaled decode. Every path must return a text or a valid image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tarnwick/base/log.h"
#include "tarnwick/image/codecs/decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarnwick;
    static const std::unique_ptr<ImageDecoder> decoder = [] {
        set_log_threshold(log_off);
        return make_tiff_decoder();
    }();
    ByteView bytes(data, size);
    Result<ImageInfo> info = decoder->probe(bytes);
    (void)decoder->notes(bytes);
    if (info.ok() && uint64_t(info->width) * info->height <= 1u << 20) {
        Result<Image> full = decoder->decode(bytes);
        if (full.ok() && !full->valid()) std::abort();
    }
    Result<Image> thumb = decoder->decode_scaled(bytes, 16, 16, nullptr, nullptr);
    if (thumb.ok() && (!thumb->valid() || thumb->width > 16 || thumb->height > 16)) std::abort();
    return 0;
}
