// The walk over splat arrays handed in unchecked: the bytes are read as 11
// floats a splat (position, rotation, scale, opacity), so every value a
// float can hold reaches the build (positions folded into a few metres, see
// walk_fuzz_inputs.h); the walker starts on a floor laid above them, and a
// few frames of input follow, steered by the first splat's values. At most
// 16 splats are read, so that an input costs about a millisecond.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tarnwick/codecs/splats/abi.h"
#include "walk_fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t splat_bytes = 11 * sizeof(float);
    if (size > 16 * splat_bytes + splat_bytes - 1) return 0;
    const size_t count = size / splat_bytes;
    if (count == 0) return 0;
    WalkCloud c;
    c.positions.resize(3 * count), c.rotations.resize(4 * count), c.scales.resize(3 * count), c.opacities.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = data + i * splat_bytes;
        std::memcpy(&c.positions[3 * i], p, 12);
        std::memcpy(&c.rotations[4 * i], p + 12, 16);
        std::memcpy(&c.scales[3 * i], p + 28, 12);
        std::memcpy(&c.opacities[i], p + 40, 4);
    }
    // An input whose spare bytes number 40 or more (a few in 44) gets no
    // floor: its walker starts with no ground under it and searches wide.
    const std::array<float, 3> start = fold_and_lay_floor(c, size % splat_bytes < 40);
    SplatWalk* walk = ts_walk_build_splats(c.positions.data(), c.rotations.data(), c.scales.data(),
                                           c.opacities.data(), int64_t(c.count()));
    if (!walk) return 0;
    const float eye[3] = {start[0], start[1], start[2]};
    ts_walk_start(walk, eye);
    WalkInput in{};
    in.right_x = c.rotations[0], in.right_z = c.rotations[1], in.forward_x = c.rotations[2], in.forward_z = c.rotations[3];
    in.forward = c.scales[0], in.right = c.scales[1];
    in.crouch = size % 2, in.sprint = (size / 2) % 2;
    // A few fixed steps, then one of the first opacity's length (finite
    // lengths folded below 1/40 s; NaN, infinities and negatives as they
    // are): each 1/120 s step costs, and the step rules do not need many.
    const float last = std::isfinite(c.opacities[0]) ? std::fmod(c.opacities[0], 0.025f) : c.opacities[0];
    float out[3];
    for (int i = 0; i < 4; ++i) {
        if (i == 1) ts_walk_jump(walk);
        ts_walk_tick(walk, i == 3 ? last : 1.f / 120, &in, out);
    }
    WalkState state;
    ts_walk_state(walk, &state);
    ts_walk_free(walk);
    return 0;
}
