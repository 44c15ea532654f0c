#include "viewer_window/state/guarded_text.h"

#include <cstdint>

namespace tarnwick::dopus {
namespace {

constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                            PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

// The readable bytes from `at` to the end of its region; 0 when it is not
// committed, is a guard page or is not readable.
size_t readable_bytes(uintptr_t at) {
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof(region)) != sizeof(region)) return 0;
    if (region.State != MEM_COMMIT) return 0;
    if (region.Protect & (PAGE_GUARD | PAGE_NOACCESS)) return 0;
    if (!(region.Protect & kReadable)) return 0;
    const uintptr_t end = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
    return end > at ? size_t(end - at) : 0;
}

}  // namespace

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
