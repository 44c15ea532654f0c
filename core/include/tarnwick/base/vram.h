// The process-wide record of the render device's video-memory budget and the
// machine's physical memory, and the texture ceiling derived from them. All
// of it is atomic: any thread may read or set it.
#pragma once

#include <cstdint>

namespace tarnwick {

using VramBudgetListener = void (*)(uint64_t budget_bytes);

// Stores the budget; when it differs from the stored one, logs INFO "vram:
// device budget B bytes -> viewer texture ceiling C bytes" and calls the
// listener (on this thread). The same value again does nothing.
void set_device_vram_budget(uint64_t bytes);
// Stores bytes only when it is not 0 and no budget is stored yet; true when
// stored. Neither logs nor calls the listener.
bool offer_device_vram_budget(uint64_t bytes);
// The stored budget, 0 while unknown.
uint64_t device_vram_budget();
// 256 MiB while the budget is unknown; else budget / 6 within 128 MiB..2 GiB.
uint64_t viewer_texture_ceiling();

void set_vram_budget_listener(VramBudgetListener listener);
VramBudgetListener vram_budget_listener();

void set_host_memory(uint64_t bytes);
uint64_t host_memory();  // 0 while unknown
// Start-up: stores the machine's total physical memory with set_host_memory;
// stores nothing when the system cannot tell it.
void record_host_memory();

// Budget and host memory back to 0; the listener stays.
void reset_vram_state();

}  // namespace tarnwick
