// The pixels of a bitmap a host was handed, for the Windows tests: B, G, R,
// A bytes, rows top first, whichever way the bitmap stores them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace tw_test {

// Empty when the bitmap's width x height rows cannot be read.
inline std::vector<uint8_t> bitmap_pixels(HBITMAP bitmap, int width, int height) {
    std::vector<uint8_t> out(size_t(width) * size_t(height) * 4);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC dc = GetDC(nullptr);
    const int rows = GetDIBits(dc, bitmap, 0, UINT(height), out.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    if (rows != height) out.clear();
    return out;
}

}  // namespace tw_test
