// A captured frame onto the clipboard in two forms: the registered "PNG"
// format and CF_DIBV5 (tarnwick/viewer_records/capture/clipboard_frame.h makes both).
// Called on the window's thread only. Sizes are SIZE_T throughout: a large
// still is a gigabyte.
//
// Log lines (WARN): "capture: a {}x{} frame could not be prepared for the
// clipboard (PNG {} bytes, DIB {} bytes)", "capture: the clipboard is held
// by another window (GetLastError {})", "capture: the clipboard accepted
// neither format of a {}x{} frame".
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>

namespace tarnwick::dopus {

// A movable global block holding the bytes, unlocked; null when it cannot
// be had.
HGLOBAL global_copy(std::span<const uint8_t> bytes);

// Empties the clipboard (opened for `window`) and puts the frame on it; true
// when at least one form went on.
bool copy_frame_to_clipboard(HWND window, std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
                             bool alpha);

}  // namespace tarnwick::dopus
