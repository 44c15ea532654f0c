/*
 * Fetches clipboard text through the platform function and remembers whether it was cut.
 */
#include "clipboard.h"

namespace tarnwick::ui {

std::u16string SystemClipboard::clipboard_text() {
    ClipboardRead read = read_system_clipboard(limit);
    cut_ = read.cut;
    return std::move(read.text);
}

}  // namespace tarnwick::ui
