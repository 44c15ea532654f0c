// Value types of the whole model: vectors, the column-major 4x4 matrix and
// axis-aligned boxes.
#pragma once

#include <limits>

namespace tarnwick {

struct Vec2 {
    float x = 0, y = 0;
};

struct Vec3 {
    float x = 0, y = 0, z = 0;
};

struct Vec4 {
    float x = 0, y = 0, z = 0, w = 0;
};

// Column-major: element 4c + r is row r of column c; 12, 13, 14 translate.
struct Mat4 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

    // The translation column: a bone's world position in its world matrix.
    Vec3 translation() const { return {m[12], m[13], m[14]}; }
};

// Min x, y, z then max x, y, z. The empty box is +inf / -inf; a box is valid
// only when max >= min on all three axes.
struct Bounds {
    float min_x = std::numeric_limits<float>::infinity();
    float min_y = std::numeric_limits<float>::infinity();
    float min_z = std::numeric_limits<float>::infinity();
    float max_x = -std::numeric_limits<float>::infinity();
    float max_y = -std::numeric_limits<float>::infinity();
    float max_z = -std::numeric_limits<float>::infinity();

    bool valid() const { return max_x >= min_x && max_y >= min_y && max_z >= min_z; }
};

static_assert(sizeof(Vec3) == 12 && sizeof(Mat4) == 64 && sizeof(Bounds) == 24);

}  // namespace tarnwick
