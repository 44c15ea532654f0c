// The raw volume reader over arbitrary bytes, with a data file that every
// header's name finds: 64 bytes of a ramp.
#include "voxel_format_fuzz.h"

namespace {

const uint8_t* ramp(void*, const char*, int64_t* size) {
    static uint8_t bytes[64];
    for (int i = 0; i < 64; ++i) bytes[i] = static_cast<uint8_t>(i * 4);
    *size = sizeof bytes;
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_voxel_format(Tv_Format_Volume, data, size, ramp);
}
