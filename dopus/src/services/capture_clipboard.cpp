/*
 * Puts a captured frame on the Windows clipboard in two forms, a PNG under the registered name
 * "PNG" and a CF_DIBV5 bitmap. Both are encoded before the clipboard is opened, so a failed encode
 * leaves its present content alone and no other program is kept waiting while the work runs.
 */
#include "tarnwick/viewer/capture_clipboard.h"

#include <cstring>
#include <vector>

#include "tarnwick/base/log.h"
#include "tarnwick/viewer_records/capture/clipboard_frame.h"

namespace tarnwick::dopus {

// The caller owns the returned block until the clipboard accepts it. SetClipboardData requires
// movable memory, hence GMEM_MOVEABLE.
HGLOBAL global_copy(std::span<const uint8_t> bytes) {
    const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, SIZE_T(bytes.size()));
    if (!block) return nullptr;
    void* into = GlobalLock(block);
    if (!into) {
        GlobalFree(block);
        return nullptr;
    }
    if (!bytes.empty()) std::memcpy(into, bytes.data(), bytes.size());
    GlobalUnlock(block);
    return block;
}

namespace {

// Puts a copy of the bytes under the format; the clipboard owns a block it
// took, a refused one is freed here.
bool put(UINT format, const std::vector<uint8_t>& bytes) {
    const HGLOBAL block = global_copy(bytes);
    if (!block) return false;
    if (SetClipboardData(format, block)) return true;
    GlobalFree(block);
    return false;
}

}  // namespace

bool copy_frame_to_clipboard(HWND window, std::span<const uint8_t> pixels, uint32_t width, uint32_t height,
                             bool alpha) {
    // Dividing instead of multiplying keeps the size test from overflowing: 800 bytes at width 10
    // hold 20 rows, so a height of 21 is refused.
    if (width == 0 || height == 0 || pixels.size() / 4 / width < height) return false;
    const std::vector<uint8_t> png = clipboard_png(pixels, width, height, alpha);
    const std::vector<uint8_t> dib = make_dib_v5(pixels, width, height, alpha);
    if (png.empty() || dib.empty()) {
        TW_WARN("capture: a {}x{} frame could not be prepared for the clipboard (PNG {} bytes, DIB {} bytes)", width,
                height, png.size(), dib.size());
        return false;
    }
    if (!OpenClipboard(window)) {
        TW_WARN("capture: the clipboard is held by another window (GetLastError {})", uint32_t(GetLastError()));
        return false;
    }
    EmptyClipboard();
    bool png_on = false;
    if (const UINT format = RegisterClipboardFormatW(L"PNG")) png_on = put(format, png);
    // The bitmap alone counts as success; if it is refused, the result rests on whether the PNG
    // went in.
    if (put(CF_DIBV5, dib)) {
        CloseClipboard();
        return true;
    }
    CloseClipboard();
    if (!png_on) TW_WARN("capture: the clipboard accepted neither format of a {}x{} frame", width, height);
    return png_on;
}

}  // namespace tarnwick::dopus
