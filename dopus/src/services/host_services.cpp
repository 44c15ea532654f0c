#include "tarnwick/viewer/host_services.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "tarnwick/platform/render_client.h"

namespace tarnwick::dopus {

std::wstring read_clipboard_text(HWND owner, size_t limit) {
    std::wstring text;
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(owner)) return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* units = static_cast<const wchar_t*>(GlobalLock(data))) {
            const size_t capacity = GlobalSize(data) / sizeof(wchar_t);
            size_t length = 0;
            while (length < capacity && units[length]) ++length;
            text.assign(units, std::min(length, limit));
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

bool write_clipboard_text(HWND owner, const std::wstring& text) {
    if (!OpenClipboard(owner)) return false;
    bool done = false;
    if (EmptyClipboard()) {
        const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
        if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
            if (void* target = GlobalLock(memory)) {
                std::memcpy(target, text.c_str(), bytes);
                GlobalUnlock(memory);
                done = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
            }
            // Placed, the block is the clipboard's; otherwise still ours.
            if (!done) GlobalFree(memory);
        }
    }
    CloseClipboard();
    return done;
}

std::wstring notices_path_beside(HMODULE module) {
    const std::wstring helper = platform::find_render_helper_beside(module);
    if (helper.empty()) return {};
    const std::filesystem::path joined = std::filesystem::path(helper).parent_path() / L"THIRD-PARTY-NOTICES.md";
    const DWORD attributes = GetFileAttributesW(joined.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return {};
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::canonical(joined, error);
    return error ? joined.lexically_normal().wstring() : canonical.wstring();
}

HBITMAP bgra_to_hbitmap(std::span<const uint8_t> pixels, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0 || width > 32768 || height > 32768) return nullptr;
    const uint64_t bytes = uint64_t(width) * height * 4;
    if (pixels.size() < bytes) return nullptr;
    BITMAPINFO info{};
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
    GdiFlush();
    return bitmap;
}

}  // namespace tarnwick::dopus
