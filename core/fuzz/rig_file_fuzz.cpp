// Feeds arbitrary bytes to the rig file reader: a rig it accepts holds at
// most 65535 bones with names of at most 1024 bytes, parents before their
// children, one influence per vertex, and writes back to a file that reads
// as the same bytes again.
#include <cstdint>
#include <cstdlib>

#include "tarnwick/rig/rig_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarnwick;
    RigAsset rig;
    if (!parse_rig({data, size}, rig)) return 0;
    if (rig.bones.size() > kRigMaxBones || rig.influences.size() != rig.vertex_count) std::abort();
    if (rig.bone_reach.size() > kRigMaxReachValues) std::abort();
    for (size_t i = 0; i < rig.bones.size(); ++i)
        if (rig.bones[i].parent >= int32_t(i) || rig.bones[i].parent < -1 ||
            rig.bones[i].name.size() > kRigMaxNameBytes)
            std::abort();
    const std::string again = write_rig(rig);
    RigAsset back;
    if (!parse_rig({reinterpret_cast<const uint8_t*>(again.data()), again.size()}, back)) std::abort();
    if (write_rig(back) != again) std::abort();
    return 0;
}
