// Staging copies on the real device: buffer copies, texture mip chains with
// the average-colour readback, refused and reduced textures under a small
// VRAM budget; and the CPU halving of RGBA8 pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "gpu/staging.h"
#include "gpu/vk_dispatch.h"
#include "gpu_test_support.h"
#include "target/target.h"

namespace tarnwick::render {
namespace {

using tw_render_test::GpuTest;

constexpr uint64_t MiB = 1ull << 20;

TEST(HalveRgba8, BoxesEdgesAndColourSpaces) {
    // 3 × 1: columns 0 and 1 of row 0, the row used twice.
    const std::vector<uint8_t> row = {0, 0, 0, 0, 255, 255, 255, 255, 9, 9, 9, 9};
    // Each channel is (0 + 255 + 0 + 255 + 2) / 4 = 128. The new width is 3 / 2 = 1, so the third
    // column, the nines, is read by no box.
    EXPECT_EQ(halve_rgba8(row, 3, 1, VK_FORMAT_R8G8B8A8_UNORM), (std::vector<uint8_t>{128, 128, 128, 128}));
    // Black and white average to linear mid-grey (188 in sRGB); alpha stays
    // an integer mean even in an sRGB texture.
    EXPECT_EQ(halve_rgba8(row, 3, 1, VK_FORMAT_R8G8B8A8_SRGB), (std::vector<uint8_t>{188, 188, 188, 128}));
    // 2 × 2 of distinct values, rounded to nearest: (1 + 2 + 3 + 5 + 2) / 4.
    const std::vector<uint8_t> quad = {1, 0, 0, 1, 2, 0, 0, 2, 3, 0, 0, 3, 5, 0, 0, 5};
    EXPECT_EQ(halve_rgba8(quad, 2, 2, VK_FORMAT_R8G8B8A8_UNORM), (std::vector<uint8_t>{3, 0, 0, 3}));
    // 5 × 3 → 2 × 1; a uniform sRGB colour survives the round trip.
    std::vector<uint8_t> odd(5 * 3 * 4);
    for (size_t i = 0; i < odd.size(); i += 4) std::memcpy(&odd[i], "\x40\x80\xc0\x20", 4);
    EXPECT_EQ(halve_rgba8(odd, 5, 3, VK_FORMAT_R8G8B8A8_SRGB),
              (std::vector<uint8_t>{0x40, 0x80, 0xc0, 0x20, 0x40, 0x80, 0xc0, 0x20}));
    // A side never drops below one texel, so halving 1 x 1 gives one texel of four bytes again.
    EXPECT_EQ(halve_rgba8(std::vector<uint8_t>(4, 7), 1, 1, VK_FORMAT_R8G8B8A8_UNORM).size(), 4u);
    EXPECT_EQ(mip_levels_for(1, 1), 1u);
    // The larger side decides: 300, 150, 75, 37, 18, 9, 4, 2, 1 makes nine levels. A 1 x 1024
    // image has eleven, its height staying at 1 in every case where it cannot be halved.
    EXPECT_EQ(mip_levels_for(300, 200), 9u);
    EXPECT_EQ(mip_levels_for(1, 1024), 11u);
}

// Holds a render target, a context from its pool and a staging list. Each test first points
// allocator at the target's own allocator or, through use_budget, at a limited one; the helpers
// and the teardown all go through that pointer, so it must not change once something has been
// allocated.
class Staging : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so it has to be
        // asked about before the device is used.
        if (HasFatalFailure()) return;
        ASSERT_EQ(render_target_create(device(), target), Vk_Error::None);
        context = &context_acquire(target->pool);
    }
    // Also runs after a failed SetUp, hence the checks. The device must be idle before anything it
    // may still be using goes. Images, buffer and staging list are given back while their
    // allocator is alive, and the context returns to its pool before the target that owns the pool
    // is destroyed.
    void TearDown() override {
        if (device().device) vk.vkDeviceWaitIdle(device().device);
        if (target) {
            // All four records are visited, used or not; destroying an empty one does nothing.
            for (Gpu_Image& i : images) gpu_image_destroy(*allocator, i);
            gpu_buffer_destroy(*allocator, readback);
            staging_release(*allocator, list);
            // The device is set only if use_budget ran; otherwise allocator pointed into the
            // target, whose allocator is not this fixture's to destroy.
            if (budget.device) allocator_destroy(budget);
        }
        if (context) context_release(target->pool, *context);
        render_target_destroy();
        GpuTest::TearDown();
    }
    void use_budget(uint64_t bytes) {
        budget = allocator_init_forced(device(), bytes);
        allocator = &budget;
    }
    // Expects readback to be empty, since the old handle would be overwritten. Its assertions
    // leave this helper only, not the calling test.
    void make_readback(uint64_t size) {
        ASSERT_EQ(alloc_buffer(*allocator, readback, size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true, true, false),
                  Vk_Error::None);
        ASSERT_NE(readback.allocation.mapped, nullptr);
    }
    // The device must have finished its copy before this is called. The invalidate makes its
    // writes visible where memory is not coherent, and exactly the size asked for is returned, so
    // 13 bytes compare equal to a vector of 13.
    std::vector<uint8_t> read_back() {
        allocation_invalidate(*allocator, readback.allocation);
        const auto* p = static_cast<const uint8_t*>(readback.allocation.mapped);
        return {p, p + readback.size};
    }
    // On success the list entry keeps a pointer to out, so the record has to stay at its address
    // until the list is finished. The call may also flush the list itself when memory runs short.
    Vk_Error stage_texture(Gpu_Image& out, const std::vector<uint8_t>& pixels, uint32_t w, uint32_t h,
                           VkFormat format) {
        return stage_texture_degrading(device(), *context, list, pending, out, pixels, w, h, format, *allocator);
    }

    Render_Target* target = nullptr;
    Render_Context* context = nullptr;
    Gpu_Allocator budget;
    Gpu_Allocator* allocator = nullptr;
    Staging_List list;
    // Bytes of pixels staged by stage_texture and not yet flushed by it.
    uint64_t pending = 0;
    // Sized once and never grown, because growing would move the records that list entries point
    // to.
    std::vector<Gpu_Image> images = std::vector<Gpu_Image>(4);
    Gpu_Buffer readback;
};

TEST_F(Staging, BytesReachTheDestinationBuffer) {
    allocator = &target->allocator;
    make_readback(13);
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    // An empty slice succeeds without adding an entry.
    ASSERT_EQ(stage_bytes(device(), list, readback.buffer, {}, *allocator), Vk_Error::None);
    EXPECT_TRUE(list.empty());
    ASSERT_EQ(stage_bytes(device(), list, readback.buffer, bytes, *allocator), Vk_Error::None);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].byte_count, 13u);
    ASSERT_EQ(finish_staging(*context, device(), list, *allocator), Vk_Error::None);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(read_back(), bytes);
    // Finishing an empty list is no error, so callers need not look first.
    EXPECT_EQ(finish_staging(*context, device(), list, *allocator), Vk_Error::None);
}

// A destination whose memory the host maps is written in place (a large
// one split over the workers); the same buffer without a mapping is staged
// and copied.
TEST_F(Staging, WriteOrStageWritesMappedBuffersInPlace) {
    allocator = &target->allocator;
    // The odd 5 bytes leave an uneven tail when the work is split.
    const uint64_t size = 3 * MiB + 5;
    make_readback(size);
    std::vector<uint8_t> bytes(size);
    // The low byte of i * 7 repeats every 256 bytes; adding i / 4096 changes it from one 4 KiB
    // stretch to the next, so a part written 4 KiB off would show.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + i / 4096);
    ASSERT_EQ(write_or_stage(*context, device(), list, readback, bytes, *allocator), Vk_Error::None);
    // No entry means that the bytes went in through the mapping and no copy is waiting.
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(read_back(), bytes);

    // A second record of the same buffer with the mapping hidden. The result is still read through
    // readback, and only readback is ever destroyed, or the buffer would be freed twice.
    Gpu_Buffer unmapped = readback;
    unmapped.allocation.mapped = nullptr;
    std::vector<uint8_t> other(size);
    for (size_t i = 0; i < other.size(); ++i) other[i] = uint8_t(255 - i % 251);
    ASSERT_EQ(write_or_stage(*context, device(), list, unmapped, other, *allocator), Vk_Error::None);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].byte_count, size);
    ASSERT_EQ(finish_staging(*context, device(), list, *allocator), Vk_Error::None);
    EXPECT_EQ(read_back(), other);
    // Nothing to write stages nothing.
    ASSERT_EQ(write_or_stage(*context, device(), list, unmapped, {}, *allocator), Vk_Error::None);
    EXPECT_TRUE(list.empty());
}

TEST(DeviceMemoryHostMapped, OnlyWhenEveryDeviceLocalTypeIsHostVisible) {
    constexpr VkMemoryPropertyFlags local = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    constexpr VkMemoryPropertyFlags visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    struct Case {
        const char* name;
        std::vector<VkMemoryPropertyFlags> types;
        bool mapped;
    };
    // One device-local type the host cannot see is enough for false, as in the mapped window row.
    // At least one device-local type must exist as well, so the last two rows are false although
    // no type breaks the rule.
    const Case cases[] = {
        {"one memory (a CPU, an integrated GPU)", {local | visible}, true},
        {"one memory, a host-only type beside it", {local | visible, visible | VK_MEMORY_PROPERTY_HOST_CACHED_BIT}, true},
        {"a discrete GPU", {local, visible}, false},
        {"a discrete GPU with a mapped window", {local, local | visible, visible}, false},
        {"no device-local type", {visible}, false},
        {"no types", {}, false},
    };
    for (const Case& c : cases) {
        VkPhysicalDeviceMemoryProperties m{};
        // Only the property flags are filled in; the heaps stay zero and have no say in the
        // answer.
        m.memoryTypeCount = uint32_t(c.types.size());
        for (size_t i = 0; i < c.types.size(); ++i) m.memoryTypes[i].propertyFlags = c.types[i];
        EXPECT_EQ(device_memory_host_mapped(m), c.mapped) << c.name;
    }
}

// All textures go in one submission, each reading its last level back.
TEST_F(Staging, MipChainsEndInTheAverageColour) {
    allocator = &target->allocator;
    make_readback(16);
    struct Case {
        uint32_t w, h;
        VkFormat format;
        std::vector<uint8_t> pixels;
        std::array<uint8_t, 4> average;
    };
    std::vector<uint8_t> uniform(4 * 2 * 4);
    for (size_t i = 0; i < uniform.size(); i += 4) std::memcpy(&uniform[i], "\x30\x60\x90\xff", 4);
    // In the 2 x 2 case each channel has one texel that is not zero, so the averages are 100 / 4,
    // 200 / 4, 40 / 4 and 80 / 4. The uniform sRGB case must come back as its own colour.
    const std::vector<Case> cases = {
        {1, 1, VK_FORMAT_R8G8B8A8_UNORM, {10, 20, 30, 40}, {10, 20, 30, 40}},
        {2, 2, VK_FORMAT_R8G8B8A8_UNORM, {0, 0, 0, 0, 100, 0, 0, 0, 0, 200, 0, 0, 0, 0, 40, 80}, {25, 50, 10, 20}},
        {4, 2, VK_FORMAT_R8G8B8A8_SRGB, uniform, {0x30, 0x60, 0x90, 0xff}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        ASSERT_EQ(stage_texture(images[i], c.pixels, c.w, c.h, c.format), Vk_Error::None);
        EXPECT_EQ(images[i].mip_levels, mip_levels_for(c.w, c.h));
        // The readback is asked for on the entry just added, so this has to happen between staging
        // and finishing. Texture i gets the four bytes at 4 * i.
        list.back().readback_buffer = readback.buffer;
        list.back().readback_offset = 4 * i;
    }
    // Only the pixels handed in are counted, width x height x 4 for each texture, and not the
    // smaller levels made from them.
    EXPECT_EQ(pending, 4u + 16u + 32u);
    ASSERT_EQ(finish_staging(*context, device(), list, *allocator), Vk_Error::None);
    const std::vector<uint8_t> got = read_back();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(images[i].layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        // One step either way allows for rounding on the device.
        for (size_t ch = 0; ch < 4; ++ch) EXPECT_NEAR(got[4 * i + ch], cases[i].average[ch], 1);
    }
}

// Every level of an odd-sized texture with detail everywhere against 2 x 2
// boxes (edge texels repeated) of the level above, computed here in floats.
TEST_F(Staging, EveryMipLevelIsABoxOfTheOneAbove) {
    allocator = &target->allocator;
    // Odd sides make most halvings drop a row or column: 317 x 123, 158 x 61, 79 x 30 and so on
    // down to 1 x 1, nine levels in all.
    const uint32_t w = 317, h = 123;
    std::vector<uint8_t> pixels(size_t(w) * h * 4);
    uint32_t seed = 12345;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &pixels[(size_t(y) * w + x) * 4];
            // Unsigned arithmetic wraps, and the seed is fixed, so the noise is the same in every
            // run and for both formats.
            seed = seed * 1664525u + 1013904223u;
            p[0] = uint8_t((x * 7 + y * 3) & 255);            // ramps
            p[1] = uint8_t(((x / 5 + y / 3) & 1) ? 230 : 20);  // checks
            p[2] = uint8_t(seed >> 24);                        // noise
            p[3] = uint8_t(255 - ((x + 2 * y) & 255));
        }
    struct Case {
        VkFormat format;
        bool srgb;
    };
    for (const Case c : {Case{VK_FORMAT_R8G8B8A8_UNORM, false}, Case{VK_FORMAT_R8G8B8A8_SRGB, true}}) {
        SCOPED_TRACE(c.srgb ? "srgb" : "unorm");
        Gpu_Image& image = images[0];
        ASSERT_EQ(stage_texture(image, pixels, w, h, c.format), Vk_Error::None);
        ASSERT_EQ(finish_staging(*context, device(), list, *allocator), Vk_Error::None);
        const uint32_t levels = image.mip_levels;
        ASSERT_EQ(levels, 9u);
        // Every level packed one after the other.
        std::vector<std::array<uint32_t, 2>> sizes;
        std::vector<uint64_t> offsets;
        uint64_t total = 0;
        // The first level takes 317 * 123 * 4 = 155964 bytes, so the second starts at that offset.
        // The sizes are worked out separately from the code under test.
        for (uint32_t l = 0, lw = w, lh = h; l < levels; ++l, lw = std::max(1u, lw / 2), lh = std::max(1u, lh / 2)) {
            sizes.push_back({lw, lh});
            offsets.push_back(total);
            total += uint64_t(lw) * lh * 4;
        }
        // The first pass destroys an empty record, the second the buffer of the first;
        // make_readback would otherwise overwrite a live handle.
        gpu_buffer_destroy(*allocator, readback);
        make_readback(total);
        ASSERT_EQ(begin_one_shot(*context), Vk_Error::None);
        image_transition(context->command_buffer, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                         VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT);
        for (uint32_t l = 0; l < levels; ++l) {
            VkBufferImageCopy region{};
            region.bufferOffset = offsets[l];
            region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, l, 0, 1};
            region.imageExtent = {sizes[l][0], sizes[l][1], 1};
            vk.vkCmdCopyImageToBuffer(context->command_buffer, image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                      readback.buffer, 1, &region);
        }
        // Waiting for the submission does not by itself make the copied bytes visible to the host;
        // this barrier does.
        memory_barrier(context->command_buffer, VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                       VK_PIPELINE_STAGE_2_HOST_BIT, VK_ACCESS_2_HOST_READ_BIT);
        ASSERT_EQ(submit_and_wait(*context), Vk_Error::None);
        const std::vector<uint8_t> got = read_back();
        // Compares the first level only, because pixels ends where that level ends in got. It must
        // hold the source bytes unchanged.
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), got.begin()));
        // Alpha is linear even in an sRGB format, so channel 3 skips the curve here and in
        // from_linear.
        auto to_linear = [&](uint8_t b, uint32_t ch) {
            const double v = b / 255.0;
            if (!c.srgb || ch == 3) return v;
            return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        auto from_linear = [&](double v, uint32_t ch) {
            if (c.srgb && ch != 3) v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
            return v * 255.0;
        };
        for (uint32_t l = 1; l < levels; ++l) {
            SCOPED_TRACE(testing::Message() << "level " << l);
            const auto [sw, sh] = sizes[l - 1];
            const auto [dw, dh] = sizes[l];
            // Each level is judged against the stored bytes of the one above, so rounding does not
            // build up over eight steps.
            const uint8_t* above = &got[offsets[l - 1]];
            const uint8_t* level = &got[offsets[l]];
            double worst = 0;
            for (uint32_t y = 0; y < dh; ++y)
                for (uint32_t x = 0; x < dw; ++x)
                    for (uint32_t ch = 0; ch < 4; ++ch) {
                        double sum = 0;
                        // The clamp matters only when the level above is one texel high or wide: 4
                        // x 1 to 2 x 1 reads row 0 twice. With 317 columns the last box reads 314
                        // and 315, and column 316 is left out.
                        for (uint32_t r : {std::min(2 * y, sh - 1), std::min(2 * y + 1, sh - 1)})
                            for (uint32_t k : {std::min(2 * x, sw - 1), std::min(2 * x + 1, sw - 1)})
                                sum += to_linear(above[(size_t(r) * sw + k) * 4 + ch], ch);
                        const double want = from_linear(sum / 4, ch);
                        worst = std::max(worst, std::abs(want - level[(size_t(y) * dw + x) * 4 + ch]));
                    }
            // The wanted value is not rounded, so half a step of this allowance goes to storing
            // the level in 8 bits.
            EXPECT_LE(worst, 1.5);
        }
        // The second format reuses this record, which has to be empty again by then.
        gpu_image_destroy(*allocator, image);
    }
}

TEST_F(Staging, MalformedTexturesAreRefused) {
    allocator = &target->allocator;
    struct Case {
        uint32_t w, h;
        size_t bytes;
    };
    // 2 x 2 needs exactly 16 bytes, so 15 and 17 are both wrong. The last size is there for
    // overflow: its byte count cut to 32 bits is 4, just what is passed, so the check has to be
    // made without wrapping.
    for (const Case& c : std::vector<Case>{{0, 4, 0}, {4, 0, 0}, {2, 2, 15}, {2, 2, 17}, {2, 2, 0},
                                           {0x80000000u, 4, 8}, {0xffffffffu, 0xffffffffu, 4}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << c.bytes);
        EXPECT_EQ(stage_texture(images[0], std::vector<uint8_t>(c.bytes, 1), c.w, c.h, VK_FORMAT_R8G8B8A8_UNORM),
                  Vk_Error::Bad_Format);
        EXPECT_EQ(images[0].image, VK_NULL_HANDLE);
    }
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(pending, 0u);
}

TEST_F(Staging, TexturesAboveTheDeviceLimitAreHalved) {
    allocator = &target->allocator;
    const uint32_t limit = device().properties.limits.maxImageDimension2D;
    // A single row keeps the pixels small whatever the limit.
    const uint32_t w = limit * 2 + 1;
    tw_render_test::clear_log();
    ASSERT_EQ(stage_texture(images[0], std::vector<uint8_t>(size_t(w) * 4, 50), w, 1, VK_FORMAT_R8G8B8A8_UNORM),
              Vk_Error::None);
    EXPECT_EQ(images[0].width, limit);
    EXPECT_EQ(images[0].height, 1u);
    EXPECT_TRUE(tw_render_test::log_contains("is larger than the device's largest image"));
    // The reduced pixels are what is staged, so they are what is counted.
    EXPECT_EQ(pending, uint64_t(limit) * 4);
    ASSERT_EQ(finish_staging(*context, device(), list, *allocator), Vk_Error::None);
}

TEST_F(Staging, ABudgetRefusalHalvesLargeTexturesOnly) {
    use_budget(3 * MiB);
    tw_render_test::clear_log();
    // The full size needs 4 MiB for its first level alone. At 512 x 512 the staging copy takes 1
    // MiB and the image with its levels about 1.33 MiB, which fits in 3 MiB.
    ASSERT_EQ(stage_texture(images[0], std::vector<uint8_t>(1024 * 1024 * 4, 200), 1024, 1024,
                            VK_FORMAT_R8G8B8A8_SRGB),
              Vk_Error::None);
    EXPECT_EQ(images[0].width, 512u);
    EXPECT_EQ(images[0].height, 512u);
    EXPECT_EQ(images[0].mip_levels, 10u);
    EXPECT_TRUE(tw_render_test::log_contains(
        "[WARN] tarnwick_render: a 1024x1024 texture did not fit in the VRAM budget; it is uploaded at 512x512 "
        "instead"));
    EXPECT_EQ(pending, 512u * 512 * 4);
    ASSERT_EQ(finish_staging(*context, device(), list, *allocator), Vk_Error::None);
    gpu_image_destroy(*allocator, images[0]);

    // Below a 512-pixel side a refusal is final.
    tw_render_test::clear_log();
    Gpu_Image filler;
    // The filler takes about 2.89 million of 3.15 million bytes. The 300 x 200 texture needs
    // 240000 for staging and more again for its image, so it cannot fit beside it.
    ASSERT_EQ(alloc_image_ms(*allocator, filler, 850, 850, 1, VK_FORMAT_R8G8B8A8_UNORM,
                             VK_IMAGE_USAGE_SAMPLED_BIT, 1),
              Vk_Error::None);
    EXPECT_EQ(stage_texture(images[1], std::vector<uint8_t>(300 * 200 * 4, 1), 300, 200, VK_FORMAT_R8G8B8A8_UNORM),
              Vk_Error::Out_Of_Device_Memory);
    gpu_image_destroy(*allocator, filler);
    EXPECT_EQ(images[1].image, VK_NULL_HANDLE);
    EXPECT_FALSE(tw_render_test::log_contains("did not fit"));
    EXPECT_TRUE(list.empty());
}

// A slice longer than a piece goes up in pieces, each at its own offset,
// under a budget that holds the destination and one piece but not the
// destination and the whole slice at once (which stage_bytes would need).
TEST_F(Staging, LongSlicesGoUpInPiecesWithinTheBudget) {
    use_budget(320 * MiB);
    // A small buffer first: its block takes 64 MiB of the budget.
    Gpu_Buffer small;
    ASSERT_EQ(alloc_buffer(*allocator, small, 4, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true, true, false), Vk_Error::None);
    const uint64_t size = 2 * staging_flush_bytes + 12345;  // two whole pieces and a short one
    make_readback(size);
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + i / 65536);
    // The refusal must leave no half-made entry behind, as the list is used again straight after.
    EXPECT_EQ(stage_bytes(device(), list, readback.buffer, bytes, *allocator), Vk_Error::Out_Of_Device_Memory);
    EXPECT_TRUE(list.empty());

    // What the list already held is copied too.
    const std::vector<uint8_t> four = {9, 8, 7, 6};
    ASSERT_EQ(stage_bytes(device(), list, small.buffer, four, *allocator), Vk_Error::None);
    ASSERT_EQ(stage_bytes_in_pieces(*context, device(), list, readback.buffer, bytes, *allocator), Vk_Error::None);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(read_back() == bytes);
    // read_back only covers the readback buffer, so this one needs its own invalidate before the
    // host looks at it.
    allocation_invalidate(*allocator, small.allocation);
    EXPECT_EQ(std::memcmp(small.allocation.mapped, four.data(), 4), 0);
    gpu_buffer_destroy(*allocator, small);

    // A short slice joins the list as stage_bytes would add it.
    ASSERT_EQ(stage_bytes_in_pieces(*context, device(), list, readback.buffer, four, *allocator), Vk_Error::None);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].byte_count, 4u);
    ASSERT_EQ(finish_staging(*context, device(), list, *allocator), Vk_Error::None);
}

TEST_F(Staging, ARefusalFirstFlushesThePendingList) {
    // The first texture takes about 2.33 MiB, 1 MiB of it staging. The second needs about 1.42
    // MiB, too much for what is left until that staging buffer is freed.
    use_budget(3 * MiB);
    ASSERT_EQ(stage_texture(images[0], std::vector<uint8_t>(512 * 512 * 4, 9), 512, 512, VK_FORMAT_R8G8B8A8_UNORM),
              Vk_Error::None);
    ASSERT_EQ(list.size(), 1u);
    tw_render_test::clear_log();
    // Fits only once the first texture's staging buffer is gone.
    ASSERT_EQ(stage_texture(images[1], std::vector<uint8_t>(400 * 400 * 4, 3), 400, 400, VK_FORMAT_R8G8B8A8_UNORM),
              Vk_Error::None);
    // This layout shows that the first texture's copy was carried out inside the second call, not
    // merely dropped from the list.
    EXPECT_EQ(images[0].layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    EXPECT_EQ(images[1].width, 400u);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].destination_image, &images[1]);
    // The count started again at the flush: 640000 bytes for the second texture, with nothing left
    // of the first.
    EXPECT_EQ(pending, 400u * 400 * 4);
    EXPECT_FALSE(tw_render_test::log_contains("did not fit"));
    ASSERT_EQ(finish_staging(*context, device(), list, *allocator), Vk_Error::None);
}

}  // namespace
}  // namespace tarnwick::render
