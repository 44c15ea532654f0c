/*
 * Draws the ground as a shadow catcher or a floor, with an optional grid, and owns the pipelines,
 * layouts and descriptor set this takes. Pipelines are kept per sample slot and per form (0 plain,
 * 1 soft): ground_pipelines_start launches three compile jobs, and ground_pipelines collects them
 * into the catcher, floor and grid tables. The record functions skip their draw until the pipeline
 * they want is in its table and ground_set_refresh has written the one descriptor set that all
 * draws share.
 */
#include "passes/ground/ground_pass.h"

#include <algorithm>

#include "gpu/descriptor_pool.h"
#include "gpu/pipeline.h"
#include "gpu/vk_dispatch.h"
#include "passes/common/main_targets.h"

namespace tarnwick::render {

namespace {

// With dynamic rendering, a pipeline's attachment formats must match those of the rendering it
// draws in, so a change of the targets' formats has to be made here too.
constexpr VkFormat colour_format = VK_FORMAT_R16G16B16A16_SFLOAT;
constexpr VkFormat depth_format = VK_FORMAT_D32_SFLOAT;
// In the order of buffer_of in ground_set_refresh: the frame constants, then the three light
// buffers. The set layout must declare the same numbers.
constexpr uint32_t storage_bindings[4] = {0, 41, 43, 44};
// Ground set images that sample depth (read in the depth read-only layout).
constexpr bool depth_binding(uint32_t b) { return b == 1 || b == 9 || b == 12 || b == 13; }

Vk_Error made(VkResult r) { return vk_check(r, Vk_Error::No_Feature); }

void destroy(const Device& d, VkPipeline& p) {
    if (p) vk.vkDestroyPipeline(d.device, p, nullptr);
    p = VK_NULL_HANDLE;
}

bool sample_count_supported(const Device& d, uint32_t samples) {
    if (samples <= 1) return true;
    const VkPhysicalDeviceLimits& l = d.properties.limits;
    // Vulkan's sample-count flags equal the counts themselves (4 samples is bit value 4), so the
    // count can be tested directly. Colour and depth must both support it.
    const VkSampleCountFlags mask = l.framebufferColorSampleCounts & l.framebufferDepthSampleCounts;
    return (mask & samples) != 0;
}

}  // namespace

// Rounds down to a slot whose count is 1 << slot: 6 samples give slot 2, which is 4 samples, and
// 16 give slot 3, which is 8.
uint32_t ground_sample_index(uint32_t samples) {
    if (samples >= 8) return 3;
    if (samples >= 4) return 2;
    if (samples >= 2) return 1;
    return 0;
}

Vk_Error ground_create(const Device& d, Ground_Pass& out) {
    out = Ground_Pass{};
    // Set before anything is created, because ground_destroy returns at once without a device and
    // `fail` relies on it to free what was made so far.
    out.device = &d;
    auto fail = [&](Vk_Error e) {
        ground_destroy(out);
        out = Ground_Pass{};
        return e;
    };
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    bindings.push_back({0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
                        nullptr});
    for (uint32_t b = 1; b <= ground_image_bindings; ++b)
        bindings.push_back({b, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr});
    for (uint32_t b : {41u, 43u, 44u})
        bindings.push_back({b, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr});
    VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    set_info.bindingCount = uint32_t(bindings.size());
    set_info.pBindings = bindings.data();
    Vk_Error e = made(vk.vkCreateDescriptorSetLayout(d.device, &set_info, nullptr, &out.set_layout));
    if (e != Vk_Error::None) return fail(e);
    const VkPushConstantRange range{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                    uint32_t(sizeof(Ground_Constants))};
    VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layout_info.setLayoutCount = 1;
    layout_info.pSetLayouts = &out.set_layout;
    layout_info.pushConstantRangeCount = 1;
    layout_info.pPushConstantRanges = &range;
    if ((e = made(vk.vkCreatePipelineLayout(d.device, &layout_info, nullptr, &out.layout))) != Vk_Error::None)
        return fail(e);
    // The soft-shadow forms are made when a request asks for soft shadows;
    // the plain ones compile while the frame gets ready.
    ground_pipelines_start(out, 1, 0);
    const VkDescriptorPoolSize sizes[2] = {{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 4},
                                           {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, ground_image_bindings}};
    if ((e = create_descriptor_pool(d, sizes, 1, false, out.pool)) != Vk_Error::None) return fail(e);
    VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    alloc.descriptorPool = out.pool;
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &out.set_layout;
    if ((e = made(vk.vkAllocateDescriptorSets(d.device, &alloc, &out.set))) != Vk_Error::None) return fail(e);
    return Vk_Error::None;
}

void ground_destroy(Ground_Pass& p) {
    const Device* d = p.device;
    if (!d) return;
    // The started jobs were handed the pipeline layout, so they are dropped before the layout is
    // destroyed.
    for (Ground_Pass::Started& started : p.started)
        for (std::shared_future<Pipeline_Answer>& job : started.jobs) drop_started_pipeline(*d, job);
    for (auto* table : {&p.catcher, &p.floor, &p.grid})
        for (auto& pair : *table)
            for (VkPipeline& pipeline : pair) destroy(*d, pipeline);
    // Destroying the pool also frees the descriptor set, which therefore needs no call of its own.
    if (p.pool) vk.vkDestroyDescriptorPool(d->device, p.pool, nullptr);
    if (p.layout) vk.vkDestroyPipelineLayout(d->device, p.layout, nullptr);
    if (p.set_layout) vk.vkDestroyDescriptorSetLayout(d->device, p.set_layout, nullptr);
    p = Ground_Pass{};
}

void ground_pipelines_start(Ground_Pass& p, uint32_t samples, uint32_t form) {
    if (!p.device || form > 1) return;
    const uint32_t s = ground_sample_index(samples);
    // The catcher stands for all three pipelines, since ground_pipelines fills the tables
    // together. With the check of running jobs below, repeated calls start nothing twice.
    if (p.catcher[s][form]) return;
    for (const Ground_Pass::Started& started : p.started)
        if (started.slot == s && started.form == form) return;
    const uint32_t count = s == 0 ? 1 : (1u << s);
    if (!sample_count_supported(*p.device, count)) return;
    Graphics_Pipeline_Desc desc;
    desc.vert = "ground.vert";
    desc.frag = "ground.frag";
    desc.layout = p.layout;
    desc.colour_formats[0] = colour_format;
    desc.colour_formats[1] = colour_format;
    desc.depth_format = depth_format;
    desc.blend = Blend_Mode::Premultiplied_Over;
    desc.sample_count = count;
    // The sixth constant is what sets the soft form's shaders apart from the plain ones.
    desc.specialisation = {0, 0, 0, 0, 0, form, 0};
    // The catcher only darkens what lies behind it: tested, not written.
    desc.depth_compare = VK_COMPARE_OP_LESS;
    desc.depth_write = false;
    Graphics_Pipeline_Desc floor = desc;
    floor.depth_compare = VK_COMPARE_OP_LESS_OR_EQUAL;
    floor.depth_write = true;
    // Copied from the floor to keep its LESS_OR_EQUAL test: a grid fragment at exactly the stored
    // depth still passes, where LESS would reject it.
    Graphics_Pipeline_Desc grid = floor;
    grid.frag = "grid.frag";
    grid.depth_write = false;
    // The three compile side by side.
    Ground_Pass::Started started{.slot = s, .form = form};
    // ground_pipelines reads the answers by position, so the order catcher, floor, grid must stay
    // the same in both places.
    started.jobs = {start_graphics_pipeline(*p.device, desc), start_graphics_pipeline(*p.device, floor),
                    start_graphics_pipeline(*p.device, grid)};
    p.started.push_back(std::move(started));
}

Vk_Error ground_pipelines(Ground_Pass& p, uint32_t samples, uint32_t form) {
    if (!p.device || form > 1) return Vk_Error::No_Device;
    const uint32_t s = ground_sample_index(samples);
    if (p.catcher[s][form]) return Vk_Error::None;
    const uint32_t count = s == 0 ? 1 : (1u << s);
    if (!sample_count_supported(*p.device, count)) return Vk_Error::No_Feature;
    ground_pipelines_start(p, samples, form);
    auto it = std::find_if(p.started.begin(), p.started.end(),
                           [&](const Ground_Pass::Started& started) { return started.slot == s && started.form == form; });
    if (it == p.started.end()) return Vk_Error::No_Device;
    std::array<Pipeline_Answer, 3> made;
    // All three jobs are taken before any error is looked at, so that erasing the entry leaves no
    // result unclaimed.
    for (size_t i = 0; i < made.size(); ++i) made[i].error = take_started_pipeline(it->jobs[i], made[i].pipeline);
    p.started.erase(it);
    for (const Pipeline_Answer& answer : made)
        if (answer.error != Vk_Error::None) {
            // One failure discards all three, so a slot is filled completely or not at all. As the
            // entry is already erased, a later call starts the jobs afresh.
            for (Pipeline_Answer other : made) destroy(*p.device, other.pipeline);
            return answer.error;
        }
    p.catcher[s][form] = made[0].pipeline;
    p.floor[s][form] = made[1].pipeline;
    p.grid[s][form] = made[2].pipeline;
    return Vk_Error::None;
}

bool ground_set_refresh(Ground_Pass& p, const Ground_Set_Inputs& in) {
    if (!p.set || !p.device) return false;
    if (in == p.written) return false;
    // Incomplete inputs leave both the set and `written` as they were, so a later call with
    // complete ones still writes.
    if (!in.frame_constants || !in.light_buffers[0] || !in.light_buffers[1] || !in.light_buffers[2]) return false;
    for (VkImageView view : in.views)
        if (!view) return false;
    std::array<VkDescriptorImageInfo, ground_image_bindings> images{};
    std::array<VkDescriptorBufferInfo, 4> buffers{};
    std::array<VkWriteDescriptorSet, 4 + ground_image_bindings> writes{};
    const VkBuffer buffer_of[4] = {in.frame_constants, in.light_buffers[0], in.light_buffers[1], in.light_buffers[2]};
    for (uint32_t k = 0; k < 4; ++k) {
        buffers[k] = {buffer_of[k], 0, VK_WHOLE_SIZE};
        writes[k] = buffer_write(p.set, storage_bindings[k], &buffers[k]);
    }
    for (uint32_t k = 0; k < ground_image_bindings; ++k) {
        // Binding 0 holds the frame constants, so image k goes to binding k + 1, and its write
        // follows the four buffer writes.
        const uint32_t binding = k + 1;
        images[k] = {in.samplers[k], in.views[k],
                     depth_binding(binding) ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
                                            : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        writes[4 + k] = image_write(p.set, binding, &images[k]);
    }
    // Vulkan does not allow this update while a submitted command buffer still uses the set; the
    // comparison with `written` above avoids it when nothing changed.
    vk.vkUpdateDescriptorSets(p.device->device, uint32_t(writes.size()), writes.data(), 0, nullptr);
    p.written = in;
    return true;
}

void ground_surface_record(VkCommandBuffer cb, const Ground_Pass& p, const Render_Context& c, Ground_Mode mode,
                           bool soft, const Ground_Constants& k) {
    if (mode != Ground_Mode::Shadow_Catcher && mode != Ground_Mode::Presentation_Floor) return;
    if (!p.set || !p.written.frame_constants) return;
    const uint32_t s = ground_sample_index(c.sample_count);
    // Falls back to the plain form while the soft one is not in the table. The catcher's entry
    // answers for the floor too.
    const uint32_t form = soft && p.catcher[s][1] ? 1 : 0;
    const VkPipeline pipeline = mode == Ground_Mode::Presentation_Floor ? p.floor[s][form] : p.catcher[s][form];
    if (!pipeline) return;
    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p.layout, 0, 1, &p.set, 0, nullptr);
    vk.vkCmdPushConstants(cb, p.layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(k), &k);
    vk.vkCmdDraw(cb, 6, 1, 0, 0);
}

void ground_grid_record(VkCommandBuffer cb, const Ground_Pass& p, Render_Context& c, const Ground_Plan& plan,
                        bool soft, const Ground_Constants& k) {
    if (plan.mode == Ground_Mode::None || !plan.grid || !p.set || !p.written.frame_constants) return;
    // The grid uses slot 0, the one-sample pipelines, whatever the frame's sample count, so a
    // multisampled frame needs that slot filled as well.
    const VkPipeline pipeline = soft && p.grid[0][1] ? p.grid[0][1] : p.grid[0][0];
    if (!pipeline) return;
    // Unlike ground_surface_record, which draws inside a rendering its caller has begun, this
    // opens and ends its own. It begins after the last early return, so the two calls stay paired.
    begin_over_main_targets(cb, c);
    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p.layout, 0, 1, &p.set, 0, nullptr);
    vk.vkCmdPushConstants(cb, p.layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(k), &k);
    vk.vkCmdDraw(cb, 6, 1, 0, 0);
    vk.vkCmdEndRendering(cb);
}

}  // namespace tarnwick::render
