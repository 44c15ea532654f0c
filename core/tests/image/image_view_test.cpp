/*
 * Checks the path from a float image to display bytes: exposure, tone curve, gamma, then placement
 * by pan and zoom. The scalar functions are tested first against known values, and the rendering
 * tests then use them to predict each output byte. Images hold RGBA floats while rendered views
 * hold BGRA bytes, so the channel indices cross over in the comparisons. The last tests cover how
 * rendering is split into tasks and the separate downscaler for 8-bit images.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tarnwick/base/sys.h"
#include "tarnwick/image/image_view.h"

using namespace tarnwick;

namespace {

Image solid(uint32_t w, uint32_t h, float r, float g, float b, float a) {
    Image img;
    img.width = w;
    img.height = h;
    img.pixels.resize(size_t(w) * h * 4);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        img.pixels[i * 4 + 0] = r;
        img.pixels[i * 4 + 1] = g;
        img.pixels[i * 4 + 2] = b;
        img.pixels[i * 4 + 3] = a;
    }
    return img;
}

// Distinct colour per pixel: r = x / w, g = y / h.
Image gradient(uint32_t w, uint32_t h) {
    // Blue stays at 0.5 and alpha at 1. Red and green start at 0 and stay below 1, since the last
    // column is (w - 1) / w.
    Image img = solid(w, h, 0, 0, 0.5f, 1);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            img.pixels[(size_t(y) * w + x) * 4 + 0] = float(x) / float(w);
            img.pixels[(size_t(y) * w + x) * 4 + 1] = float(y) / float(h);
        }
    return img;
}

// Exposure 0 multiplies by 2^0 = 1, and operator 0, gamma 1 and channel view 0 change nothing
// within 0 to 1, so a byte is just the value times 255, rounded.
ExposureState linear_state() { return ExposureState{0, 0, 1.0f, 0}; }

}  // namespace

TEST(Tonemap, Operators) {
    EXPECT_EQ(tonemap(0, 2.0f), 1.0f);
    EXPECT_EQ(tonemap(0, std::nanf("")), 0.0f);
    EXPECT_EQ(tonemap(1, 1.0f), 0.5f);
    EXPECT_NEAR(tonemap(3, 11.2f), 1.0f, 1e-5);
    EXPECT_EQ(tonemap(2, 1e9f), 1.0f);
    // An operator outside 0 to 3 acts like operator 0, and stepping on from it also gives 1.
    // Choosing the channel view that is already active returns to view 0.
    EXPECT_EQ(tonemap(7, 0.25f), 0.25f);
    EXPECT_EQ(next_tonemap_op(0), 1);
    EXPECT_EQ(next_tonemap_op(3), 0);
    EXPECT_EQ(next_tonemap_op(7), 1);
    EXPECT_EQ(toggle_channel_view(2, 2), 0);
    EXPECT_EQ(toggle_channel_view(0, 5), 5);
}

TEST(Tonemap, InverseAndUntonemap) {
    EXPECT_NEAR(inverse_tonemap(0, 1.0f), 1.0f, 1e-4);
    // Operator 1 maps 1 to 0.5, as x / (1 + x) does, and such a curve only approaches 1. The
    // inverse of full white must still be finite, near 4095.
    EXPECT_NEAR(inverse_tonemap(1, 1.0f), 4095.0f, 1.0f);
    EXPECT_NEAR(inverse_tonemap(2, 1.0f), 7.24f, 0.05f);
    EXPECT_NEAR(inverse_tonemap(3, 1.0f), 11.2f, 0.05f);
    EXPECT_NEAR(inverse_tonemap(1, 0.5f), 1.0f, 1e-4);
    for (int op = 0; op < 4; ++op) {
        // The inverse of black is a tiny positive number, not zero, for each of the four
        // operators.
        float z = inverse_tonemap(op, 0.0f);
        EXPECT_GT(z, 0.0f);
        EXPECT_LT(z, 1e-7f);
    }
    EXPECT_NEAR(untonemap(0, 0, 1, 0.5f), 0.5f, 1e-4);
    // One stop of exposure doubles the light, so undoing it halves the result: 0.5 / 2 = 0.25.
    EXPECT_NEAR(untonemap(0, 1, 1, 0.5f), 0.25f, 1e-4);
    EXPECT_NEAR(untonemap(0, 0, 2.2f, encode_display_byte(0.3f, 2.2f) / 255.0f), 0.3f, 0.01f);
}

TEST(Tonemap, EncodeDisplayByte) {
    EXPECT_EQ(encode_display_byte(0.5f, 1.0f), 128);  // 127.5 rounds away from zero
    EXPECT_EQ(encode_display_byte(std::nanf(""), 1.0f), 0);
    EXPECT_EQ(encode_display_byte(std::nanf(""), 2.2f), 0);
    EXPECT_EQ(encode_display_byte(2.0f, 2.2f), 255);
    EXPECT_EQ(encode_display_byte(-1.0f, 2.2f), 0);
    // The square root of 0.5 is 0.7071, and 0.7071 * 255 = 180.3.
    EXPECT_EQ(encode_display_byte(0.5f, 2.0f), 180);
}

TEST(RenderView, IdentityViewShadesEveryPixel) {
    Image img = gradient(37, 23);
    for (float gamma : {1.0f, 2.2f, 0.7f}) {
        ExposureState st{0.5f, 3, gamma, 0};
        std::vector<uint8_t> out = render_full_view(img, st);
        ASSERT_EQ(out.size(), size_t(37) * 23 * 4);
        for (uint32_t y = 0; y < 23; ++y)
            for (uint32_t x = 0; x < 37; ++x) {
                const float* p = img.pixels.data() + (size_t(y) * 37 + x) * 4;
                const uint8_t* o = out.data() + (size_t(y) * 37 + x) * 4;
                // Exposure is in stops and applies before the tone curve: 2^0.5 is about 1.414.
                const float m = std::exp2(0.5f);
                ASSERT_EQ(o[2], encode_display_byte(tonemap(3, p[0] * m), gamma));
                ASSERT_EQ(o[1], encode_display_byte(tonemap(3, p[1] * m), gamma));
                ASSERT_EQ(o[0], encode_display_byte(tonemap(3, p[2] * m), gamma));
                ASSERT_EQ(o[3], 255);
            }
    }
}

TEST(RenderView, LargeImageSplitOverThreadsMatchesDirect) {
    // Tall enough for several row tasks; every pixel checked against shading.
    Image img = gradient(300, 900);
    ExposureState st{0, 2, 2.2f, 0};
    // The minimum keeps the check valid on machines with fewer than four hardware threads.
    ASSERT_GE(render_task_count(300, 900), std::min(4u, sys_hardware_threads()));
    std::vector<uint8_t> out = render_full_view(img, st);
    ASSERT_EQ(out.size(), size_t(300) * 900 * 4);
    for (size_t i = 0; i < size_t(300) * 900; ++i) {
        ASSERT_EQ(out[i * 4 + 2], encode_display_byte(tonemap(2, img.pixels[i * 4]), 2.2f)) << i;
        ASSERT_EQ(out[i * 4 + 1], encode_display_byte(tonemap(2, img.pixels[i * 4 + 1]), 2.2f)) << i;
    }
}

TEST(RenderView, ZoomPanAndBackground) {
    Image img = gradient(4, 4);
    // At zoom 2 each image pixel covers two output pixels per axis, so output columns 0 and 1 both
    // show image column 0.
    View2D zoomed{0, 0, 2};
    std::vector<uint8_t> out = render_view(img, linear_state(), zoomed, 8, 8, 0);
    ASSERT_EQ(out.size(), 256u);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(out[(y * 8 + x) * 4 + 2], encode_display_byte(float(x / 2) / 4.0f, 1.0f));

    View2D left{-100, 0, 1};  // the image lies left of... the viewport shows x from -100
    // The viewport covers x from -100 to -91 while the image starts at 0, so each pixel is
    // background. The colour's lowest byte comes first in memory: 0x44 is blue and 0x11 alpha.
    std::vector<uint8_t> bg = render_view(img, linear_state(), left, 10, 3, 0x11223344u);
    for (size_t i = 0; i < bg.size(); i += 4) {
        EXPECT_EQ(bg[i], 0x44);
        EXPECT_EQ(bg[i + 3], 0x11);
    }
    // A view made of NaN shows background instead of sampling the image.
    View2D nan_view{std::nanf(""), std::nanf(""), std::nanf("")};
    std::vector<uint8_t> n = render_view(img, linear_state(), nan_view, 4, 4, 7);
    EXPECT_EQ(n[0], 7);
    // Zoom 0 behaves as 1e-6: one output pixel spans 10^6 image pixels.
    std::vector<uint8_t> tiny =
        render_view(img, linear_state(), View2D{-499999.5f, -499999.5f, 0}, 3, 3, 0);
    ASSERT_EQ(tiny.size(), 36u);
    // The centre of the first output pixel falls at -499999.5 + 0.5 * 10^6 = 0.5, inside image
    // pixel 0. The next centre is at 1000000.5. Background alpha is 0, so alpha tells the two
    // apart.
    EXPECT_EQ(tiny[3], 255);   // output (0, 0) shows image (0, 0)
    EXPECT_EQ(tiny[7], 0);     // output (1, 0) lies far right of the image
    EXPECT_TRUE(render_full_view(Image{}, linear_state()).empty());
    // An empty image gives an empty full view, but a view with an explicit size is still filled
    // with background.
    std::vector<uint8_t> invalid = render_view(Image{}, linear_state(), View2D{}, 2, 2, 0x01020304);
    EXPECT_EQ(invalid[4], 0x04);
}

TEST(RenderView, NonFiniteValuesAndChannelViews) {
    const float inf = std::numeric_limits<float>::infinity();
    Image img = solid(1, 1, inf, std::nanf(""), -5.0f, 0.25f);
    for (int op = 0; op < 4; ++op) {
        std::vector<uint8_t> out = render_full_view(img, ExposureState{0, op, 2.2f, 0});
        EXPECT_EQ(out[2], 255) << op;
        EXPECT_EQ(out[1], 0) << op;
        EXPECT_EQ(out[0], 0) << op;
        // Alpha skips both tone curve and gamma: 0.25 * 255 = 63.75 gives 64, where gamma 2.2
        // would give about 136.
        EXPECT_EQ(out[3], 64) << op;
    }
    Image c = solid(1, 1, 0.25f, 0.5f, 0.75f, 0.1f);
    // Views 1 to 4 show one channel as grey, alpha included. View 5 is the weighted sum 0.0532 +
    // 0.3576 + 0.0542 = 0.4649, which is byte 119.
    const std::pair<int, uint8_t> views[] = {
        {1, encode_display_byte(0.25f, 1.0f)}, {2, encode_display_byte(0.5f, 1.0f)},
        {3, encode_display_byte(0.75f, 1.0f)}, {4, encode_display_byte(0.1f, 1.0f)},
        {5, encode_display_byte(0.2126f * 0.25f + 0.7152f * 0.5f + 0.0722f * 0.75f, 1.0f)},
    };
    for (const auto& [v, code] : views) {
        std::vector<uint8_t> out = render_full_view(c, ExposureState{0, 0, 1.0f, v});
        EXPECT_EQ(out[0], code) << v;
        EXPECT_EQ(out[1], code) << v;
        EXPECT_EQ(out[2], code) << v;
    }
    // A NaN gamma or exposure never reaches an integer conversion.
    std::vector<uint8_t> nan_gamma = render_full_view(c, ExposureState{std::nanf(""), 1, std::nanf(""), 0});
    EXPECT_EQ(nan_gamma.size(), 4u);
}

TEST(RenderView, TaskCount) {
    EXPECT_EQ(render_task_count(2048, 8), 1u);
    EXPECT_EQ(render_task_count(100, 0), 1u);
    // 4096 * 4096 / 1024 is 16,384 pixels a task, the same as the 2048 x 8 image above that gets
    // one task. The thread count caps the result, and an image without rows still counts as one
    // task.
    EXPECT_EQ(render_task_count(4096, 4096), std::min(1024u, sys_hardware_threads()));
}

TEST(Downscale8, BoxInLinearLight) {
    EXPECT_EQ(downscale_rgba8_to_fit(nullptr, 0, 0, 4, 2, 2).width, 0u);
    std::vector<uint8_t> px = {0, 0, 0, 0, 255, 255, 255, 255, 10, 20, 30, 40, 10, 20, 30, 41};
    Rgba8Image copy = downscale_rgba8_to_fit(px.data(), px.size(), 2, 2, 10, 10);
    EXPECT_EQ(copy.bytes, px);
    // 2 x 2 pixels need 16 bytes, so 15 give an empty result.
    EXPECT_EQ(downscale_rgba8_to_fit(px.data(), 15, 2, 2, 1, 1).bytes.size(), 0u);
    // Uses only the first two pixels, transparent black and opaque white. Colour is averaged as
    // light and not weighted by alpha, while alpha is averaged as stored: 255 / 2 = 127.5.
    Rgba8Image one = downscale_rgba8_to_fit(px.data(), 8, 2, 1, 1, 1);
    ASSERT_EQ(one.bytes.size(), 4u);
    EXPECT_EQ(one.bytes[0], linear_to_srgb_byte(0.5f));  // black and white: half the light
    EXPECT_EQ(one.bytes[3], 128);                          // 127.5 away from zero
    EXPECT_EQ(linear_to_srgb_byte(1.0f), 255);
    EXPECT_EQ(linear_to_srgb_byte(std::nanf("")), 0);
    EXPECT_NEAR(srgb_byte_to_linear(188), 0.5f, 0.01f);
}
