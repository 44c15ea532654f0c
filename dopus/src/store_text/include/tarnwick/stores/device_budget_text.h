// The text of the user store "device_budget.ini": the last video-memory
// budget the render helper reported on each machine and display adapter, the
// newest of at most 8 "KEY=BYTES" lines first, and the texture ceiling a
// budget gives. Pure functions; the store is the viewer's
// (device_budget_store.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::dopus {

inline constexpr uint64_t smallest_remembered_budget = 520093696;     // 496 MiB
inline constexpr uint64_t largest_remembered_budget = 274877906944;   // 256 GiB
inline constexpr size_t device_budget_records = 8;

// 256 MiB for 0; else budget / 6 within 128 MiB..2 GiB.
uint64_t texture_ceiling_for(uint64_t budget);
// The budget of the first record with `key` when it lies in the accepted
// range; 0 otherwise or without such a record.
uint64_t find_device_budget(std::string_view text, std::string_view key);
// The new record first, then the old text's readable records of other keys,
// at most 8 in all.
std::string device_budget_text(std::string_view old_text, std::string_view key, uint64_t budget);

}  // namespace tarnwick::dopus
