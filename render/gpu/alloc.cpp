/*
 * Hands out ranges of Vulkan memory carved from larger blocks, each block being one
 * vkAllocateMemory result, and holds the committed total under a VRAM and a system budget. A
 * reservation tries the existing blocks of its memory type, then a new block within the budget;
 * when the VRAM budget refuses, a pressure hook may give memory back for another try. Freeing
 * returns a range to its block, but the memory stays committed until release_empty_blocks or
 * allocator_destroy frees the block. Allocations name their block by index, so a released block
 * stays in the table as an empty slot. Nothing here locks the allocator's state.
 */
#include "gpu/alloc.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include <fmt/format.h>

#include "gpu/log_stream.h"
#include "gpu/poison.h"
#include "gpu/vk_dispatch.h"

namespace tarnwick::render {

namespace {

constexpr uint64_t mib = 1024ull * 1024;
// Shared by all allocators of the process, hence atomic; it numbers the refusal records.
std::atomic<uint64_t> refusals{0};

// Tells whether two ranges touch a common page even when their bytes are disjoint: with
// granularity 1024, bytes 0 to 999 and 1000 to 1099 both use page 0. Both sizes must be nonzero,
// as the last byte is found by subtracting 1.
bool pages_overlap(uint64_t a_offset, uint64_t a_size, uint64_t b_offset, uint64_t b_size, uint64_t granularity) {
    const uint64_t a_first = a_offset / granularity, a_last = (a_offset + a_size - 1) / granularity;
    const uint64_t b_first = b_offset / granularity, b_last = (b_offset + b_size - 1) / granularity;
    return a_first <= b_last && b_first <= a_last;
}

// Vulkan requires linear and non-linear resources to keep to separate pages of
// bufferImageGranularity bytes, so only live ranges of the other kind count. Empty ranges are
// skipped because pages_overlap can't take size 0.
bool shares_page(const Memory_Block& block, uint64_t candidate, uint64_t size, uint64_t granularity, bool linear) {
    for (const Live_Range& live : block.live_ranges) {
        if (live.size == 0 || live.linear == linear) continue;
        if (pages_overlap(live.offset, live.size, candidate, size, granularity)) return true;
    }
    return false;
}

// Accepts any multiple, not just powers of two; 0 and 1 leave the value as it is, which also
// avoids a modulo by zero. Near the top of the 64-bit range the sum can wrap, which carve detects.
uint64_t round_up(uint64_t value, uint64_t multiple) {
    if (multiple < 2) return value;
    const uint64_t rem = value % multiple;
    return rem ? value + (multiple - rem) : value;
}

// Returns a reference so that callers can both read and change the counter. A type must map to the
// same counter when its block is added and when it is released.
uint64_t& committed(Gpu_Allocator& a, uint32_t type) {
    return is_vram_type(a, type) ? a.vram_committed : a.system_committed;
}

// Declared ahead because refuse and reserve_once call each other.
std::pair<Vk_Error, Allocation> reserve_once(Gpu_Allocator& a, Memory_Request req, uint32_t type, bool linear,
                                             bool map, const Allocation_Site& site);

// Finishes a reservation whose range carve has already marked live. The address is set whenever
// the block is mapped, even if this request did not ask for mapping. The index is stored rather
// than a pointer because the block table may move when it grows.
std::pair<Vk_Error, Allocation> succeed(Gpu_Allocator& a, size_t block_index, uint64_t offset, uint64_t size,
                                        const Allocation_Site& site) {
    Memory_Block& block = a.blocks[block_index];
    a.live_bytes += size;
    Allocation allocation;
    allocation.memory = block.memory;
    allocation.offset = offset;
    allocation.size = size;
    allocation.block = int64_t(block_index);
    allocation.mapped = block.mapped ? static_cast<uint8_t*>(block.mapped) + offset : nullptr;
    poison_range(a, allocation, site);
    return {Vk_Error::None, allocation};
}

// Handles a request the budget can't hold. The hook is called with 0 to ask for memory; if it gave
// some back, the whole reservation runs again and may end up here again, so asking goes on until
// the request succeeds or the hook gives nothing.
std::pair<Vk_Error, Allocation> refuse(Gpu_Allocator& a, Memory_Request req, uint32_t type, bool linear, bool map,
                                       const Allocation_Site& site, bool vram) {
    // `in_hook` keeps a reservation made inside the hook from calling the hook again; such a
    // request is refused directly.
    if (vram && a.pressure_hook && !a.in_hook && !a.quiet) {
        a.in_hook = true;
        const bool gave_back = a.pressure_hook(a.hook_user, 0, req.size);
        a.in_hook = false;
        if (gave_back) {
            // Only the outermost call clears `retrying` and tells the hook the final outcome, 1
            // for success and 2 for failure, so nested retries report once.
            const bool outer = !a.retrying;
            a.retrying = true;
            auto result = reserve_once(a, req, type, linear, map, site);
            if (outer) {
                a.retrying = false;
                if (a.pressure_hook) {
                    a.in_hook = true;
                    a.pressure_hook(a.hook_user, result.first == Vk_Error::None ? 1 : 2, req.size);
                    a.in_hook = false;
                }
            }
            return result;
        }
    }
    report_refusal(a, req.size, vram);
    return {Vk_Error::Out_Of_Device_Memory, Allocation{}};
}

std::pair<Vk_Error, Allocation> reserve_once(Gpu_Allocator& a, Memory_Request req, uint32_t type, bool linear,
                                             bool map, const Allocation_Site& site) {
    const uint64_t default_size = default_block_size(a, type);
    // 1. Existing blocks of the type.
    for (size_t i = 0; i < a.blocks.size(); ++i) {
        Memory_Block& block = a.blocks[i];
        if (!block.memory || block.type != type) continue;
        // An empty oversized block turns away requests under half its size, so a small one can't
        // pin it and it stays releasable. With a 64 MiB default, an empty 200 MiB block refuses 80
        // MiB but takes 100 MiB.
        if (block.live_ranges.empty() && block.size > default_size && req.size < block.size / 2) continue;
        // A request for mapped memory that lands in a block made unmapped maps
        // that block now (once, for its lifetime); otherwise a host-visible
        // buffer could come back without an address on devices whose only
        // memory type serves images and buffers alike.
        if (map && !block.mapped) {
            void* mapped = nullptr;
            // Maps the whole block because Vulkan allows a memory object only one mapping at a
            // time; each allocation's address is then an offset into it. If mapping fails, the
            // next block is tried.
            if (vk.vkMapMemory(a.device->device, block.memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS) continue;
            block.mapped = mapped;
        }
        if (auto offset = carve(block, req.size, req.alignment, a.granularity, linear, site))
            return succeed(a, i, *offset, req.size, site);
    }
    // 2. A new block.
    uint64_t block_size = req.size <= default_size / 2 ? default_size : req.size;
    // 3. Budget.
    const bool vram = is_vram_type(a, type);
    const uint64_t budget = vram ? a.vram_budget : a.system_budget;
    if (committed(a, type) + block_size > budget) {
        // Empty blocks are given back only now, under budget pressure, so the committed figure has
        // to be read again afterwards.
        release_empty_blocks(a);
        const uint64_t used = committed(a, type);
        if (used + block_size > budget) {
            // A new block may shrink to what the budget has left as long as the request fits. With
            // a 768 MiB budget and 740 MiB committed, a 10 MiB request gets a 28 MiB block instead
            // of 64 MiB. The comparison keeps the unsigned subtraction from wrapping.
            const uint64_t room = used > budget ? 0 : budget - used;
            if (room < req.size) return refuse(a, req, type, linear, map, site, vram);
            block_size = room;
        }
    }
    // 5. Device memory.
    VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    info.allocationSize = block_size;
    info.memoryTypeIndex = type;
    VkMemoryAllocateFlagsInfo flags{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_FLAGS_INFO};
    // Buffers whose device address is taken need memory allocated with this flag. Any buffer may
    // later land in the block, so every block gets it when the device has the feature.
    if (a.device->buffer_device_address) {
        flags.flags = VK_MEMORY_ALLOCATE_DEVICE_ADDRESS_BIT;
        info.pNext = &flags;
    }
    VkDeviceMemory memory = VK_NULL_HANDLE;
    const VkResult result = vk.vkAllocateMemory(a.device->device, &info, nullptr, &memory);
    // Running out in the driver is reported like a budget refusal, but the pressure hook is not
    // asked.
    if (result == VK_ERROR_OUT_OF_HOST_MEMORY || result == VK_ERROR_OUT_OF_DEVICE_MEMORY) {
        report_refusal(a, req.size, vram);
        return {Vk_Error::Out_Of_Device_Memory, Allocation{}};
    }
    if (result != VK_SUCCESS) return {vk_check(result, Vk_Error::Out_Of_Device_Memory), Allocation{}};
    // 6. Record the block.
    committed(a, type) += block_size;
    Memory_Block block;
    block.memory = memory;
    block.size = block_size;
    block.type = type;
    block.free_ranges.reserve(8);
    block.free_ranges.push_back({0, block_size});
    if (map) {
        void* mapped = nullptr;
        if (vk.vkMapMemory(a.device->device, memory, 0, VK_WHOLE_SIZE, 0, &mapped) == VK_SUCCESS) block.mapped = mapped;
    }
    // Reuses the first slot emptied by release_empty_blocks before growing the table; no live
    // allocation can still name such a slot, since only blocks without live ranges are released.
    size_t slot = a.blocks.size();
    for (size_t i = 0; i < a.blocks.size(); ++i)
        if (!a.blocks[i].memory) {
            slot = i;
            break;
        }
    if (slot == a.blocks.size()) {
        if (a.blocks.size() == a.blocks.capacity()) a.blocks.reserve(std::max<size_t>(8, a.blocks.capacity() * 2));
        a.blocks.push_back(std::move(block));
    } else {
        a.blocks[slot] = std::move(block);
    }
    // 7. Carve from it.
    auto offset = carve(a.blocks[slot], req.size, req.alignment, a.granularity, linear, site);
    if (!offset) return {Vk_Error::Out_Of_Device_Memory, Allocation{}};
    return succeed(a, slot, *offset, req.size, site);
}

}  // namespace

uint64_t refusal_count() { return refusals.load(); }

// Types in the main heap count against the VRAM budget, all others against the system budget. If
// no heaps are listed, heap index 0 stands for the main one.
bool is_vram_type(const Gpu_Allocator& a, uint32_t type) {
    const VkPhysicalDeviceMemoryProperties& m = a.device->memory_properties;
    if (type >= m.memoryTypeCount) return false;
    if (m.memoryHeapCount == 0) return m.memoryTypes[type].heapIndex == 0;
    return int(m.memoryTypes[type].heapIndex) == main_heap_index(m);
}

// Blocks are 4 MiB for memory that is both device-local and host-visible, provided the device also
// has a device-local type that is not host-visible. Where no such type exists, as with unified
// memory, they are 64 MiB like the rest.
uint64_t default_block_size(const Gpu_Allocator& a, uint32_t type) {
    const VkPhysicalDeviceMemoryProperties& m = a.device->memory_properties;
    if (type >= m.memoryTypeCount) return 64 * mib;
    const VkMemoryPropertyFlags both = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    if ((m.memoryTypes[type].propertyFlags & both) != both) return 64 * mib;
    for (uint32_t i = 0; i < m.memoryTypeCount; ++i)
        if ((m.memoryTypes[i].propertyFlags & both) == VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) return 4 * mib;
    return 64 * mib;
}

// Keeps a pointer to `device`, which must outlive the allocator. A `forced_budget` of 0 means no
// override; any other value becomes both budgets.
Gpu_Allocator allocator_init_forced(const Device& device, uint64_t forced_budget) {
    Gpu_Allocator a;
    a.device = &device;
    // At least 1, because pages_overlap divides by it; with 1, carve skips the page checks
    // altogether.
    a.granularity = std::max<uint64_t>(1, device.properties.limits.bufferImageGranularity);
    a.atom = std::max<uint64_t>(1, device.properties.limits.nonCoherentAtomSize);
    a.forced_budget = forced_budget;
    const VkPhysicalDeviceMemoryProperties& m = device.memory_properties;
    const int main_heap = main_heap_index(m);
    const uint64_t heap_size = main_heap >= 0 ? m.memoryHeaps[main_heap].size : 0;
    const uint64_t free_figure = free_vram_per_budget(device);
    if (forced_budget) {
        a.vram_budget = a.system_budget = forced_budget;
    } else {
        // Uses the reported free memory, or the heap's full size when that report is 0.
        const uint64_t figure = free_figure ? free_figure : heap_size;
        a.vram_budget = 768 * mib;
        if (figure > 1024 * mib) {
            // Rounds down to 256 MiB steps and leaves 1 GiB for others: 7900 MiB becomes 7680 -
            // 1024 = 6656 MiB. The test above keeps the subtraction from wrapping, and small
            // results, such as 512 MiB from 1700 MiB, leave the 768 MiB minimum in place.
            const uint64_t b = figure / (256 * mib) * (256 * mib) - 1024 * mib;
            if (b > 768 * mib) a.vram_budget = b;
        }
        uint64_t largest_system = 0;
        for (uint32_t i = 0; i < m.memoryHeapCount; ++i)
            if (!(m.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT))
                largest_system = std::max<uint64_t>(largest_system, m.memoryHeaps[i].size);
        // Half the largest heap that is not device-local; with no such heap the 768 MiB minimum
        // applies.
        a.system_budget = std::max<uint64_t>(largest_system / 2, 768 * mib);
    }
    poison_configure(a);
    log_stream_fmt(log_info,
                   "[INFO] tarnwick_render: device-local heap {} bytes, {} free per VK_EXT_memory_budget, VRAM budget "
                   "{} bytes{}",
                   heap_size, free_figure, a.vram_budget, forced_budget ? " (overridden)" : "");
    return a;
}

// First fit: takes the lowest free range that holds the request once aligned, and records it as
// live. Returns nothing, with the block unchanged, if no range fits.
std::optional<uint64_t> carve(Memory_Block& block, uint64_t size, uint64_t alignment, uint64_t granularity,
                              bool linear, const Allocation_Site& site) {
    for (size_t i = 0; i < block.free_ranges.size(); ++i) {
        Free_Range& range = block.free_ranges[i];
        uint64_t candidate = round_up(range.offset, alignment);
        // Moves to the next page if the other kind of resource is on this one. With alignment 256,
        // granularity 1024 and such a range at 0 to 1099, a free range from 1100 gives 1280, which
        // shares page 1, so the candidate becomes 2048.
        if (size != 0 && granularity > 1 && shares_page(block, candidate, size, granularity, linear))
            candidate = round_up(candidate, granularity);
        const uint64_t range_end = range.offset + range.size;
        // The first test catches a round-up that wrapped, and the second must come before the
        // subtraction, which would wrap otherwise.
        if (candidate < range.offset || candidate > range_end || size > range_end - candidate) continue;
        // Moving up clears the neighbour below, but the end may still reach a page used by the
        // other kind above.
        if (size != 0 && granularity > 1 && shares_page(block, candidate, size, granularity, linear)) continue;
        const uint64_t end = candidate + size;
        if (candidate == range.offset && end == range_end) {
            block.free_ranges.erase(block.free_ranges.begin() + ptrdiff_t(i));
        } else if (candidate == range.offset) {
            range.offset = end;
            range.size = range_end - end;
        } else {
            // Bytes skipped for alignment stay free as the shortened range. It is shortened before
            // the insert, which may move the elements and leave `range` dangling.
            range.size = candidate - range.offset;
            if (end < range_end)
                block.free_ranges.insert(block.free_ranges.begin() + ptrdiff_t(i) + 1, Free_Range{end, range_end - end});
        }
        // Keeps the live ranges sorted by offset.
        auto at = std::find_if(block.live_ranges.begin(), block.live_ranges.end(),
                               [&](const Live_Range& l) { return l.offset > candidate; });
        block.live_ranges.insert(at, Live_Range{candidate, size, linear, site});
        return candidate;
    }
    return std::nullopt;
}

std::pair<Vk_Error, Allocation> reserve(Gpu_Allocator& a, Memory_Request req, uint32_t type, bool linear, bool map,
                                        const Allocation_Site& site) {
    return reserve_once(a, req, type, linear, map, site);
}

// Gives a range back and merges it with its free neighbours. The committed total is untouched,
// since the block keeps its memory for later requests.
void block_free(Gpu_Allocator& a, const Allocation& allocation) {
    if (allocation.block < 0 || uint64_t(allocation.block) >= a.blocks.size() || allocation.size == 0) return;
    Memory_Block& block = a.blocks[size_t(allocation.block)];
    auto live = std::find_if(block.live_ranges.begin(), block.live_ranges.end(),
                             [&](const Live_Range& l) { return l.offset == allocation.offset; });
    // An offset that matches no live range is logged and changes nothing, so a repeated free can't
    // add the same bytes to the free list twice.
    if (!block.memory || live == block.live_ranges.end()) {
        log_stream_fmt(log_error,
                       "[ERROR] tarnwick_render: freeing an allocation at offset {} of block {} that is not live - "
                       "double free",
                       allocation.offset, allocation.block);
        return;
    }
    block.live_ranges.erase(live);
    a.live_bytes -= std::min(a.live_bytes, allocation.size);
    auto at = std::find_if(block.free_ranges.begin(), block.free_ranges.end(),
                           [&](const Free_Range& f) { return f.offset > allocation.offset; });
    size_t index = size_t(at - block.free_ranges.begin());
    block.free_ranges.insert(at, Free_Range{allocation.offset, allocation.size});
    auto& f = block.free_ranges;
    // The upper neighbour is merged first, since erasing it leaves `index` valid for the lower
    // one. Freeing 256 to 767 between free ranges 0 to 255 and 768 to 1023 gives 256 to 1023, then
    // 0 to 1023.
    if (index + 1 < f.size() && f[index + 1].offset == f[index].offset + f[index].size) {
        f[index].size += f[index + 1].size;
        f.erase(f.begin() + ptrdiff_t(index) + 1);
    }
    if (index > 0 && f[index - 1].offset + f[index - 1].size == f[index].offset) {
        f[index - 1].size += f[index].size;
        f.erase(f.begin() + ptrdiff_t(index));
    }
}

// Returns blocks without live ranges to the driver, which also ends their mapping. The slot is
// kept with null memory, because removing it would shift the indices held by other allocations.
void release_empty_blocks(Gpu_Allocator& a) {
    for (Memory_Block& block : a.blocks) {
        if (!block.memory || !block.live_ranges.empty()) continue;
        vk.vkFreeMemory(a.device->device, block.memory, nullptr);
        uint64_t& used = committed(a, block.type);
        used -= std::min(used, block.size);
        block.memory = VK_NULL_HANDLE;
        block.size = 0;
        block.mapped = nullptr;
        block.free_ranges.clear();
    }
}

// Logs each refusal in short, unless the allocator is quiet, which also leaves the counter alone.
void report_refusal(Gpu_Allocator& a, uint64_t size, bool vram) {
    if (a.quiet) return;
    log_stream_fmt(log_info,
                   "[INFO] tarnwick_render: refusing a {} byte allocation - the {} budget is {} bytes and {} are "
                   "committed; the render is refused (raise it with --vram-budget <MiB>)",
                   size, vram ? "VRAM" : "system memory", vram ? a.vram_budget : a.system_budget,
                   vram ? a.vram_committed : a.system_committed);
    const uint64_t number = ++refusals;
    // The detailed block listing is written for refusals 1 to 5 and then for every hundredth (100,
    // 200 and so on), so repeated refusals don't flood the helper log.
    if (number > 5 && number % 100 != 0) return;
    std::string record = fmt::format("refusal {}: want {}, budget {}, committed {}, live {}, system memory {}\n",
                                     number, size, a.vram_budget, a.vram_committed, a.live_bytes, a.system_committed);
    for (size_t i = 0; i < a.blocks.size(); ++i) {
        const Memory_Block& block = a.blocks[i];
        if (!block.memory) continue;
        uint64_t held = 0;
        for (const Live_Range& l : block.live_ranges) held += l.size;
        record += fmt::format("  block {}: size {} MB, type {}, {} live range(s) holding {} MB\n", i, block.size >> 20,
                              block.type, block.live_ranges.size(), held >> 20);
    }
    append_helper_log(record);
}

// Names the creation site of each live allocation, then frees all blocks regardless. The device
// must still exist.
void allocator_destroy(Gpu_Allocator& a) {
    // Saved before the counters are reset, because debug builds abort at the end if anything was
    // still live.
    const uint64_t live_on_entry = a.live_bytes;
    for (const Memory_Block& block : a.blocks)
        for (const Live_Range& l : block.live_ranges)
            log_stream_fmt(log_error, "[ERROR] tarnwick_render: allocation of {} bytes from {}:{} was never freed",
                           l.size, l.site.file, l.site.line);
    for (Memory_Block& block : a.blocks)
        if (block.memory) vk.vkFreeMemory(a.device->device, block.memory, nullptr);
    a.blocks.clear();
    a.blocks.shrink_to_fit();
    a.vram_committed = a.system_committed = a.live_bytes = 0;
#ifndef NDEBUG
    if (live_on_entry != 0) {
        log_stream(log_fatal,
                   "allocator_destroy ran with allocations still live - see the [ERROR] lines above for each one's "
                   "size and creation site");
        std::abort();
    }
#else
    (void)live_on_entry;
#endif
}

}  // namespace tarnwick::render
