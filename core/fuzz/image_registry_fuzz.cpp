// Feeds arbitrary bytes to the image registry: lookup, probe, notes, full
// decode and a small scaled decode. Every path must return a text or a valid
// image; nothing may crash, leak or throw.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "tarnwick/base/log.h"
#include "tarnwick/image/image_registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarnwick;
    static bool quiet = [] {
        set_log_threshold(log_off);
        return true;
    }();
    (void)quiet;
    const ImageDecoderRegistry& reg = image_decoders();
    ByteView bytes(data, size);
    Result<ImageInfo> info = reg.probe(make_image_probe(bytes, 262'144, 262'144));
    (void)reg.probe_header(bytes);
    (void)reg.notes(bytes);
    // Full decodes only for modest declared sizes, to keep each run short.
    if (info.ok() && uint64_t(info->width) * info->height <= 1u << 20) {
        Result<Image> full = reg.decode(bytes);
        if (full.ok() && !full->valid()) std::abort();
    }
    Result<Image> thumb = reg.decode_scaled(bytes, 16, 16, nullptr, nullptr, DecodePurpose::background);
    if (thumb.ok() && (!thumb->valid() || thumb->width > 16 || thumb->height > 16)) std::abort();
    return 0;
}
