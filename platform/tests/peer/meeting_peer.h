// What the presence and activity-ring tests and their peer process share:
// the names of a run's coordination objects and the entries the ring tests
// push, which carry their own number so that a torn read shows.
#pragma once

#include <string>

#include "tarnwick/platform/activity_ring.h"

namespace meeting_peer {

inline constexpr int EXIT_NO_RING = 4;
inline constexpr int EXIT_TORN = 5;
inline constexpr int EXIT_TIMEOUT = 6;
inline constexpr int EXIT_NOTHING_READ = 7;

inline std::wstring start_name(const std::wstring& tag) { return L"Local\\tw-meet-" + tag + L"-start"; }
inline std::wstring step_name(const std::wstring& tag) { return L"Local\\tw-meet-" + tag + L"-step"; }
inline std::wstring done_name(const std::wstring& tag) { return L"Local\\tw-meet-" + tag + L"-done"; }

// Entry n: its number in the phrase, the detail and every picture byte, with
// sizes that change from entry to entry.
inline tarnwick::platform::ActivityEntry numbered_entry(uint64_t n) {
    tarnwick::platform::ActivityEntry entry;
    entry.group = n / 3;
    entry.job = n;
    entry.time_ms = 1000 + n;
    entry.phrase = "entry " + std::to_string(n);
    entry.detail = std::string(size_t(n % 2000), char('a' + n % 26));
    entry.picture_width = uint32_t(1 + n % 192);
    entry.picture_height = uint32_t(1 + n % 108);
    entry.picture.assign(size_t(entry.picture_width) * entry.picture_height * 4, uint8_t(n));
    return entry;
}

inline bool entry_is_whole(const tarnwick::platform::ActivityEntry& entry, uint64_t n) {
    const auto expected = numbered_entry(n);
    return entry.id == n && entry.group == expected.group && entry.job == n && entry.time_ms == expected.time_ms &&
           entry.phrase == expected.phrase && entry.detail == expected.detail &&
           entry.picture_width == expected.picture_width && entry.picture_height == expected.picture_height &&
           entry.picture == expected.picture;
}

}  // namespace meeting_peer
