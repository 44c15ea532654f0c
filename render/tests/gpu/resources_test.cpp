/*
 * Takes buffers and images through allocation, binding and release on a real device, and checks
 * the memory type choice and the poison switch on plain values. Device tests make an allocator
 * first, fill records from it and hand them back to it, with live_bytes and gpu_release_count
 * showing whether everything came home. Poison options are set on the device before its allocator
 * is made, because the allocator takes them over at that point. Log lines serve as evidence where
 * the memory itself cannot be read.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "gpu/platform.h"
#include "gpu/poison.h"
#include "gpu/resources.h"
#include "gpu/vk_dispatch.h"
#include "gpu_test_support.h"

namespace tarnwick::render {
namespace {

using tw_render_test::GpuTest;

class Resources : public GpuTest {
protected:
    // The allocator goes first because its memory blocks belong to the device, which the base
    // class looks after.
    void TearDown() override {
        allocator_destroy(allocator);
        GpuTest::TearDown();
    }
    // Left for each test to make, since the budget and the poison options must be settled before
    // allocator_init_forced runs.
    Gpu_Allocator allocator;
};

TEST_F(Resources, BuffersAndImagesOfEveryKind) {
    // A budget of 0 does not mean no memory: the real allocations below all succeed under it.
    allocator = allocator_init_forced(device(), 0);
    Gpu_Buffer empty;
    tw_render_test::clear_log();
    // A zero size is reported like an exhausted budget, as an error and a log line, and the record
    // stays empty, so there is nothing to destroy afterwards.
    EXPECT_EQ(alloc_buffer(allocator, empty, 0, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, false, false, true),
              Vk_Error::Out_Of_Device_Memory);
    EXPECT_TRUE(tw_render_test::log_contains("refusing a 0 byte allocation - the VRAM budget"));
    EXPECT_EQ(empty.buffer, VK_NULL_HANDLE);

    Gpu_Buffer staging;
    ASSERT_EQ(alloc_buffer(allocator, staging, 1000, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true, false, false),
              Vk_Error::None);
    EXPECT_NE(staging.allocation.mapped, nullptr);
    std::memset(staging.allocation.mapped, 7, 1000);
    // Host writes to memory that is not coherent reach the device only after a flush.
    allocation_flush(allocator, staging.allocation);

    Gpu_Image copy_only, msaa, array_depth, volume, cube;
    ASSERT_EQ(alloc_image_ms(allocator, copy_only, 8, 8, 0, VK_FORMAT_R8G8B8A8_UNORM,
                             VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, 1),
              Vk_Error::None);
    // Vulkan allows no view on an image with transfer usage alone, so none is made.
    EXPECT_EQ(copy_only.view, VK_NULL_HANDLE);
    // Zero levels were asked for; the record must hold the number really made, which is one.
    EXPECT_EQ(copy_only.mip_levels, 1u);
    EXPECT_EQ(copy_only.layout, uint32_t(VK_IMAGE_LAYOUT_UNDEFINED));
    // Three is not a sample count Vulkan knows, as they are powers of two.
    ASSERT_EQ(alloc_image_ms(allocator, msaa, 8, 8, 1, VK_FORMAT_R16G16B16A16_SFLOAT,
                             VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, 3),
              Vk_Error::None);
    EXPECT_NE(msaa.view, VK_NULL_HANDLE);
    EXPECT_EQ(msaa.samples, 3u);  // recorded as asked, made single-sampled
    // A sampled array view of a combined depth-stencil image carries the
    // depth aspect (the validation layer refuses depth and stencil together).
    ASSERT_EQ(alloc_array_image(allocator, array_depth, 16, 16, 3, VK_FORMAT_D32_SFLOAT_S8_UINT,
                                VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, 1),
              Vk_Error::None);
    EXPECT_NE(array_depth.view, VK_NULL_HANDLE);
    ASSERT_EQ(alloc_image_3d(allocator, volume, 4, 4, 4, VK_FORMAT_R8_UNORM, VK_IMAGE_USAGE_SAMPLED_BIT),
              Vk_Error::None);
    EXPECT_EQ(volume.depth, 4u);
    ASSERT_EQ(alloc_cube_image(allocator, cube, 8, 2, VK_FORMAT_R16G16B16A16_SFLOAT, VK_IMAGE_USAGE_SAMPLED_BIT),
              Vk_Error::None);
    EXPECT_EQ(cube.width, 8u);
    EXPECT_EQ(cube.mip_levels, 2u);

    // Taken as a difference because the count is not the allocator's own and may already be above
    // zero.
    const uint64_t before = gpu_release_count();
    for (Gpu_Image* image : {&copy_only, &msaa, &array_depth, &volume, &cube}) gpu_image_destroy(allocator, *image);
    gpu_buffer_destroy(allocator, staging);
    gpu_buffer_destroy(allocator, staging);  // an empty record: nothing
    // Five images and one buffer make 6. The second destroy of staging adds nothing, which also
    // shows that the first one emptied the record.
    EXPECT_EQ(gpu_release_count() - before, 6u);
    EXPECT_EQ(allocator.live_bytes, 0u);
}

TEST_F(Resources, ImageBeyondTheBudgetIsRefusedBeforeMemoryIsTaken) {
    allocator = allocator_init_forced(device(), 1 * 1024 * 1024);
    Gpu_Image big;
    tw_render_test::clear_log();
    // 1024 x 1024 texels of 16 bytes come to 16 MiB against a budget of 1 MiB.
    EXPECT_EQ(alloc_image_ms(allocator, big, 1024, 1024, 1, VK_FORMAT_R32G32B32A32_SFLOAT,
                             VK_IMAGE_USAGE_SAMPLED_BIT, 1),
              Vk_Error::Out_Of_Device_Memory);
    EXPECT_EQ(big.image, VK_NULL_HANDLE);
    // No block may exist even for a moment's use: the refusal has to come from the size alone, and
    // the image handle made on the way must not stay in the record.
    EXPECT_TRUE(allocator.blocks.empty());
    EXPECT_TRUE(tw_render_test::log_contains("refusing a "));
}

// A guard given a bound buffer and an image with its view and memory gives
// all of it back when it ends unreleased (the validation layer names any
// object left at device teardown), and nothing once released.
TEST_F(Resources, GuardGivesBackWhatItHoldsUnlessReleased) {
    allocator = allocator_init_forced(device(), 0);
    const VkDevice d = device().device;
    // Each object is written straight into the guard as it is made, so a failed assertion leaves
    // it with an owner. ASSERT returns from this lambda only, not from the test, and needs the
    // lambda to return void.
    auto hold_buffer = [&](Resource_Guard& held) {
        VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        info.size = 256;
        info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
        ASSERT_EQ(vk.vkCreateBuffer(d, &info, nullptr, &held.buffer), VK_SUCCESS);
        VkMemoryRequirements req{};
        vk.vkGetBufferMemoryRequirements(d, held.buffer, &req);
        const auto type = choose_memory_type(device().memory_properties, req.memoryTypeBits, true, false, false, false);
        ASSERT_TRUE(type);
        Vk_Error e;
        // The error and the allocation come back as a pair; tie puts the allocation directly into
        // the guard.
        std::tie(e, held.allocation) =
            reserve(allocator, {req.size, req.alignment}, *type, true, true, Allocation_Site::here());
        ASSERT_EQ(e, Vk_Error::None);
        ASSERT_EQ(vk.vkBindBufferMemory(d, held.buffer, held.allocation.memory, held.allocation.offset), VK_SUCCESS);
    };
    const uint64_t releases = gpu_release_count();
    {
        Resource_Guard held(allocator);
        hold_buffer(held);
        // Without this, the zero after the scope would also pass if the reservation had never been
        // counted.
        EXPECT_GT(allocator.live_bytes, 0u);
    }
    EXPECT_EQ(allocator.live_bytes, 0u);
    {
        // The second round holds an image, its memory and a view of it. The view depends on the
        // image and the image on the memory, so this covers more than the buffer case.
        Resource_Guard held(allocator);
        VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
        info.imageType = VK_IMAGE_TYPE_2D;
        info.format = VK_FORMAT_R8G8B8A8_UNORM;
        info.extent = {4, 4, 1};
        info.mipLevels = info.arrayLayers = 1;
        info.samples = VK_SAMPLE_COUNT_1_BIT;
        info.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
        ASSERT_EQ(vk.vkCreateImage(d, &info, nullptr, &held.image), VK_SUCCESS);
        VkMemoryRequirements req{};
        vk.vkGetImageMemoryRequirements(d, held.image, &req);
        const auto type = choose_memory_type(device().memory_properties, req.memoryTypeBits, false, false, false, false);
        ASSERT_TRUE(type);
        Vk_Error e;
        std::tie(e, held.allocation) =
            reserve(allocator, {req.size, req.alignment}, *type, false, false, Allocation_Site::here());
        ASSERT_EQ(e, Vk_Error::None);
        ASSERT_EQ(vk.vkBindImageMemory(d, held.image, held.allocation.memory, held.allocation.offset), VK_SUCCESS);
        VkImageViewCreateInfo v{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        v.image = held.image;
        v.viewType = VK_IMAGE_VIEW_TYPE_2D;
        v.format = info.format;
        v.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        ASSERT_EQ(vk.vkCreateImageView(d, &v, nullptr, &held.view), VK_SUCCESS);
    }
    EXPECT_EQ(allocator.live_bytes, 0u);
    EXPECT_EQ(gpu_release_count(), releases);  // a guard's clean-up is not a finished record's release

    Gpu_Buffer kept;
    {
        Resource_Guard held(allocator);
        hold_buffer(held);
        // The record copies the handle, size and allocation before release() makes the guard let
        // go. From then on the record is the sole owner; if the guard still held them, its end
        // would destroy the buffer that gpu_buffer_destroy frees below.
        kept.buffer = held.buffer;
        kept.size = 256;
        kept.allocation = held.allocation;
        held.release();
    }
    EXPECT_GT(allocator.live_bytes, 0u);
    gpu_buffer_destroy(allocator, kept);
    EXPECT_EQ(allocator.live_bytes, 0u);
}

TEST(MemoryTypeChoice, PrefersTheRightHeapForEachUse) {
    // A made-up card with four types: 0 is device-local and mappable, 1 device-local only, 2 host
    // memory, 3 cached host memory. In the calls below the mask 0xF allows all four, bit n
    // standing for type n.
    VkPhysicalDeviceMemoryProperties m{};
    m.memoryTypeCount = 4;
    m.memoryTypes[0] = {VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                            VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                        0};
    m.memoryTypes[1] = {VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0};
    m.memoryTypes[2] = {VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, 1};
    m.memoryTypes[3] = {VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT |
                            VK_MEMORY_PROPERTY_HOST_CACHED_BIT,
                        1};
    EXPECT_EQ(choose_memory_type(m, 0xF, true, false, false, true), 0u);   // vertex upload: BAR
    EXPECT_EQ(choose_memory_type(m, 0xF, true, true, false, false), 3u);   // read-back: cached
    EXPECT_EQ(choose_memory_type(m, 0xF, true, false, false, false), 0u);  // staging: first coherent
    EXPECT_EQ(choose_memory_type(m, 0xF, false, false, true, false), 1u);  // device only
    // With every preference off, the lowest allowed type is taken even though it is mappable.
    EXPECT_EQ(choose_memory_type(m, 0xF, false, false, false, false), 0u);
    // Mask 0x4 leaves only type 2. It is not device-local as the caller wished, but a wish that
    // cannot be met falls back to what is allowed.
    EXPECT_EQ(choose_memory_type(m, 0x4, false, false, true, false), 2u);  // anything allowed
    // An empty mask has no type to fall back to, so the result holds no value.
    EXPECT_FALSE(choose_memory_type(m, 0, false, false, false, false));
}

TEST(Poison, ValuesOfTheSwitch) {
    // "0" is off and "1" is on with the default 0xFF, not 0x01. Other text is read as one
    // hexadecimal byte, so "00" is on with 0x00. Text that is no such byte, like "100" or "zz",
    // still switches poisoning on with 0xFF but is marked invalid.
    struct Case {
        const char* text;
        bool on;
        uint8_t byte;
        bool valid;
    } cases[] = {{"", false, 0xFF, true},   {"0", false, 0xFF, true},  {"1", true, 0xFF, true},
                 {"ab", true, 0xAB, true},  {"+7f", true, 0x7F, true}, {"1_0", true, 0x10, true},
                 {"00", true, 0x00, true},  {"0x10", true, 0xFF, false}, {"100", true, 0xFF, false},
                 {"zz", true, 0xFF, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Poison_Value v = parse_poison_value(c.text);
        EXPECT_EQ(v.on, c.on);
        // When the switch is off the byte and the validity are not compared, so those columns of
        // the table bind nothing for such rows.
        if (c.on) {
            EXPECT_EQ(v.byte, c.byte);
            EXPECT_EQ(v.valid, c.valid);
        }
    }
}

TEST_F(Resources, PoisonedAllocationsShowThePattern) {
    // Must come before allocator_init_forced: the allocator already has its switch and pattern
    // when that returns.
    device().options.poison = parse_poison_value("ab");
    device().options.poison_log = true;
    allocator = allocator_init_forced(device(), 0);
    EXPECT_TRUE(allocator.poison_on);
    // The byte is repeated to fill 32 bits, so 0xAB becomes 0xABABABAB.
    EXPECT_EQ(allocator.poison_pattern, 0xABABABABu);
    EXPECT_TRUE(tw_render_test::log_contains(
        "[INFO] tarnwick_render: poisoning allocations with 0xabababab, site filter \"\""));

    Gpu_Buffer mapped;
    ASSERT_EQ(alloc_buffer(allocator, mapped, 64, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true, false, false),
              Vk_Error::None);
    const auto* bytes = static_cast<const uint8_t*>(mapped.allocation.mapped);
    // ASSERT rather than EXPECT, so a wrong pattern stops at the first byte and does not report
    // all 64.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(bytes[i], 0xAB);

    tw_render_test::clear_log();
    Gpu_Buffer unmapped;
    // Six bytes are not a whole number of four-byte patterns. The buffer was asked for without a
    // mapping, so the log line is the evidence that it was poisoned.
    ASSERT_EQ(alloc_buffer(allocator, unmapped, 6, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, false, false, true),
              Vk_Error::None);
    EXPECT_TRUE(tw_render_test::log_contains("[INFO] tarnwick_render: poison range"));

    tw_render_test::clear_log();
    Gpu_Image depth;
    ASSERT_EQ(alloc_image_ms(allocator, depth, 4, 4, 1, VK_FORMAT_D32_SFLOAT, VK_IMAGE_USAGE_SAMPLED_BIT, 1),
              Vk_Error::None);
    // Poisoning writes to the image as a transfer destination. The record must name that layout,
    // or the next transition would start from the wrong one, and the transfer usage must be added
    // although the caller asked for sampling only.
    EXPECT_EQ(depth.layout, uint32_t(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL));
    EXPECT_TRUE(depth.usage & VK_IMAGE_USAGE_TRANSFER_DST_BIT);
    // One line for the memory range, one for the image.
    const auto lines = tw_render_test::log_lines();
    // The log was cleared just before the image was made, so the two lines belong to it alone:
    // first its memory, then the image.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("poison range"), std::string::npos);
    EXPECT_NE(lines[1].find("poison image"), std::string::npos);
    EXPECT_NE(lines[1].find("-> true"), std::string::npos);
    gpu_image_destroy(allocator, depth);
    gpu_buffer_destroy(allocator, unmapped);
    gpu_buffer_destroy(allocator, mapped);
}

TEST_F(Resources, SiteFilterLeavesOtherAllocationsAlone) {
    device().options.poison = parse_poison_value("1");
    device().options.poison_site = "no_such_site_anywhere";
    allocator = allocator_init_forced(device(), 0);
    Gpu_Image image;
    ASSERT_EQ(alloc_image_ms(allocator, image, 4, 4, 1, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_SAMPLED_BIT, 1),
              Vk_Error::None);
    // An image that had been poisoned would be left in the transfer destination layout, so an
    // undefined layout shows that the filter held it back.
    EXPECT_EQ(image.layout, uint32_t(VK_IMAGE_LAYOUT_UNDEFINED));
    gpu_image_destroy(allocator, image);
}

}  // namespace
}  // namespace tarnwick::render
