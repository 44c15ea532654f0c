// The control activity entry a viewer window pushes into its control
// session's activity ring. The record is the ring's own (one definition, in
// a portable header the ring includes); this adds the window's limits.
#pragma once

#include <chrono>
#include <cstdint>

#include "tarnwick/platform/activity_entry.h"

namespace tarnwick::dopus {

using ActivityEntry = platform::ActivityEntry;

// What the ring keeps of an entry: at most this many bytes of phrase and
// command together, and a picture of at most 192 x 108 pixels.
inline constexpr uint32_t activity_text_bytes = 4096;
inline constexpr uint32_t activity_picture_width = 192;
inline constexpr uint32_t activity_picture_height = 108;

// A call's duration for `duration_us`: whole microseconds, 4294967295 for
// anything longer (and 0 for a negative duration).
uint32_t activity_duration_us(std::chrono::nanoseconds duration);

}  // namespace tarnwick::dopus
