// The activity ring: a serving viewer's newest 128 activity entries in a
// named shared section, read by any number of readers in this or other
// processes of the user without blocking the writer. Each slot is guarded by
// a sequence word (2n - 1 while entry n is written, 2n once complete); an
// event "<section>.Ready" is pulsed after each entry.
//
// Section "Local\Tarnwick.Activity.<leaf of the name>", little-endian:
//   0 "TWAR", 4 version 1, 8 slot count 128, 12 slot size 87,120,
//   16 published (u64), 24 the slots; entry n in slot (n - 1) mod 128.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tarnwick/platform/activity_entry.h"

namespace tarnwick::platform {

inline constexpr uint32_t ACTIVITY_SLOTS = 128;
inline constexpr uint32_t ACTIVITY_SLOT_BYTES = 87'120;
inline constexpr uint32_t ACTIVITY_HEADER_BYTES = 24;
inline constexpr uint64_t ACTIVITY_RING_BYTES = ACTIVITY_HEADER_BYTES + uint64_t(ACTIVITY_SLOTS) * ACTIVITY_SLOT_BYTES;
inline constexpr uint32_t ACTIVITY_TEXT_BYTES = 4096;
inline constexpr uint32_t ACTIVITY_PICTURE_WIDTH = 192;
inline constexpr uint32_t ACTIVITY_PICTURE_HEIGHT = 108;
static_assert(ACTIVITY_RING_BYTES == 11'151'384);
static_assert(80 + ACTIVITY_TEXT_BYTES + ACTIVITY_PICTURE_WIDTH * ACTIVITY_PICTURE_HEIGHT * 4 == ACTIVITY_SLOT_BYTES);

class ActivityRing {
public:
    // Makes the section and event and becomes the writer; null on failure.
    // A section of that name made by someone else is used only when it is
    // the full ring's size; it is then taken over (published starts at 0).
    static std::unique_ptr<ActivityRing> create(std::string_view name);
    // Maps an existing ring for reading; null when it is missing, smaller
    // than a ring or its header differs.
    static std::unique_ptr<ActivityRing> open(std::string_view name);
    ~ActivityRing();
    ActivityRing(const ActivityRing&) = delete;
    ActivityRing& operator=(const ActivityRing&) = delete;

    // The new entry's number, or 0 when this instance is not the writer.
    // One writer thread only.
    uint64_t push(const ActivityEntry& entry);
    // The number of the newest entry, 0 when none.
    uint64_t head() const;
    // Copies entry n into `out` when it is still in the ring and was read
    // whole; `out` is untouched otherwise.
    bool read(uint64_t n, ActivityEntry& out) const;
    // The event pulsed after each push; null when there is none.
    HANDLE ready_event() const;

    struct Impl;

private:
    explicit ActivityRing(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// "Local\Tarnwick.Activity." + the text after the name's last backslash.
std::wstring activity_ring_name(std::string_view name);
// The largest length <= limit that does not end inside a UTF-8 sequence.
size_t utf8_prefix_length(std::string_view text, size_t limit);

}  // namespace tarnwick::platform
