// Feeds arbitrary bytes to the resin slice file decoder through every entry
// point, and to its print facts reader.
#include "decoder_fuzz.h"
#include "tarnwick/image/codecs/print_facts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)tarnwick::read_resin_print_facts(tarnwick::ByteView(data, size));
    return tarnwick::fuzz::feed_decoder(tarnwick::fuzz::quiet_decoder<tarnwick::make_resin_decoder>(), data, size);
}
