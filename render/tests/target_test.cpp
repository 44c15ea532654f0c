// The render target on the real device, and a smoke render through the
// forward pipeline whose pixels are read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "gpu/target.h"
#include "gpu/vk_dispatch.h"
#include "gpu_test_support.h"

namespace tarnwick::render {
namespace {

using tw_render_test::GpuTest;

float half_to_float(uint16_t h) {
    const uint32_t sign = (h >> 15) & 1, exponent = (h >> 10) & 0x1F, mantissa = h & 0x3FF;
    float value;
    if (exponent == 0) value = std::ldexp(float(mantissa), -24);
    else if (exponent == 31) value = mantissa ? NAN : INFINITY;
    else value = std::ldexp(float(mantissa | 0x400), int(exponent) - 25);
    return sign ? -value : value;
}

class Target : public GpuTest {
protected:
    void TearDown() override {
        render_target_destroy();
        GpuTest::TearDown();
    }
};

TEST(TargetRules, ContextCountAndSampleChoice) {
    constexpr uint64_t MiB = 1024ull * 1024;
    EXPECT_EQ(context_count_for_budget(200 * MiB), 1u);
    EXPECT_EQ(context_count_for_budget(384 * MiB), 3u);
    EXPECT_EQ(context_count_for_budget(4096 * MiB), 4u);
    EXPECT_EQ(context_count_for_budget(0), 1u);
    const VkSampleCountFlags one_and_four = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT;
    EXPECT_EQ(choose_sample_count(8, one_and_four), 4u);
    EXPECT_EQ(choose_sample_count(2, one_and_four), 1u);
    EXPECT_EQ(choose_sample_count(1, one_and_four), 1u);
    EXPECT_EQ(choose_sample_count(4, 0x7F), 4u);
}

TEST(ForwardLayout, SampledImagesWithAFewSamplers) {
    size_t sampled = 0, samplers = 0, combined = 0;
    bool has_40 = false, has_45 = false;
    for (const Forward_Binding& b : forward_bindings(false)) {
        sampled += b.type == VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
        samplers += b.type == VK_DESCRIPTOR_TYPE_SAMPLER;
        combined += b.type == VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        has_40 |= b.binding == 40;
        has_45 |= b.binding == 45;
    }
    EXPECT_EQ(sampled, 44u);
    EXPECT_EQ(samplers, 4u);
    EXPECT_EQ(combined, 0u);
    EXPECT_FALSE(has_40);
    EXPECT_FALSE(has_45);
    EXPECT_EQ(forward_bindings(false).size(), 59u);
    EXPECT_EQ(forward_bindings(true).size(), 60u);
    EXPECT_EQ(wireframe_slot(1), 0u);
    EXPECT_EQ(wireframe_slot(2), 1u);
    EXPECT_EQ(wireframe_slot(8), 3u);
    EXPECT_EQ(wireframe_slot(16), 3u);
}

TEST_F(Target, CreatedOnceAndContextsSizeLazily) {
    Render_Target* target = nullptr;
    ASSERT_EQ(render_target_create(device(), target), Vk_Error::None);
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target->ready);
    EXPECT_NE(target->forward.variants.size(), 0u);
    EXPECT_NE(target->forward.reflection.pipelines[1], VK_NULL_HANDLE);
    EXPECT_NE(target->forward.env_probe.pipelines[2], VK_NULL_HANDLE);
    EXPECT_NE(target->forward.shadow_tile.transmit, VK_NULL_HANDLE);
    if (device().geometry_shader) {
        EXPECT_NE(target->forward.wire_visible[0], VK_NULL_HANDLE);
    }
    Render_Target* again = nullptr;
    ASSERT_EQ(render_target_create(device(), again), Vk_Error::None);
    EXPECT_EQ(again, target);

    Render_Context& c = context_acquire(target->pool);
    EXPECT_EQ(context_ensure_size(target->pool, c, 0, 4, 0, 0), Vk_Error::Bad_Format);
    ASSERT_EQ(context_ensure_size(target->pool, c, 8, 6, 0, 0), Vk_Error::None);
    EXPECT_EQ(c.accumulator_a.image.width, 8u);
    EXPECT_EQ(c.accumulator_b.image.height, 6u);
    const VkImage before = c.colour.image;
    ASSERT_EQ(context_ensure_size(target->pool, c, 8, 6, 8, 6), Vk_Error::None);
    EXPECT_EQ(c.colour.image, before);  // same sizes: nothing remade
    const uint32_t samples = context_ensure_msaa(target->allocator, c, 4);
    EXPECT_TRUE(samples == 1 || samples == 4 || samples == 2);
    if (samples > 1) {
        EXPECT_NE(c.msaa_colour_a.image, VK_NULL_HANDLE);
    }
    EXPECT_EQ(context_ensure_msaa(target->allocator, c, 1), 1u);
    EXPECT_EQ(c.msaa_colour_a.image, VK_NULL_HANDLE);

    // A fresh context begins at once; two no-wait submissions swap the pair.
    ASSERT_EQ(begin_one_shot(c), Vk_Error::None);
    ASSERT_EQ(submit_no_wait(c), Vk_Error::None);
    EXPECT_TRUE(c.in_flight);
    ASSERT_EQ(begin_one_shot(c), Vk_Error::None);
    ASSERT_EQ(submit_no_wait(c), Vk_Error::None);
    ASSERT_EQ(wait_in_flight(c), Vk_Error::None);
    EXPECT_FALSE(c.in_flight);
    ASSERT_EQ(begin_one_shot(c), Vk_Error::None);
    ASSERT_EQ(submit_and_wait(c), Vk_Error::None);
    context_release(target->pool, c);
}

// A triangle covering a 4 x 4 target, drawn by the forward pipeline with
// ambient light only: every pixel reads back as the base colour.
TEST_F(Target, SmokeRenderThroughTheForwardPipeline) {
    Render_Target* t = nullptr;
    ASSERT_EQ(render_target_create(device(), t), Vk_Error::None);
    const VkDevice d = device().device;
    Render_Context& c = context_acquire(t->pool);
    ASSERT_EQ(context_ensure_size(t->pool, c, 4, 4, 0, 0), Vk_Error::None);
    Gpu_Allocator& a = t->allocator;

    // Vertex data: a triangle beyond the corners, normals across the light.
    const float positions[9] = {-1, -1, 0.5f, 3, -1, 0.5f, -1, 3, 0.5f};
    float attributes[27] = {};
    for (int v = 0; v < 3; ++v) attributes[v * 9 + 2] = 1.0f;  // normal +z; light along +x
    Gpu_Buffer pos, attr, readback;
    ASSERT_EQ(alloc_buffer(a, pos, sizeof positions, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, true, false, false),
              Vk_Error::None);
    ASSERT_EQ(alloc_buffer(a, attr, sizeof attributes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, true, false, false),
              Vk_Error::None);
    ASSERT_EQ(alloc_buffer(a, readback, 4 * 4 * 8, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true, true, false),
              Vk_Error::None);
    ASSERT_TRUE(pos.allocation.mapped && attr.allocation.mapped && readback.allocation.mapped);
    std::memcpy(pos.allocation.mapped, positions, sizeof positions);
    std::memcpy(attr.allocation.mapped, attributes, sizeof attributes);
    allocation_flush(a, pos.allocation);
    allocation_flush(a, attr.allocation);

    Gpu_Image texture;
    ASSERT_EQ(alloc_image_ms(a, texture, 1, 1, 1, VK_FORMAT_R8G8B8A8_UNORM,
                             VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT, 1),
              Vk_Error::None);
    const VkDescriptorPoolSize sizes[] = {{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 44},
                                          {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 11},
                                          {VK_DESCRIPTOR_TYPE_SAMPLER, 4}};
    VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pool_info.maxSets = 1;
    pool_info.poolSizeCount = 3;
    pool_info.pPoolSizes = sizes;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    ASSERT_EQ(vk.vkCreateDescriptorPool(d, &pool_info, nullptr, &pool), VK_SUCCESS);
    VkDescriptorSetAllocateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    set_info.descriptorPool = pool;
    set_info.descriptorSetCount = 1;
    set_info.pSetLayouts = &t->forward.set_layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    ASSERT_EQ(vk.vkAllocateDescriptorSets(d, &set_info, &set), VK_SUCCESS);
    VkDescriptorImageInfo image_info{VK_NULL_HANDLE, texture.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = set;
    write.dstBinding = 1;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    write.pImageInfo = &image_info;
    vk.vkUpdateDescriptorSets(d, 1, &write, 0, nullptr);

    VkPipeline pipeline = VK_NULL_HANDLE;
    ASSERT_EQ(forward_variant_pipeline(t->forward, uint64_t(1) << 32, pipeline), Vk_Error::None);

    ASSERT_EQ(begin_one_shot(c), Vk_Error::None);
    const VkCommandBuffer cb = c.command_buffer;
    const VkClearColorValue white{{1, 1, 1, 1}};
    image_transition(cb, texture, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_CLEAR_BIT,
                     VK_ACCESS_2_TRANSFER_WRITE_BIT);
    const VkImageSubresourceRange colour_range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vk.vkCmdClearColorImage(cb, texture.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &white, 1, &colour_range);
    image_transition(cb, texture, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                     VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    image_transition(cb, c.colour, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                     VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
    image_transition(cb, c.depth, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                     VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
                     VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT);
    VkRenderingAttachmentInfo colour{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    colour.imageView = c.colour.view;
    colour.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    colour.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    VkRenderingAttachmentInfo depth{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    depth.imageView = c.depth.view;
    depth.imageLayout = VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL;
    depth.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    depth.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    depth.clearValue.depthStencil = {1.0f, 0};
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = {{0, 0}, {4, 4}};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &colour;
    rendering.pDepthAttachment = &depth;
    vk.vkCmdBeginRendering(cb, &rendering);
    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, t->forward.pipeline_layout, 0, 1, &set, 0,
                               nullptr);
    const VkViewport viewport{0, 0, 4, 4, 0, 1};
    const VkRect2D scissor{{0, 0}, {4, 4}};
    vk.vkCmdSetViewport(cb, 0, 1, &viewport);
    vk.vkCmdSetScissor(cb, 0, 1, &scissor);
    float push[28] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,  // identity
                      0.25f, 0.5f, 0.75f, 1.0f,                        // base colour
                      1, 0, 0, 1,                                      // light along +x, ambient 1
                      0, 0, 0, 0};                                     // texture weight 0
    vk.vkCmdPushConstants(cb, t->forward.pipeline_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
                          0, sizeof push, push);
    const VkBuffer buffers[2] = {pos.buffer, attr.buffer};
    const VkDeviceSize offsets[2] = {0, 0};
    vk.vkCmdBindVertexBuffers(cb, 0, 2, buffers, offsets);
    vk.vkCmdDraw(cb, 3, 1, 0, 0);
    vk.vkCmdEndRendering(cb);
    image_transition(cb, c.colour, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT,
                     VK_ACCESS_2_TRANSFER_READ_BIT);
    VkBufferImageCopy region{};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = {4, 4, 1};
    vk.vkCmdCopyImageToBuffer(cb, c.colour.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, readback.buffer, 1, &region);
    ASSERT_EQ(submit_and_wait(c), Vk_Error::None);

    VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE};
    range.memory = readback.allocation.memory;
    range.size = VK_WHOLE_SIZE;
    vk.vkInvalidateMappedMemoryRanges(d, 1, &range);
    const auto* halves = static_cast<const uint16_t*>(readback.allocation.mapped);
    const float want[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (int p = 0; p < 16; ++p)
        for (int ch = 0; ch < 4; ++ch) EXPECT_NEAR(half_to_float(halves[p * 4 + ch]), want[ch], 0.002f) << p;

    vk.vkDestroyDescriptorPool(d, pool, nullptr);
    gpu_image_destroy(a, texture);
    for (Gpu_Buffer* b : {&pos, &attr, &readback}) gpu_buffer_destroy(a, *b);
    context_release(t->pool, c);
}

}  // namespace
}  // namespace tarnwick::render
