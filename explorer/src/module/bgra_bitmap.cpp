#include "module/bgra_bitmap.h"

#include <cstring>

namespace tarnwick::explorer {

HBITMAP bgra_to_hbitmap(std::span<const uint8_t> pixels, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0 || width > 32768 || height > 32768) return nullptr;
    const uint64_t bytes = uint64_t(width) * height * 4;
    if (pixels.size() < bytes) return nullptr;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = LONG(width);
    info.bmiHeader.biHeight = -LONG(height);  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        if (bitmap) DeleteObject(bitmap);
        return nullptr;
    }
    std::memcpy(bits, pixels.data(), size_t(bytes));
    return bitmap;
}

}  // namespace tarnwick::explorer
