#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tarnwick/viewer_records/capture/clipboard_frame.h"

namespace tarnwick::dopus {
namespace {

uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

TEST(ClipboardFrame, TheDibCarriesTheFrameTopDown) {
    // Two pixels, premultiplied half-transparent red and opaque blue.
    const std::vector<uint8_t> frame = {0, 0, 128, 128, 255, 0, 0, 255};
    for (bool alpha : {true, false}) {
        const std::vector<uint8_t> dib = make_dib_v5(frame, 2, 1, alpha);
        ASSERT_EQ(dib.size(), 124u + 8u);
        EXPECT_EQ(get32(dib, 0), 124u);
        EXPECT_EQ(get32(dib, 4), 2u);
        EXPECT_EQ(int32_t(get32(dib, 8)), -1);
        EXPECT_EQ(get32(dib, 12), 1u | 32u << 16);
        EXPECT_EQ(get32(dib, 16), 3u);
        EXPECT_EQ(get32(dib, 20), 8u);
        EXPECT_EQ(get32(dib, 40), 0x00FF0000u);
        EXPECT_EQ(get32(dib, 52), 0xFF000000u);
        EXPECT_EQ(get32(dib, 56), 0x73524742u);
        EXPECT_EQ(get32(dib, 108), 4u);
        EXPECT_EQ(dib[124 + 2], 128);
        EXPECT_EQ(dib[124 + 3], alpha ? 128 : 255);
        EXPECT_EQ(dib[124 + 7], 255);
        EXPECT_FALSE(clipboard_png(frame, 2, 1, alpha).empty());
    }
}

// Sizes are checked in 64 bits before anything is allocated: sides whose
// product wraps 32 bits, or whose DIB passes the header's 32-bit size, are
// refused rather than written short.
TEST(ClipboardFrame, OversizedAndShortFramesAreRefused) {
    const std::vector<uint8_t> small(16, 1);
    const struct {
        uint32_t w, h;
        size_t have;
    } cases[] = {{0, 4, 16}, {4, 0, 16}, {2, 2, 15}, {65536, 65536, 16}, {32768, 32768, 16}, {0x80000000u, 1, 16}};
    for (const auto& c : cases) {
        EXPECT_TRUE(make_dib_v5(std::span<const uint8_t>(small.data(), c.have), c.w, c.h, true).empty())
            << c.w << "x" << c.h;
        EXPECT_TRUE(clipboard_png(std::span<const uint8_t>(small.data(), c.have), c.w, c.h, true).empty())
            << c.w << "x" << c.h;
    }
}

}  // namespace
}  // namespace tarnwick::dopus
