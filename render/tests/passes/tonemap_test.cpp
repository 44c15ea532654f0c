// The tone-mapping stage on the real device against the viewer's CPU
// operators, its stage reuse, and the push constants a request asks for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "engine/modes/tonemap_mode.h"
#include "gpu/platform.h"
#include "gpu/vk_dispatch.h"
#include "gpu_test_support.h"
#include "target/target.h"
#include "tarnwick/image/image_view.h"

namespace tarnwick::render {
namespace {

using tw_render_test::GpuTest;

// Feeds small float pictures through the GPU tone-mapping pass and compares the bytes it returns
// with values worked out on the CPU. The fixture builds a target, a pass on the target's allocator
// and a context from the target's pool, in that order, and each picture first sizes the context
// and then goes through the pass. The reuse test watches handles and the release counter while the
// context keeps or changes its size. The parameter test needs no device, as it checks only the
// values derived from request settings.
class Tonemap : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        // A fatal failure in the base SetUp only returns from that call, so it is checked here
        // before the device is used.
        if (HasFatalFailure()) return;
        ASSERT_EQ(render_target_create(device(), target), Vk_Error::None);
        ASSERT_EQ(tonemap_create(device(), pass, target->allocator), Vk_Error::None);
        context = &context_acquire(target->pool);
    }
    // This also runs after a failed SetUp, hence the null checks. The device must be idle before
    // its objects go, and the pass and context go before the target whose allocator and pool they
    // use.
    void TearDown() override {
        if (device().device) vk.vkDeviceWaitIdle(device().device);
        tonemap_destroy(pass);
        if (context) context_release(target->pool, *context);
        render_target_destroy();
        GpuTest::TearDown();
    }
    // Expects w * h * 4 floats. A fatal assertion cannot be used in a function that returns a
    // value, so a failure is recorded and the bytes are returned regardless.
    std::vector<uint8_t> run(const std::vector<float>& pixels, uint32_t w, uint32_t h, const Tonemap_Config& c) {
        EXPECT_EQ(context_ensure_size(target->pool, *context, w, h, w, h), Vk_Error::None);
        std::vector<uint8_t> out(size_t(w) * h * 4);
        EXPECT_EQ(tonemap_host_image(*target, pass, *context, pixels, w, h, c, out), Vk_Error::None);
        return out;
    }

    Render_Target* target = nullptr;
    Tonemap_Pass pass;
    // Borrowed from the target's pool; stays null when SetUp stops early.
    Render_Context* context = nullptr;
};

// The display byte the viewer's CPU path gives one linear value.
uint8_t reference(float x, const Tonemap_Config& c) {
    float v = x * std::exp2(c.ev);
    // Negative values and NaN fail the comparison and become 0; infinity is capped at 1e9, so the
    // operator gets a finite number.
    v = v > 0.0f ? std::min(v, 1e9f) : 0.0f;
    return encode_display_byte(tonemap(c.op, v), c.gamma);
}

// One test, so that the render target is built once for all the cases.
TEST_F(Tonemap, OperatorsAndChannelViewsMatchTheCpuReference) {
    // 4 x 2 pixels: red, green and blue each walk their own values; alpha 0.5.
    const float values[8] = {0.0f, 0.02f, 0.18f, 0.5f, 1.0f, 2.5f, 16.0f, -3.0f};
    std::vector<float> pixels;
    for (int i = 0; i < 8; ++i) {
        pixels.push_back(values[i]);
        // The offsets give each pixel three different values, so swapped channels show: pixel 0 is
        // 0, 0.5, 2.5 and pixel 7 is -3, 0.18, 1.
        pixels.push_back(values[(i + 3) % 8]);
        pixels.push_back(values[(i + 5) % 8]);
        pixels.push_back(0.5f);
    }
    const Tonemap_Config configs[] = {{0.0f, 1.0f, 0, 0, 0}, {0.0f, 2.2f, 0, 0, 0}, {1.0f, 2.2f, 1, 0, 0},
                                      {0.0f, 2.2f, 1, 0, 0}, {-1.0f, 2.2f, 2, 0, 0}, {0.0f, 1.0f, 2, 0, 0},
                                      {0.0f, 2.2f, 3, 0, 0}, {2.0f, 2.4f, 3, 0, 0}};
    for (const Tonemap_Config& c : configs) {
        const std::vector<uint8_t> out = run(pixels, 4, 2, c);
        for (int i = 0; i < 8; ++i) {
            const uint8_t* px = &out[size_t(i) * 4];
            // The input is ordered red, green, blue, but the output bytes start with blue, so byte
            // 0 is checked against float 2.
            const uint8_t want_b = reference(pixels[size_t(i) * 4 + 2], c);
            const uint8_t want_g = reference(pixels[size_t(i) * 4 + 1], c);
            const uint8_t want_r = reference(pixels[size_t(i) * 4 + 0], c);
            SCOPED_TRACE(testing::Message() << "op " << c.op << " ev " << c.ev << " gamma " << c.gamma << " pixel " << i);
            EXPECT_NEAR(px[0], want_b, 1);
            EXPECT_NEAR(px[1], want_g, 1);
            EXPECT_NEAR(px[2], want_r, 1);
            EXPECT_EQ(px[3], 255) << "an opaque picture";
        }
    }

    // The channel views, on a picture whose alpha is kept.
    const std::vector<float> pixel = {0.25f, 0.5f, 1.0f, 0.5f};
    struct Case {
        int32_t channel;
        float grey;  // the value every colour byte shows
    };
    // Views 1 to 4 show red, green, blue and alpha; view 5 shows the weighted sum, here 0.05315 +
    // 0.3576 + 0.0722 = 0.48295.
    const Case cases[] = {{1, 0.25f}, {2, 0.5f}, {3, 1.0f}, {4, 0.5f},
                          {5, 0.2126f * 0.25f + 0.7152f * 0.5f + 0.0722f * 1.0f}};
    for (const Case& k : cases) {
        const Tonemap_Config c{0.0f, 1.0f, 0, k.channel, 1};
        const std::vector<uint8_t> out = run(pixel, 1, 1, c);
        const uint8_t want = reference(k.grey, c);
        for (int b = 0; b < 3; ++b) EXPECT_NEAR(out[size_t(b)], want, 1) << "channel " << k.channel;
        // 0.5 * 255 is 127.5, so either rounding passes.
        EXPECT_NEAR(out[3], 128, 1) << "a transparent picture keeps its alpha";
    }
}

TEST_F(Tonemap, StageIsReusedUntilTheSizeChanges) {
    ASSERT_EQ(context_ensure_size(target->pool, *context, 3, 2, 3, 2), Vk_Error::None);
    Tonemap_Stage* first = nullptr;
    ASSERT_EQ(tonemap_ensure_stage(pass, *context, first), Vk_Error::None);
    // Handles are copied out because an equal stage pointer alone would not reveal contents
    // rebuilt in place.
    const VkDescriptorSet set = first->set;
    const VkImage image = first->image.image;
    const uint64_t releases = gpu_release_count();
    Tonemap_Stage* again = nullptr;
    ASSERT_EQ(tonemap_ensure_stage(pass, *context, again), Vk_Error::None);
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->set, set);
    EXPECT_EQ(again->image.image, image);
    EXPECT_EQ(gpu_release_count(), releases);

    ASSERT_EQ(context_ensure_size(target->pool, *context, 5, 1, 5, 1), Vk_Error::None);
    // Read after the context has been resized, so that only what the stage releases is counted.
    const uint64_t before_resize = gpu_release_count();
    Tonemap_Stage* resized = nullptr;
    ASSERT_EQ(tonemap_ensure_stage(pass, *context, resized), Vk_Error::None);
    EXPECT_EQ(resized->width, 5u);
    EXPECT_EQ(resized->height, 1u);
    // 5 x 1 pixels of four bytes.
    EXPECT_EQ(resized->host_pixels.size, 20u);
    EXPECT_EQ(gpu_release_count(), before_resize + 3) << "image and both pixel buffers of the old size";

    // One byte short of the 20 the stage holds.
    std::vector<uint8_t> wrong(19);
    EXPECT_EQ(stage_read_back(pass, *resized, wrong), Vk_Error::Bad_Format);
    // Twelve floats where 5 x 1 pixels need 20; the output size is right, so the input alone is
    // refused.
    const std::vector<float> three_pixels(12, 0.5f);
    std::vector<uint8_t> out(20);
    EXPECT_EQ(tonemap_host_image(*target, pass, *context, three_pixels, 5, 1, {}, out), Vk_Error::Bad_Format);
}

TEST(TonemapParams, DisplayModesSplatsAndTransparency) {
    wire::RenderSettings s;
    s.exposure_ev = 1.5f;
    s.tonemap_op = 2;
    s.gamma = 2.4f;
    s.channel_view = 3;
    s.background_a = 1.0f;
    struct Case {
        uint32_t mode;
        bool splat_only;
        float exposure, gamma;
        uint32_t op;
    };
    // Modes 0, 1, 24 and 34 take the request's exposure, gamma and operator; 2, 5 and 33 take
    // neutral values; 4, 18 and 22 keep only the gamma. A splat-only frame is neutral even in mode
    // 0.
    const Case cases[] = {
        {0, false, 1.5f, 2.4f, 2},  {1, false, 1.5f, 2.4f, 2},  {24, false, 1.5f, 2.4f, 2}, {34, false, 1.5f, 2.4f, 2},
        {2, false, 0.0f, 1.0f, 0},  {5, false, 0.0f, 1.0f, 0},  {33, false, 0.0f, 1.0f, 0}, {4, false, 0.0f, 2.4f, 0},
        {18, false, 0.0f, 2.4f, 0}, {22, false, 0.0f, 2.4f, 0}, {0, true, 0.0f, 1.0f, 0},
    };
    Helper_Options options;
    for (const Case& c : cases) {
        s.display_mode = c.mode;
        const Tonemap_Params t = tonemap_params_for(s, c.splat_only, 7, 9, options);
        EXPECT_EQ(t.exposure, c.exposure) << c.mode;
        EXPECT_EQ(t.gamma, c.gamma) << c.mode;
        EXPECT_EQ(t.op, c.op) << c.mode;
        EXPECT_EQ(t.channel, 3u);
        EXPECT_EQ(t.width, 7u);
        EXPECT_EQ(t.height, 9u);
        EXPECT_EQ(t.transparent, 0u);
    }
    s.display_mode = 0;
    // Alpha below one asks for transparency; NaN counts as opaque.
    for (auto [alpha, transparent] : {std::pair{1.0f, 0u}, {0.5f, 1u}, {NAN, 0u}, {0.0f, 1u}}) {
        s.background_a = alpha;
        EXPECT_EQ(tonemap_params_for(s, false, 1, 1, options).transparent, transparent) << alpha;
    }
    // The options' debug view replaces the request's display mode.
    options.debug_view = 2;
    // Mode 0 would give 1.5, 2.4 and operator 2, so the neutral values below can only come from
    // view 2.
    const Tonemap_Params data = tonemap_params_for(s, false, 1, 1, options);
    EXPECT_EQ(data.exposure, 0.0f);
    EXPECT_EQ(data.op, 0u);
    EXPECT_EQ(data.gamma, 1.0f);
}

}  // namespace
}  // namespace tarnwick::render
