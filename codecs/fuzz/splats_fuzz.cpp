// The splat readers over arbitrary bytes through the exported interface: the
// first byte picks the format, the rest is the file. A success hands out
// arrays of the stated count; a failure hands out nothing.
#include <cstddef>
#include <cstdint>

#include "splats/abi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const int32_t format = 1 + data[0] % 5;
    SplatCloud cloud;
    uint32_t ok = ts_decode_within(format, data + 1, int64_t(size - 1), 1 << 20, nullptr, nullptr, &cloud);
    if (ok) {
        if (!cloud.count || !cloud.positions || !cloud.rotations || !cloud.scales || !cloud.opacities ||
            !cloud.colours)
            __builtin_trap();
        volatile float last = cloud.colours[3 * cloud.count - 1] + cloud.rotations[4 * cloud.count - 1];
        (void)last;
    } else if (cloud.positions || cloud.sh || !cloud.error[0]) {
        __builtin_trap();
    }
    ts_cloud_free(&cloud);
    return 0;
}
