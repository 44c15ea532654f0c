// The walk over splat arrays handed in unchecked: the bytes are read as 11
// floats a splat (position, rotation, scale, opacity), so every value a
// float can hold reaches the build; the first splat's position (less an eye
// height) is where the walker starts, and a few frames of input follow.
//
// The build's cost follows the cloud's extent (up to its 8M-brick grid), so
// positions are folded into a few metres and a floor is laid under the
// walker's start (its search for ground spans many columns) unless the bytes
// left over after the last splat number 43: the wide grids and the search
// are reached by those inputs. At most 64 splats are read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fold_positions.h"
#include "splats/abi.h"

// Appends an opaque disc a metre wide under `at` (three floats): a walker
// started above it finds its ground at once instead of searching a wide
// ring of columns for one.
void add_floor_under(const float* at, std::vector<float>& positions, std::vector<float>& rotations,
                     std::vector<float>& scales, std::vector<float>& opacities) {
    const float where[3] = {at[0], at[1], at[2]};
    positions.insert(positions.end(), where, where + 3);
    rotations.insert(rotations.end(), {0, 0, 0, 1});
    scales.insert(scales.end(), {0.5f, 0.005f, 0.5f});
    opacities.push_back(1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr size_t splat_bytes = 11 * sizeof(float);
    if (size > 64 * splat_bytes + 43) return 0;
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
    const bool as_they_stand = size % splat_bytes == 43;
    if (!as_they_stand) {
        fold_positions(positions.data(), count);
        add_floor_under(positions.data(), positions, rotations, scales, opacities);
    }
    SplatWalk* walk = ts_walk_build_splats(positions.data(), rotations.data(), scales.data(), opacities.data(),
                                           int64_t(opacities.size()));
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
