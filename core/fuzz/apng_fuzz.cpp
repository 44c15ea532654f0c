// Feeds arbitrary bytes to the APNG frame list when the IHDR declares at
// most a megapixel; every frame must be a whole canvas.
#include <cstdlib>
#include <string>

#include "tarnwick/base/log.h"
#include "tarnwick/image/codecs/apng_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (tarnwick::set_log_threshold(tarnwick::log_off), true);
    (void)quiet;
    auto be32 = [data](size_t at) {
        return uint64_t(data[at]) << 24 | uint64_t(data[at + 1]) << 16 | uint64_t(data[at + 2]) << 8 | data[at + 3];
    };
    if (size >= 24 && be32(16) * be32(20) > 1u << 20) return 0;
    uint32_t w = 0, h = 0;
    std::string error;
    const std::vector<tarnwick::ImageFrame> frames = tarnwick::decode_apng_frames(tarnwick::ByteView(data, size), w, h, &error);
    if (frames.size() == 1) std::abort();
    for (const tarnwick::ImageFrame& f : frames)
        if (f.rgba.size() != size_t(w) * h * 4 || f.delay_ms < 20) std::abort();
    return 0;
}
