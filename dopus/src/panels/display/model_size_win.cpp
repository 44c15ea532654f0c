// The badge's text through GDI: one font and one memory device context per
// call, released on every path.
#include <windows.h>

#include <cstring>
#include <string>

#include "tarnwick/panels/display/model_size.h"

namespace tarnwick::dopus {
namespace {

struct BadgeDc {
    HDC screen = nullptr, dc = nullptr;
    HFONT font = nullptr;
    HGDIOBJ old_font = nullptr;
    explicit BadgeDc(int32_t font_px) {
        screen = GetDC(nullptr);
        if (!screen) return;
        dc = CreateCompatibleDC(screen);
        font = CreateFontW(font_px, 0, 0, 0, 600, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS,
                           CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH, L"Segoe UI");
        if (dc && font) old_font = SelectObject(dc, font);
    }
    ~BadgeDc() {
        if (old_font) SelectObject(dc, old_font);
        if (font) DeleteObject(font);
        if (dc) DeleteDC(dc);
        if (screen) ReleaseDC(nullptr, screen);
    }
    bool ok() const { return old_font != nullptr; }
};

std::wstring wide(std::u16string_view text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

bool measure_badge_text(std::u16string_view text, int32_t font_px, BadgeText& out) {
    BadgeDc g(font_px);
    if (!g.ok()) return false;
    const std::wstring w = wide(text);
    RECT r{0, 0, 0, 0};
    if (DrawTextW(g.dc, w.c_str(), int(w.size()), &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX) == 0) return false;
    out.width = r.right - r.left;
    out.height = r.bottom - r.top;
    return out.width > 0 && out.height > 0;
}

bool draw_badge_text(std::u16string_view text, int32_t font_px, int32_t left, int32_t top, int32_t right,
                     int32_t bottom, std::span<uint8_t> mask, int32_t mask_width, int32_t mask_height) {
    if (mask_width <= 0 || mask_height <= 0 || mask.size() < size_t(mask_width) * size_t(mask_height) * 4)
        return false;
    BadgeDc g(font_px);
    if (!g.ok()) return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = mask_width;
    info.bmiHeader.biHeight = -mask_height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(g.dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        if (bitmap) DeleteObject(bitmap);
        return false;
    }
    const HGDIOBJ old = SelectObject(g.dc, bitmap);
    const size_t bytes = size_t(mask_width) * size_t(mask_height) * 4;
    std::memset(bits, 0, bytes);
    SetTextColor(g.dc, RGB(255, 255, 255));
    SetBkMode(g.dc, TRANSPARENT);
    const std::wstring w = wide(text);
    RECT r{left, top, right, bottom};
    DrawTextW(g.dc, w.c_str(), int(w.size()), &r, DT_SINGLELINE | DT_NOPREFIX);
    GdiFlush();
    std::memcpy(mask.data(), bits, bytes);
    SelectObject(g.dc, old);
    DeleteObject(bitmap);
    return true;
}

}  // namespace tarnwick::dopus
