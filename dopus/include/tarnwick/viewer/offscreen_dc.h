// A memory device context for painting off screen: the window's back buffer
// and the painters' scratch surfaces, the plug-in's and the activity
// window's cards.
#pragma once

#include <windows.h>

#include <cstdint>

namespace tarnwick::dopus {

// A memory device context with the bitmap selected into it. Released by
// selecting the displaced object back, deleting the context, deleting the
// bitmap, and zeroing the record.
struct OffscreenDC {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ displaced = nullptr;
    int32_t width = 0, height = 0;  // bookkeeping: the bitmap's size
    void* bits = nullptr;           // a DIB section's pixels, when the bitmap is one

    OffscreenDC() = default;
    OffscreenDC(const OffscreenDC&) = delete;
    OffscreenDC& operator=(const OffscreenDC&) = delete;
    ~OffscreenDC() { release(); }
    void release();
    // Makes the context a top-down 32-bit DIB section of width x height
    // (B, G, R, X bytes, rows of width x 4), compatible with `reference`.
    // Kept as it is when the size is the same (its pixels too); a new size
    // gives a fresh, uninitialised bitmap. False, and nothing changed, for a
    // width or height of 0 or less; false, and the context empty, when the
    // system refuses the context or the bitmap.
    bool ensure(HDC reference, int32_t width, int32_t height);
};

}  // namespace tarnwick::dopus
