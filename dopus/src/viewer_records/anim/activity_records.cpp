/*
 * Turns a duration into whole microseconds, held within 32 unsigned bits: 1999 ns gives 1 and -5
 * us gives 0.
 */
#include "viewer_records/anim/activity_records.h"

#include <limits>

namespace tarnwick::dopus {

uint32_t activity_duration_us(std::chrono::nanoseconds duration) {
    const int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
    if (us <= 0) return 0;
    constexpr uint32_t longest = std::numeric_limits<uint32_t>::max();
    return uint64_t(us) >= longest ? longest : uint32_t(us);
}

}  // namespace tarnwick::dopus
