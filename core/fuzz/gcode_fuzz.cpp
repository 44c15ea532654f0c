// Feeds arbitrary bytes to the G-code decoder (text and binary) through every
// entry point, and to its print facts reader.
#include "decoder_fuzz.h"
#include "tarnwick/image/codecs/print_facts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const tarnwick::ImageDecoder& decoder = tarnwick::fuzz::quiet_decoder<tarnwick::make_gcode_decoder>();
    (void)tarnwick::read_gcode_print_facts(tarnwick::ByteView(data, size));
    (void)decoder.probe_window(tarnwick::make_image_probe(tarnwick::ByteView(data, size), 4096, 4096));
    return tarnwick::fuzz::feed_decoder(decoder, data, size);
}
