// Feeds arbitrary bytes to the Aseprite decoder through every entry point,
// and to the frame list of the animation player.
#include "decoder_fuzz.h"
#include "tarnwick/image/codecs/aseprite_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint32_t w = 0, h = 0;
    std::vector<tarnwick::SpriteAnimationTag> tags;
    const tarnwick::ImageDecoder& decoder = tarnwick::fuzz::quiet_decoder<tarnwick::make_aseprite_decoder>();
    for (const tarnwick::ImageFrame& f : tarnwick::decode_aseprite_frames(tarnwick::ByteView(data, size), w, h, tags))
        if (f.rgba.size() != size_t(w) * h * 4) std::abort();
    return tarnwick::fuzz::feed_decoder(decoder, data, size);
}
