/*
 * Walks the range one memory region at a time with VirtualQuery and gives up at the first region
 * that is uncommitted, guarded or closed to the wanted access; an empty range passes without a
 * query.
 */
#include "section_check.h"

#include <windows.h>

namespace tarnwick::platform {

bool committed_range(const void* base, uint64_t bytes, bool write) {
    const auto* at = static_cast<const uint8_t*>(base);
    const auto* end = at + bytes;
    const DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                           PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    const DWORD writable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    while (at < end) {
        MEMORY_BASIC_INFORMATION info{};
        if (VirtualQuery(at, &info, sizeof info) != sizeof info) return false;
        if (info.State != MEM_COMMIT || (info.Protect & PAGE_GUARD) != 0) return false;
        if ((info.Protect & (write ? writable : readable)) == 0) return false;
        const auto* region_end = static_cast<const uint8_t*>(info.BaseAddress) + info.RegionSize;
        if (region_end <= at) return false;
        // The last region may reach past `end`; the loop then simply stops.
        at = region_end;
    }
    return true;
}

}  // namespace tarnwick::platform
