/*
 * Checks an address range against the system's page map before touching it, so that a bad pointer
 * yields false instead of an access violation. A per-region query reports how many bytes are
 * usable from an address; the range check walks regions with it, the two copies run only after
 * that check passes, and the text reader queries as it goes because its length is unknown.
 */
#include "viewer_window/state/guarded_text.h"

#include <cstdint>
#include <cstring>

namespace tarnwick::dopus {
namespace {

constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                            PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

constexpr DWORD kWritable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

// The accessible bytes from `at` to the end of its region; 0 when it is not
// committed, is a guard page or is not readable (writable when asked).
size_t accessible_bytes(uintptr_t at, bool writable) {
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof(region)) != sizeof(region)) return 0;
    if (region.State != MEM_COMMIT) return 0;
    // PAGE_GUARD is a modifier added to a base protection, so a guard page would still match the
    // mask tested next; touching one raises an exception.
    if (region.Protect & (PAGE_GUARD | PAGE_NOACCESS)) return 0;
    if (!(region.Protect & (writable ? kWritable : kReadable))) return 0;
    // The region's base lies at or below the queried address, so the size counts from the base:
    // base 0x10000, size 0x2000 and address 0x10800 leave 0x1800 bytes.
    const uintptr_t end = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
    return end > at ? size_t(end - at) : 0;
}

size_t readable_bytes(uintptr_t at) { return accessible_bytes(at, false); }

}  // namespace

bool guarded_range(uintptr_t address, size_t bytes, bool writable) {
    if (!address || bytes == 0 || address + bytes < address) return false;
    const uintptr_t end = address + bytes;
    for (uintptr_t at = address; at < end;) {
        const size_t n = accessible_bytes(at, writable);
        if (n == 0) return false;
        // Comparing the remaining distance first keeps the step from passing the end or wrapping
        // at the top of the address space.
        at = end - at <= n ? end : at + n;
    }
    return true;
}

bool guarded_read(uintptr_t address, void* out, size_t bytes) {
    if (!guarded_range(address, bytes, false)) return false;
    std::memcpy(out, reinterpret_cast<const void*>(address), bytes);
    return true;
}

bool guarded_write(uintptr_t address, const void* data, size_t bytes) {
    if (!guarded_range(address, bytes, true)) return false;
    std::memcpy(reinterpret_cast<void*>(address), data, bytes);
    return true;
}

bool read_guarded_wide_text(LPARAM address, std::wstring& out, size_t max_chars) {
    out.clear();
    uintptr_t at = uintptr_t(address);
    if (!at || (at & 1)) return false;
    std::wstring text;
    // Up to max_chars characters and their NUL.
    while (text.size() <= max_chars) {
        const size_t bytes = readable_bytes(at);
        if (bytes < sizeof(wchar_t)) return false;
        size_t chars = bytes / sizeof(wchar_t);
        // One place beyond the bound is for the NUL: with a bound of 4, "abcd" passes on its fifth
        // character, while five characters without a NUL end the loop and fail.
        if (chars > max_chars + 1 - text.size()) chars = max_chars + 1 - text.size();
        const auto* p = reinterpret_cast<const wchar_t*>(at);
        for (size_t i = 0; i < chars; ++i) {
            if (p[i] == L'\0') {
                text.append(p, i);
                out = std::move(text);
                return true;
            }
        }
        text.append(p, chars);
        at += chars * sizeof(wchar_t);
    }
    return false;
}

}  // namespace tarnwick::dopus
