// Feeds arbitrary bytes to the webp decoder through every entry point, and
// to the animation frame list: every listed frame is a whole canvas.
#include "decoder_fuzz.h"
#include "tarnwick/image/codecs/webp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarnwick::fuzz::feed_decoder(tarnwick::fuzz::quiet_decoder<tarnwick::make_webp_decoder>(), data, size);
    uint32_t width = 0, height = 0;
    const std::vector<tarnwick::ImageFrame> frames = tarnwick::decode_webp_frames({data, size}, width, height);
    if (!frames.empty() && frames.size() < 2) __builtin_trap();
    for (const tarnwick::ImageFrame& f : frames)
        if (f.rgba.size() != size_t(width) * height * 4) __builtin_trap();
    return 0;
}
