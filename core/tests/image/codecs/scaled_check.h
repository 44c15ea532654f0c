// A thumbnail that a decoder makes as it decodes must be its full decode
// shrunk afterwards: same size, note and transfer, and the same averages.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "tarnwick/image/image.h"

namespace tw_test {

inline void expect_scaled_matches_full(const tarnwick::ImageDecoder& decoder, const std::string& what,
                                       tarnwick::ByteView file, std::initializer_list<uint32_t> boxes = {1, 7, 16},
                                       float tolerance = 1e-6f) {
    using namespace tarnwick;
    Result<Image> full = decoder.decode(file);
    ASSERT_TRUE(full.ok()) << what << ": " << full.error();
    for (uint32_t box : boxes) {
        Result<Image> scaled = decoder.decode_scaled(file, box, box, nullptr, nullptr);
        ASSERT_TRUE(scaled.ok()) << what << ": " << scaled.error();
        const Image want = downscale_to_fit(*full, box, box);
        ASSERT_EQ(scaled->width, want.width) << what;
        ASSERT_EQ(scaled->height, want.height) << what;
        EXPECT_EQ(scaled->note, want.note) << what;
        EXPECT_EQ(scaled->transfer, want.transfer) << what;
        for (size_t i = 0; i < want.pixels.size(); ++i)
            ASSERT_NEAR(scaled->pixels[i], want.pixels[i], tolerance) << what << " box " << box << " at " << i;
    }
}

}  // namespace tw_test
