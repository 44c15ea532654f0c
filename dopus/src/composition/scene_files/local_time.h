// Seconds since 1970 as the user's local calendar time: one small call with
// a Windows and a POSIX body.
#pragma once

#include <cstdint>

namespace tarnwick::dopus {

struct LocalTime {
    int32_t year = 0, month = 0, day = 0, hour = 0, minute = 0;
};

// False when the system cannot turn the time into local time.
bool local_time_of(int64_t seconds, LocalTime& out);

}  // namespace tarnwick::dopus
