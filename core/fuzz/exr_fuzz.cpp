// Feeds arbitrary bytes to the OpenEXR decoder through every entry point.
#include "decoder_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return tarnwick::fuzz::feed_decoder(tarnwick::fuzz::quiet_decoder<tarnwick::make_exr_decoder>(), data, size);
}
