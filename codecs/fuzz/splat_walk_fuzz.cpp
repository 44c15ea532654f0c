// The walk over splat arrays handed in unchecked: the bytes are read as 11
// floats a splat (position, rotation, scale, opacity), so every value a
// float can hold reaches the build; the first splat's position (less an eye
// height) is where the walker starts, and a few frames of input follow.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "splats/abi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t splat_bytes = 11 * sizeof(float);
    const size_t count = size / splat_bytes;
    if (count == 0) return 0;
    std::vector<float> positions(3 * count), rotations(4 * count), scales(3 * count), opacities(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = data + i * splat_bytes;
        std::memcpy(&positions[3 * i], p, 12);
        std::memcpy(&rotations[4 * i], p + 12, 16);
        std::memcpy(&scales[3 * i], p + 28, 12);
        std::memcpy(&opacities[i], p + 40, 4);
    }
    SplatWalk* walk =
        ts_walk_build_splats(positions.data(), rotations.data(), scales.data(), opacities.data(), int64_t(count));
    if (!walk) return 0;
    const float eye[3] = {positions[0], positions[1] + 1.62f, positions[2]};
    ts_walk_start(walk, eye);
    WalkInput in{};
    in.right_x = rotations[0], in.right_z = rotations[1], in.forward_x = rotations[2], in.forward_z = rotations[3];
    in.forward = scales[0], in.right = scales[1];
    in.crouch = size % 2, in.sprint = (size / 2) % 2;
    float out[3];
    for (int i = 0; i < 6; ++i) {
        if (i == 2) ts_walk_jump(walk);
        ts_walk_tick(walk, i == 5 ? opacities[0] : 1.f / 30, &in, out);
    }
    WalkState state;
    ts_walk_state(walk, &state);
    ts_walk_free(walk);
    return 0;
}
