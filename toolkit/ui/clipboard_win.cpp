/*
 * Puts UTF-16 text on the Windows clipboard and reads it back up to a limit. A scoped guard closes
 * the clipboard on the way out, while the memory block is handed over or freed by hand.
 */
#include <windows.h>

#include <cstring>

#include "clipboard.h"

namespace tarnwick::ui {

namespace {

struct OpenedClipboard {
    bool open = OpenClipboard(nullptr) != 0;
    ~OpenedClipboard() {
        if (open) CloseClipboard();
    }
};

}  // namespace

bool write_system_clipboard(std::u16string_view text) {
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    const SIZE_T bytes = (SIZE_T(text.size()) + 1) * sizeof(char16_t);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!memory) return false;
    void* p = GlobalLock(memory);
    if (!p) {
        GlobalFree(memory);
        return false;
    }
    std::memcpy(p, text.data(), text.size() * sizeof(char16_t));
    static_cast<char16_t*>(p)[text.size()] = 0;
    GlobalUnlock(memory);
    OpenedClipboard clipboard;
    // SetClipboardData takes over the block only when it succeeds, so a failure in this chain
    // leaves it ours to free.
    if (!clipboard.open || !EmptyClipboard() || !SetClipboardData(CF_UNICODETEXT, memory)) {
        GlobalFree(memory);
        return false;
    }
    return true;  // the clipboard owns the memory now
}

ClipboardRead read_system_clipboard(uint64_t limit) {
    ClipboardRead out;
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return out;
    OpenedClipboard clipboard;
    if (!clipboard.open) return out;
    HANDLE data = GetClipboardData(CF_UNICODETEXT);
    if (!data) return out;
    const auto* p = static_cast<const char16_t*>(GlobalLock(data));
    if (!p) return out;
    // The text ends at its terminator, but never beyond the block that
    // holds it, whatever the program that put it there wrote.
    const uint64_t units = uint64_t(GlobalSize(data)) / sizeof(char16_t);
    // Counting may run one past the limit to tell a full text from a cut one: with limit 4, six
    // units stop at n = 5 and are cut to 4, while exactly four stop at the terminator, uncut.
    uint64_t n = 0;
    while (n < units && p[n] != 0 && n <= limit) ++n;
    out.cut = n > limit;
    out.text.assign(p, size_t(out.cut ? limit : n));
    GlobalUnlock(data);
    return out;
}

}  // namespace tarnwick::ui
