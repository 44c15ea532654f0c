// The splat readers over arbitrary bytes through the exported interface: the
// first byte picks the format, the rest is the file. A success hands out
// arrays of the stated count; a failure hands out nothing. A decoded cloud
// also gets a walk built on it and a walker run over it for a moment, and
// SOG bytes go through the walk build's own decode.
//
// The walk build's cost follows the cloud's extent, so the walk sees the
// cloud folded into a few metres; inputs past 8 KiB are passed over.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tarnwick/codecs/splats/abi.h"
#include "walk_fuzz_inputs.h"

namespace {

// Builds a walk on the cloud (folded, with a floor under the start: see
// walk_fuzz_inputs.h), places the walker on it and walks it forward for a
// fifteenth of a second (eight steps).
void walk_over(const SplatCloud& cloud) {
    const size_t n = cloud.count;
    WalkCloud c{{cloud.positions, cloud.positions + 3 * n}, {cloud.rotations, cloud.rotations + 4 * n},
                {cloud.scales, cloud.scales + 3 * n}, {cloud.opacities, cloud.opacities + n}};
    const std::array<float, 3> start = fold_and_lay_floor(c);
    SplatWalk* walk = ts_walk_build_splats(c.positions.data(), c.rotations.data(), c.scales.data(),
                                           c.opacities.data(), int64_t(c.count()));
    if (!walk) return;
    const float eye[3] = {start[0], start[1], start[2]};
    ts_walk_start(walk, eye);
    WalkInput in{};
    in.forward_z = 1, in.right_x = 1, in.forward = 1, in.sprint = 1;
    float out[3];
    ts_walk_jump(walk);
    for (int i = 0; i < 4; ++i) ts_walk_tick(walk, 1.f / 60, &in, out);
    WalkState state;
    ts_walk_state(walk, &state);
    ts_walk_free(walk);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 8192) return 0;
    const int32_t format = 1 + data[0] % 5;
    SplatCloud cloud;
    uint32_t ok = ts_decode_within(format, data + 1, int64_t(size - 1), 1 << 20, nullptr, nullptr, &cloud);
    if (ok) {
        if (!cloud.count || !cloud.positions || !cloud.rotations || !cloud.scales || !cloud.opacities ||
            !cloud.colours)
            __builtin_trap();
        volatile float last = cloud.colours[3 * cloud.count - 1] + cloud.rotations[4 * cloud.count - 1];
        (void)last;
        walk_over(cloud);
    } else if (cloud.positions || cloud.sh || !cloud.error[0]) {
        __builtin_trap();
    }
    ts_cloud_free(&cloud);
    if (format == Ts_Format_Sog) ts_walk_free(ts_walk_build_sog(data + 1, int64_t(size - 1), nullptr, nullptr));
    return 0;
}
