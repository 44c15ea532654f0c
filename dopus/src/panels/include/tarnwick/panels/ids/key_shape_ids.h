// The control ids of the Key shape sheet, shared by the panel that builds
// the sheet and the window that handles its presses. The sheet opens from
// the Timeline card's "Key shape" button, which carries the sheet's own id;
// its curve, tangent and ease grids are families (motion_controls.h).
#pragma once

#include <cstdint>

namespace tarnwick::dopus::key_shape_ids {

enum : int32_t {
    kSheet = 627,
    kEaseFunctionBase = 660,  // "Sine" .. "Back": base + index, index below kEaseFunctions
    kKeyTypeBase = 672,       // "Key", "Breakdown", "Hold", "Extreme": base + index
};

inline constexpr int32_t kEaseFunctions = 7;
inline constexpr int32_t kKeyTypes = 4;
// The tiles of the family grids: kCurveKindBase, kTangentBase and kEaseBase
// plus index.
inline constexpr int32_t kCurveKinds = 5;
inline constexpr int32_t kTangentModes = 6;
inline constexpr int32_t kEaseSides = 3;

}  // namespace tarnwick::dopus::key_shape_ids
