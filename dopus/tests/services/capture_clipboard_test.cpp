/*
 * Copies a tiny frame to the real system clipboard through copy_frame_to_clipboard, then reads
 * both formats back as raw bytes. The read helper opens and closes the clipboard by itself, so it
 * runs after the copy has returned. The checks use fixed offsets in the PNG and DIB headers.
 */
#include <windows.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tarnwick/viewer/capture_clipboard.h"

namespace tarnwick::dopus {
namespace {

std::vector<uint8_t> clipboard_bytes(UINT format) {
    std::vector<uint8_t> out;
    if (!OpenClipboard(nullptr)) return out;
    if (HANDLE data = GetClipboardData(format)) {
        if (const void* p = GlobalLock(data)) {
            const uint8_t* b = static_cast<const uint8_t*>(p);
            // GlobalSize may be larger than the size asked for, so the test uses "at least" for
            // lengths.
            out.assign(b, b + GlobalSize(data));
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return out;
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Both forms reach the clipboard: the PNG with the frame's size, the DIB
// with the frame's bytes (alpha kept when asked for, else 255).
TEST(CaptureClipboard, BothFormsGoOn) {
    const uint32_t w = 3, h = 2;
    std::vector<uint8_t> frame(size_t(w) * h * 4);
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(i % 4 == 3 ? 100 : i * 7);
    for (bool alpha : {true, false}) {
        ASSERT_TRUE(copy_frame_to_clipboard(nullptr, frame, w, h, alpha));
        const std::vector<uint8_t> png = clipboard_bytes(RegisterClipboardFormatW(L"PNG"));
        // Signature 8 bytes plus IHDR chunk 25 makes 33; width sits at 16, height at 20.
        ASSERT_GE(png.size(), 33u);
        EXPECT_EQ(std::memcmp(png.data(), "\x89PNG", 4), 0);
        EXPECT_EQ(be32(png.data() + 16), w);
        EXPECT_EQ(be32(png.data() + 20), h);
        const std::vector<uint8_t> dib = clipboard_bytes(CF_DIBV5);
        // The V5 header takes 124 bytes and the pixels 3 * 2 * 4 = 24.
        ASSERT_GE(dib.size(), 124u + frame.size());
        for (size_t i = 0; i < frame.size(); ++i)
            EXPECT_EQ(dib[124 + i], i % 4 == 3 ? (alpha ? 100 : 255) : frame[i]) << i;
    }
    EXPECT_FALSE(copy_frame_to_clipboard(nullptr, std::span<const uint8_t>(frame.data(), 5), w, h, true));
    EXPECT_FALSE(copy_frame_to_clipboard(nullptr, frame, 0, h, true));
}

}  // namespace
}  // namespace tarnwick::dopus
