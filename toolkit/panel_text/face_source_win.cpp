#include "face_source.h"

#include <windows.h>

#include <string>

namespace tarnwick::panel_text {
namespace {

// GDI reports a failed GetFontData with all 32 bits set.
constexpr DWORD kGdiError = 0xFFFFFFFF;

}  // namespace

std::vector<uint8_t> read_system_face_bytes(std::u16string_view face_name) {
    // CreateFontW takes at most LF_FACESIZE - 1 characters of face name.
    if (face_name.empty() || face_name.size() >= LF_FACESIZE) return {};
    const std::wstring name(face_name.begin(), face_name.end());
    HDC dc = CreateCompatibleDC(nullptr);
    if (!dc) return {};
    // Always weight 400: the semibold face is chosen by its name.
    HFONT font = CreateFontW(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS,
                             CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, name.c_str());
    std::vector<uint8_t> bytes;
    if (font) {
        HGDIOBJ previous = SelectObject(dc, font);
        const DWORD size = GetFontData(dc, 0, 0, nullptr, 0);
        if (size != 0 && size != kGdiError) {
            try {
                bytes.resize(size);
                if (GetFontData(dc, 0, 0, bytes.data(), size) != size) bytes.clear();
            } catch (...) {
                bytes.clear();
            }
        }
        SelectObject(dc, previous);
        DeleteObject(font);
    }
    DeleteDC(dc);
    return bytes;
}

std::filesystem::path system_fonts_folder() {
    wchar_t windows[MAX_PATH] = {};
    const UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    if (n >= 1 && n < MAX_PATH) return std::filesystem::path(std::wstring(windows, n) + L"\\Fonts\\");
    return std::filesystem::path(L"C:\\Windows\\Fonts\\");
}

}  // namespace tarnwick::panel_text
