// Small services every host of the viewer gives the same way: the clipboard's
// text, the third-party notices beside the render helper, and a picture as
// the bitmap the file manager and the shell take.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tarnwick::dopus {

// The clipboard's Unicode text up to its first zero (never past the block),
// cut to `limit` units; empty when there is none or the clipboard is busy.
// Only opens, reads and closes: nothing on the clipboard changes.
std::wstring read_clipboard_text(HWND owner, size_t limit);
// Puts the text on the clipboard in place of what is there; false (with
// nothing changed where the clipboard allows) when it is refused.
bool write_clipboard_text(HWND owner, const std::wstring& text);

// "THIRD-PARTY-NOTICES.md" beside the render helper found beside `module`,
// made canonical; empty unless it is a regular file (not a folder, link or
// junction).
std::wstring notices_path_beside(HMODULE module);

// A B,G,R,A picture (4 bytes a pixel, rows top first) as a top-down 32-bit
// DIB section. The caller owns the bitmap; null when a side is 0 or above
// 32768, the view holds fewer than width x height x 4 bytes, or GDI refuses.
HBITMAP bgra_to_hbitmap(std::span<const uint8_t> pixels, uint32_t width, uint32_t height);

}  // namespace tarnwick::dopus
