// u64 arithmetic that sticks at UINT64_MAX instead of wrapping. Sizes read
// from files go through these before they are compared with any limit.
#pragma once

#include <cstdint>

namespace tarnwick {

constexpr uint64_t saturating_add(uint64_t a, uint64_t b) {
    return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

constexpr uint64_t saturating_mul(uint64_t a, uint64_t b) {
    return (a != 0 && b > UINT64_MAX / a) ? UINT64_MAX : a * b;
}

}  // namespace tarnwick
