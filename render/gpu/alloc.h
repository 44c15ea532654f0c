// The GPU memory allocator: suballocates large device-memory blocks, keeps a
// VRAM budget and a system-memory budget, lets one pressure hook give memory
// back before a refusal, and names every allocation still live at shutdown.
// No lock: one thread uses an allocator at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <utility>
#include <vector>

#include <vulkan/vulkan.h>

#include "gpu/device.h"

namespace tarnwick::render {

struct Allocation_Site {
    const char* file = "";
    uint32_t line = 0;
    uint32_t column = 0;
    const char* function = "";

    static Allocation_Site here(std::source_location l = std::source_location::current()) {
        return {l.file_name(), l.line(), l.column(), l.function_name()};
    }
};

struct Live_Range {
    uint64_t offset = 0;
    uint64_t size = 0;
    bool linear = false;
    Allocation_Site site;
};

struct Free_Range {
    uint64_t offset = 0;
    uint64_t size = 0;
};

struct Memory_Block {
    VkDeviceMemory memory = VK_NULL_HANDLE;  // null: a free slot
    uint64_t size = 0;
    uint32_t type = 0;
    void* mapped = nullptr;
    std::vector<Free_Range> free_ranges;  // sorted, never touching
    std::vector<Live_Range> live_ranges;  // sorted by offset
};

// An all-zero Allocation stands for none.
struct Allocation {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    uint64_t offset = 0;
    uint64_t size = 0;
    int64_t block = 0;
    void* mapped = nullptr;
};

struct Memory_Request {
    uint64_t size = 0;
    uint64_t alignment = 1;
};

// phase 0: asked to give memory back for `size` bytes (true when it did);
// 1: the retry succeeded; 2: the retry was refused.
using Pressure_Hook = bool (*)(void* user, int phase, uint64_t size);

struct Gpu_Allocator {
    const Device* device = nullptr;
    std::vector<Memory_Block> blocks;
    uint64_t granularity = 1;
    uint64_t atom = 1;
    uint64_t vram_budget = 0;
    uint64_t forced_budget = 0;
    uint64_t vram_committed = 0;
    uint64_t system_committed = 0;
    uint64_t system_budget = 0;
    uint64_t live_bytes = 0;
    bool poison_on = false;
    uint32_t poison_pattern = 0;
    std::string poison_site;
    bool poison_log = false;
    bool quiet = false;
    Pressure_Hook pressure_hook = nullptr;
    void* hook_user = nullptr;
    bool in_hook = false;
    bool retrying = false;
};

// A new allocator for the device; `forced_budget` (bytes, 0 = none) sets both
// budgets. Reads the poisoning switches and logs the budget line.
Gpu_Allocator allocator_init_forced(const Device& device, uint64_t forced_budget);

// Out_Of_Device_Memory on a refusal (budget, driver out of memory), or what
// vk_check gives for another failure of vkAllocateMemory. The Allocation is
// all zero on failure.
std::pair<Vk_Error, Allocation> reserve(Gpu_Allocator& allocator, Memory_Request requirements, uint32_t type,
                                        bool linear, bool map, const Allocation_Site& site);
// Gives a suballocation back; harmless on an all-zero Allocation. A second
// free logs the double-free line and changes nothing.
void block_free(Gpu_Allocator& allocator, const Allocation& allocation);
// Frees every block. Each allocation still live is logged with its size and
// creation site; a debug build then stops (a leak is a programming error),
// a release build carries on so that the helper's exit code stays its own.
void allocator_destroy(Gpu_Allocator& allocator);
void report_refusal(Gpu_Allocator& allocator, uint64_t size, bool vram);
bool is_vram_type(const Gpu_Allocator& allocator, uint32_t type);
void release_empty_blocks(Gpu_Allocator& allocator);
// 4 MiB for a device-local host-visible type on a device that also has
// plain device-local memory, else 64 MiB.
uint64_t default_block_size(const Gpu_Allocator& allocator, uint32_t type);

// First fit of `size` in a block, keeping linear and non-linear resources on
// separate `granularity` pages. Returns the offset.
std::optional<uint64_t> carve(Memory_Block& block, uint64_t size, uint64_t alignment, uint64_t granularity,
                              bool linear, const Allocation_Site& site);

// The process-wide count of refusals reported so far.
uint64_t refusal_count();

}  // namespace tarnwick::render
