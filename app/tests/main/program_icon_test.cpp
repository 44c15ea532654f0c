// The built program's icon as the shell takes it for "tarnwick_view.exe,0":
// its first icon group, the sizes in it, and pictures that are not empty.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tarnwick/base/utf16.h"

namespace {

// An icon group resource: a 6-byte header, then one 14-byte entry for each
// picture (a width or height of 0 means 256).
#pragma pack(push, 2)
struct GroupEntry {
    BYTE width, height, colours, reserved;
    WORD planes, bit_count;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)
static_assert(sizeof(GroupEntry) == 14);

BOOL CALLBACK take_first(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR first) {
    *reinterpret_cast<LPWSTR*>(first) = name;
    return FALSE;
}

// How many pixels of an icon drawn on black at size x size are not black.
int32_t lit_pixels(HICON icon, int32_t size) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = size;
    info.bmiHeader.biHeight = -size;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) {
        DeleteDC(dc);
        return -1;
    }
    HGDIOBJ old = SelectObject(dc, bitmap);
    std::memset(bits, 0, size_t(size) * size * 4);
    DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
    GdiFlush();
    int32_t lit = 0;
    const auto* px = static_cast<const uint32_t*>(bits);
    for (int32_t i = 0; i < size * size; ++i) lit += (px[i] & 0xFFFFFF) != 0;
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return lit;
}

TEST(ProgramIcon, TheFirstIconGroupHoldsEachSize) {
    const std::wstring program = tarnwick::widen(TW_VIEW_EXE);
    HMODULE exe = LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(exe, nullptr) << GetLastError();
    LPWSTR first = nullptr;
    EnumResourceNamesW(exe, RT_GROUP_ICON, take_first, reinterpret_cast<LONG_PTR>(&first));
    ASSERT_NE(first, nullptr) << "the program has no icon";
    ASSERT_TRUE(IS_INTRESOURCE(first));
    EXPECT_EQ(uintptr_t(first), 1u) << "the window class loads icon 1";

    HRSRC found = FindResourceW(exe, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
    ASSERT_NE(found, nullptr);
    const DWORD bytes = SizeofResource(exe, found);
    const auto* group = static_cast<const BYTE*>(LockResource(LoadResource(exe, found)));
    ASSERT_NE(group, nullptr);
    ASSERT_GE(bytes, 6u);
    WORD count = 0;
    std::memcpy(&count, group + 4, 2);
    ASSERT_EQ(bytes, 6u + 14u * count);
    std::set<int32_t> sizes;
    for (WORD i = 0; i < count; ++i) {
        GroupEntry e;
        std::memcpy(&e, group + 6 + 14 * i, sizeof(e));
        const int32_t w = e.width ? e.width : 256, h = e.height ? e.height : 256;
        EXPECT_EQ(w, h);
        EXPECT_EQ(e.bit_count, 32) << w << " pixels: not in colour with an alpha channel";
        sizes.insert(w);
    }
    EXPECT_EQ(sizes, (std::set<int32_t>{16, 24, 32, 48, 256}));

    for (int32_t size : sizes) {
        SCOPED_TRACE(size);
        HICON icon = static_cast<HICON>(LoadImageW(exe, MAKEINTRESOURCEW(1), IMAGE_ICON, size, size, 0));
        ASSERT_NE(icon, nullptr);
        ICONINFO parts{};
        ASSERT_TRUE(GetIconInfo(icon, &parts));
        BITMAP colour{};
        GetObjectW(parts.hbmColor, sizeof(colour), &colour);
        EXPECT_EQ(colour.bmWidth, size);
        EXPECT_EQ(colour.bmHeight, size);
        DeleteObject(parts.hbmColor);
        DeleteObject(parts.hbmMask);
        // The tile covers most of the square.
        EXPECT_GT(lit_pixels(icon, size), size * size / 2);
        DestroyIcon(icon);
    }
    FreeLibrary(exe);

    // What the shell shows for the file types' "PROGRAM,0".
    HICON large = nullptr, small = nullptr;
    EXPECT_GT(ExtractIconExW(program.c_str(), 0, &large, &small, 1), 0u);
    EXPECT_NE(large, nullptr);
    EXPECT_NE(small, nullptr);
    if (large) DestroyIcon(large);
    if (small) DestroyIcon(small);
}

}  // namespace
