// The system clipboard as the toolkit's host: copying and reading UTF-16
// text. Reading stops at a limit; a text longer than the limit is cut, and
// the host says so, so that the root can report the paste as cut instead of
// pasting a silently shortened text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tarnwick/ui/widget.h"

namespace tarnwick::ui {

// The largest text a widget takes in: the script console's 4194304
// characters. The system host reads up to this many.
inline constexpr uint64_t kClipboardReadLimit = 4194304;

struct ClipboardRead {
    std::u16string text;
    bool cut = false;  // the clipboard held more than the limit
};

// The platform's clipboard (Windows; the POSIX body has none: copying fails
// and reading gives an empty text).
bool write_system_clipboard(std::u16string_view text);
ClipboardRead read_system_clipboard(uint64_t limit);

class SystemClipboard : public WidgetHost {
public:
    uint64_t limit = kClipboardReadLimit;

    bool copy_text(std::u16string_view text) override { return write_system_clipboard(text); }
    std::u16string clipboard_text() override;
    bool clipboard_text_cut() const override { return cut_; }

private:
    bool cut_ = false;
};

}  // namespace tarnwick::ui
