// The streamed splat archive decoder over arbitrary bytes: the first byte
// picks the budget (none, or a few splats' worth) and whether the
// environment is decoded. A success hands out arrays of the stated count; a
// failure hands out nothing and says why. The walk build decodes the same
// bytes its own way. Inputs past 16 KiB are passed over: the seeds (one
// level of one folder, and two levels with an environment) are 7 and 14 KiB,
// and each folder of pictures costs its decodes twice.
#include <cstddef>
#include <cstdint>

#include "tarnwick/codecs/splats/abi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 16384) return 0;
    const uint64_t budget = (data[0] & 1) ? uint64_t(data[0] >> 2) * 56 * 1024 : 0;
    const int32_t environment = (data[0] >> 1) & 1;
    SplatCloud cloud;
    const uint32_t ok = ts_decode_ssog(data + 1, int64_t(size - 1), budget, environment, nullptr, nullptr, &cloud);
    if (ok) {
        if (!cloud.count || !cloud.positions || !cloud.rotations || !cloud.scales || !cloud.opacities ||
            !cloud.colours || (cloud.sh_degree && !cloud.sh))
            __builtin_trap();
        volatile float last = cloud.colours[3 * cloud.count - 1] + cloud.rotations[4 * cloud.count - 1];
        (void)last;
    } else if (cloud.positions || cloud.sh || !cloud.error[0]) {
        __builtin_trap();
    }
    ts_cloud_free(&cloud);
    ts_walk_free(ts_walk_build_ssog(data + 1, int64_t(size - 1), nullptr, nullptr));
    return 0;
}
