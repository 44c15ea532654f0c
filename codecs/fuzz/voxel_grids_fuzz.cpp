// The Qubicle, Qubicle model, binvox and OctoMap readers over arbitrary
// bytes; the first byte picks the reader, the rest is the file.
#include "voxel_format_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const uint32_t formats[4] = {Tv_Format_Qb, Tv_Format_Qmo, Tv_Format_Binvox, Tv_Format_Octomap};
    return fuzz_voxel_format(formats[data[0] % 4], data + 1, size - 1);
}
