// Feeds arbitrary bytes to the KTX2 and Basis decoder through every entry point.
#include "decoder_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return tarnwick::fuzz::feed_decoder(tarnwick::fuzz::quiet_decoder<tarnwick::make_ktx2_decoder>(), data, size);
}
