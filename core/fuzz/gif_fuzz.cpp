// Feeds arbitrary bytes to the gif decoder through every entry point, and
// to the frame list when the screen is at most a megapixel.
#include <string>

#include "decoder_fuzz.h"
#include "tarnwick/image/codecs/gif_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarnwick::fuzz::feed_decoder(tarnwick::fuzz::quiet_decoder<tarnwick::make_gif_decoder>(), data, size);
    if (size >= 10 && uint64_t(data[6] | data[7] << 8) * uint64_t(data[8] | data[9] << 8) <= 1u << 20) {
        uint32_t w = 0, h = 0;
        std::string error;
        for (const tarnwick::ImageFrame& f : tarnwick::decode_gif_frames(tarnwick::ByteView(data, size), w, h, &error))
            if (f.rgba.size() != size_t(w) * h * 4 || f.delay_ms < 20) std::abort();
    }
    return 0;
}
