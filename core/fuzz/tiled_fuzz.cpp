// Feeds arbitrary bytes to the tile-map decoder through every entry point.
// No map folder is set, so no side file is read: the map's own layers,
// objects and colours are drawn.
#include "decoder_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return tarnwick::fuzz::feed_decoder(tarnwick::fuzz::quiet_decoder<tarnwick::make_tiled_decoder>(), data, size);
}
