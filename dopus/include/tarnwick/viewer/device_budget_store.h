// The last video-memory budget the render helper reported on this machine
// and display adapter, kept in the user store "device_budget.ini" (the
// newest of at most 8 "KEY=BYTES" lines first), so that the first model
// decode of a run already has a fitting texture ceiling. The text half is
// portable; the store half seeds the core's device budget once per process
// and records every new budget the render client reports.
#pragma once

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

// The computer name, then "|" and each display device id (unique, sorted).
std::string device_budget_key();
// Once per process: the machine's memory to the core, the listener that
// records new budgets, and (unless TARNWICK_VRAM_BUDGET_MB forces one) the
// remembered budget offered to the core.
void load_device_budget_once();
// The budget forced by TARNWICK_VRAM_BUDGET_MB in bytes; 0 when unset,
// malformed or too large.
uint64_t vram_budget_override();

}  // namespace tarnwick::dopus
