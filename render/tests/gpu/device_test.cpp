/*
 * Brings real Vulkan devices up and down and checks the resulting report, then checks the rules
 * for choosing a device, its limits and its VRAM budget on hand-made figures that need no device.
 * Only one device can be live at a time, so each test has to destroy what it brought up before
 * another bring-up can succeed. Refusals are checked by error code and by fragments of the reason
 * text. Outside Windows a last test provokes a validation message to see that the harness counts
 * it.
 */
#include <gtest/gtest.h>

#include "gpu/device.h"
#include "gpu/force.h"
#include "gpu/smoke.h"
#include "gpu/vk_dispatch.h"
#include "gpu_test_support.h"

namespace tarnwick::render {
namespace {

using tw_render_test::GpuTest;

TEST_F(GpuTest, BringUpPicksStandardTierAndSmokeClearReadsBack) {
    const Tier_Report& r = device().report;
    EXPECT_EQ(r.tier, Tier::Standard);
    EXPECT_FALSE(r.device_name.empty());
    // Folds the version into one number, so 1.2 becomes 102 and 1.3 becomes 103; the device must
    // offer at least 1.2.
    EXPECT_GE(r.api_major * 100 + r.api_minor, 102u);
    EXPECT_NE(r.reason.find("every required format supported"), std::string::npos) << r.reason;
    std::vector<uint8_t> pixels;
    ASSERT_EQ(smoke_render(device(), pixels), Vk_Error::None);
    // Sixty-four bytes at four per pixel make sixteen pixels, and each must hold the same clear
    // colour.
    ASSERT_EQ(pixels.size(), 64u);
    for (size_t i = 0; i < 64; i += 4) {
        EXPECT_EQ(pixels[i + 0], 32);
        EXPECT_EQ(pixels[i + 1], 64);
        EXPECT_EQ(pixels[i + 2], 128);
        EXPECT_EQ(pixels[i + 3], 255);
    }
}

TEST_F(GpuTest, SecondBringUpOnTheSameThreadIsBusy) {
    Device second;
    EXPECT_EQ(bring_up(false, {}, {}, second), Vk_Error::Device_Busy);
    EXPECT_EQ(second.report.tier, Tier::Baseline);
    EXPECT_NE(second.report.reason.find("one at a time"), std::string::npos);
    destroy_device(second);  // a failed record: nothing to destroy, permit untouched
    // The first device is still the live one; after it goes a new one comes up.
    destroy_device(device_);
    // Comes up into the fixture's own device_, so the fixture again holds a live device when the
    // test ends.
    EXPECT_EQ(bring_up(false, {}, {}, device_), Vk_Error::None);
}

// Overrides that only take capabilities away, on the real device.
TEST(DeviceOverrides, RestrictingOverridesGiveTheirRefusalTexts) {
    // One set of overrides with the error it must end in and a fragment that must appear in the
    // reason, whether or not the bring-up succeeds.
    struct Case {
        const char* label;
        Capability_Overrides overrides;
        Vk_Error want;
        const char* reason_part;
    };
    std::vector<Case> cases;
    {
        Capability_Overrides o;
        o.feature_source = Feature_Source::Khr;
        o.missing_extensions = {"VK_KHR_dynamic_rendering"};
        cases.push_back({"khr without the extension", o, Vk_Error::No_Feature,
                         "offers neither core dynamic rendering nor VK_KHR_dynamic_rendering"});
    }
    {
        Capability_Overrides o;
        o.feature_source = Feature_Source::Khr;
        o.false_feature_bits = {"VK_KHR_synchronization2"};
        cases.push_back({"khr with a false bit", o, Vk_Error::No_Feature,
                         "advertises VK_KHR_synchronization2, but its feature bit is false"});
    }
    {
        Capability_Overrides o;
        // The same false bit as in the case before, but without choosing the KHR source. The bit
        // matters only on the KHR path, so the bring-up succeeds.
        o.false_feature_bits = {"VK_KHR_synchronization2"};
        cases.push_back({"false bit without khr has no effect", o, Vk_Error::None, "(forced)"});
    }
    {
        Capability_Overrides o;
        o.feature_source = Feature_Source::Khr;
        cases.push_back({"khr path", o, Vk_Error::None, "via VK_KHR_dynamic_rendering"});
    }
    {
        Capability_Overrides o;
        o.tier = Tier::Enhanced;
        cases.push_back({"tier above detection", o, Vk_Error::Force_Refused,
                         "--force-tier Enhanced was refused: this machine detects Standard"});
    }
    {
        Capability_Overrides o;
        o.tier = Tier::Baseline;
        cases.push_back({"tier lowered", o, Vk_Error::None, "(forced)"});
    }
    {
        Capability_Overrides o;
        // Ray query is optional: hiding it costs the traced effects and is noted in the reason,
        // but the bring-up still succeeds.
        o.missing_extensions = {"VK_KHR_ray_query"};
        cases.push_back({"ray query hidden", o, Vk_Error::None,
                         "VK_KHR_ray_query absent, so traced AO/shadows/GI are unavailable (forced)"});
    }
    {
        Capability_Overrides o;
        o.simulate_device = Simulated_Device::Floor_1_2;
        // Neither wine nor this machine carries the profiles layer.
        cases.push_back({"simulate without the SDK layers", o, Vk_Error::Force_Refused,
                         "--simulate-device VP_LUNARG_minimum_requirements_1_2 needs VK_LAYER_KHRONOS_profiles and "
                         "VK_LAYER_KHRONOS_validation from the Vulkan SDK"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Device d;
        Vk_Error e = bring_up(true, c.overrides, {}, d);
        // Asking for too high a tier is refused here, against the tier that bring_up detected, so
        // the error has to be passed through and replaced by the result.
        e = apply_forced_tier(d.report, e, c.overrides);
        EXPECT_EQ(e, c.want) << d.report.reason;
        EXPECT_NE(d.report.reason.find(c.reason_part), std::string::npos) << d.report.reason;
        EXPECT_TRUE(d.report.forced);
        // Of the cases above only the lowered tier gets here, as the raised one ends in
        // Force_Refused and the others set no tier.
        if (e == Vk_Error::None && c.overrides.tier) {
            EXPECT_EQ(d.report.tier, *c.overrides.tier);
        }
        // Needed after refusals too, since a device still held would make the next case's bring_up
        // answer Device_Busy. The checks above are EXPECTs, so a failed one does not skip this
        // call.
        destroy_device(d);
    }
}

TEST(DeviceOverrides, CreateDeviceForcedLeavesAnEmptyRecordOnRefusal) {
    Capability_Overrides o;
    o.tier = Tier::Enhanced;
    Device d;
    // Unlike the bring_up and apply_forced_tier pair above, which leaves the reason in the record,
    // a refusal here clears the report as well.
    EXPECT_EQ(create_device_forced(o, {}, d), Vk_Error::Force_Refused);
    EXPECT_EQ(d.device, VK_NULL_HANDLE);
    EXPECT_EQ(d.instance, VK_NULL_HANDLE);
    EXPECT_TRUE(d.report.reason.empty());
    // The permit was released: a plain device comes up.
    EXPECT_EQ(create_device_forced({}, {}, d), Vk_Error::None);
    destroy_device(d);
}

TEST(DeviceChoice, DiscreteWinsOverEarlierIntegrated) {
    using C = Physical_Candidate;
    const C integrated{true, VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU};
    const C discrete{true, VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU};
    const C no_graphics{false, VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU};
    const C a[] = {integrated, discrete};
    EXPECT_EQ(choose_physical_device(a), 1u);
    const C b[] = {discrete, discrete};
    // Between equals the earlier one wins.
    EXPECT_EQ(choose_physical_device(b), 0u);
    const C c[] = {no_graphics, integrated};
    // The index counts positions in the list given, including candidates that were passed over.
    EXPECT_EQ(choose_physical_device(c), 1u);
    const C d[] = {no_graphics};
    // Index 0 is a valid choice, so having no usable candidate is reported as an empty value.
    EXPECT_FALSE(choose_physical_device(d));
    EXPECT_FALSE(choose_physical_device(std::span<const C>{}));
}

TEST(DeviceLimits, FirstShortLimitIsNamed) {
    // Limits not assigned below stay zero and the check still passes, so it asks nothing of them.
    VkPhysicalDeviceLimits limits{};
    limits.maxPerStageDescriptorSampledImages = 64;
    limits.maxDescriptorSetSampledImages = 64;
    limits.maxPerStageDescriptorSamplers = 32;
    limits.maxDescriptorSetSamplers = 32;
    limits.maxPerStageDescriptorStorageBuffers = 16;
    limits.maxDescriptorSetStorageBuffers = 16;
    limits.maxPerStageDescriptorStorageImages = 8;
    limits.maxPerStageResources = 128;
    limits.maxBoundDescriptorSets = 4;
    limits.maxColorAttachments = 4;
    limits.maxPushConstantsSize = 128;
    limits.maxImageArrayLayers = 256;
    limits.maxImageDimension2D = 8192;
    limits.maxImageDimensionCube = 4096;
    limits.maxVertexInputBindings = 16;
    limits.maxVertexInputAttributes = 16;
    limits.maxComputeWorkGroupInvocations = 256;
    EXPECT_FALSE(check_limits(limits));
    limits.maxPushConstantsSize = 127;
    EXPECT_EQ(check_limits(limits).value_or(""),
              "device offers 127 push constant bytes and this renderer needs 128 - GPU previews are not available on it");
    // The push constants are still one byte short, yet the samplers are named, so the message
    // follows the order of the checks and not the order in which limits were lowered here.
    limits.maxPerStageDescriptorSamplers = 2;
    EXPECT_NE(check_limits(limits).value_or("").find("2 per-stage samplers"), std::string::npos);
}

TEST(DeviceBudget, VramBudgetRule) {
    constexpr uint64_t mib = 1024ull * 1024;
    VkPhysicalDeviceMemoryProperties memory{};
    memory.memoryHeapCount = 2;
    memory.memoryHeaps[0] = {512 * mib, 0};
    // The device-local heap is second, so the budget has to find it by its flag and not by its
    // index.
    memory.memoryHeaps[1] = {8192 * mib, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
    // Zero free bytes means the figure is unknown and the heap's full size is used. The results
    // fit taking off 1024 MiB, rounding down to a multiple of 256 MiB and never going below 768
    // MiB: 1946 - 1024 = 922 becomes 768.
    EXPECT_EQ(vram_budget_from_free(0, memory), 7168 * mib);
    EXPECT_EQ(vram_budget_from_free(2048 * mib, memory), 1024 * mib);
    EXPECT_EQ(vram_budget_from_free(1946 * mib, memory), 768 * mib);
    // One byte under 2048 MiB leaves just less than 1024 MiB, which drops a whole step to 768.
    EXPECT_EQ(vram_budget_from_free(2048 * mib - 1, memory), 768 * mib);
    VkPhysicalDeviceMemoryProperties none{};
    EXPECT_EQ(vram_budget_from_free(0, none), 768 * mib);
}

}  // namespace
}  // namespace tarnwick::render

#ifndef _WIN32
namespace tarnwick::render {
namespace {
// The harness itself: natively the validation layer's messages reach the
// messenger and are counted (a buffer with no usage is invalid).
TEST_F(GpuTest, ValidationMessagesAreCounted) {
    expected_validation_messages = 1;
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = 16;
    info.usage = 0;
    VkBuffer buffer = VK_NULL_HANDLE;
    // The driver may accept or reject the invalid buffer, and either will do. One that was made
    // must be destroyed, or it would still be there when the device goes.
    if (vk.vkCreateBuffer(device().device, &info, nullptr, &buffer) == VK_SUCCESS)
        vk.vkDestroyBuffer(device().device, buffer, nullptr);
    // At least one, because the layer may raise several messages for a single bad call.
    EXPECT_GE(validation_log(device()).error_count, 1);
}
}  // namespace
}  // namespace tarnwick::render
#endif
