// The Qubicle, Qubicle model, binvox, OctoMap, molecule and distance-grid,
// OpenVDB and NanoVDB readers over arbitrary bytes; the first byte picks the
// reader, the rest is the file.
#include "voxel_format_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const uint32_t formats[] = {Tv_Format_Qb,      Tv_Format_Qmo, Tv_Format_Binvox, Tv_Format_Octomap,
                                       Tv_Format_Sdf,     Tv_Format_Vdb, Tv_Format_Nvdb};
    constexpr size_t count = sizeof formats / sizeof formats[0];
    return fuzz_voxel_format(formats[data[0] % count], data + 1, size - 1);
}
