/*
 * Converts Unix seconds to local calendar fields with localtime_r, giving full years and months
 * from 1 to 12.
 */
#include <ctime>

#include "composition/scene_files/local_time.h"

namespace tarnwick::dopus {

bool local_time_of(int64_t seconds, LocalTime& out) {
    const time_t t = time_t(seconds);
    // Refuses a time that a narrower time_t would cut.
    if (int64_t(t) != seconds) return false;
    std::tm parts{};
    if (!localtime_r(&t, &parts)) return false;
    out = {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min};
    return true;
}

}  // namespace tarnwick::dopus
