#include "clipboard.h"

namespace tarnwick::ui {

// Native builds run the tests only, which bring their own host.
bool write_system_clipboard(std::u16string_view) { return false; }
ClipboardRead read_system_clipboard(uint64_t) { return {}; }

}  // namespace tarnwick::ui
