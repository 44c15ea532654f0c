// The core's vectors and matrices as lists of floats, for comparing records'
// members in tests.
#pragma once

#include <iterator>
#include <vector>

#include "tarnwick/base/vec.h"

namespace tw_test {

inline std::vector<float> values(const tarnwick::Vec3& v) { return {v.x, v.y, v.z}; }
inline std::vector<float> values(const tarnwick::Vec4& v) { return {v.x, v.y, v.z, v.w}; }
inline std::vector<float> values(const tarnwick::Mat4& m) { return {std::begin(m.m), std::end(m.m)}; }

inline const std::vector<float> identity_matrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace tw_test
