// What the placement operations keep in the window's record: the measured
// flat face, the floor offset and the height cache.
#pragma once

#include <array>
#include <cstdint>

#include "tarnwick/base/vec.h"

namespace tarnwick::dopus {

// The model's largest flat face as measured: its outward normal in the
// frame the measurement was taken in (node 0's world matrix then).
struct FlatFaceMeasure {
    bool measured = false;
    Vec3 normal{0, -1, 0};
    Mat4 frame;
    double area = 0;
};

// The lowest point of one node along up, valid for the same node, scene
// content (the window's content serial) and a bitwise-equal world matrix.
struct HeightCache {
    bool valid = false;
    bool has_height = false;
    int32_t node = -1;
    uint64_t content = 0;
    std::array<float, 16> matrix{};
    float lowest = 0;
    uint64_t computed = 0;  // how many times the lowest point was measured
};

struct PlacementState {
    FlatFaceMeasure flat_face;
    float floor_offset = 0;  // added to the floor height
    // Only a memo of a height measured from the scene: height_above_floor
    // fills it through a const window, and nothing the user sees reads it.
    mutable HeightCache height;
};

}  // namespace tarnwick::dopus
