// Aseprite files of arbitrary bytes through the exported decode and free.
#include <cstdlib>

#include "tarnwick/codecs/sprites/abi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SpriteDecode d;
    const int32_t ok = ta_decode(data, int64_t(size), &d);
    if (ok && (!d.pixels || d.frame_count == 0 || d.error[0] != 0)) std::abort();
    if (!ok && (d.pixels || d.error[0] == 0)) std::abort();
    ta_free(&d);
    ta_free(&d);
    return 0;
}
