// tv_decode over arbitrary bytes as a MagicaVoxel file.
#include "voxel_format_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz_voxel_format(Tv_Format_Vox, data, size);
}
