/*
 * Turns a float frame into 4-byte pixels with a compute pass and brings them to the CPU. Each
 * context index owns a stage with an input image, a device-local pixel buffer, a host-visible copy
 * and a descriptor set, which tonemap_ensure_stage makes anew when the output size changes. After
 * that the order is parameters, dispatch, copy to host, submission by the caller, and
 * stage_read_back once the GPU has finished. record_pixel_paint lets other compute pipelines draw
 * over pixels with the barriers this chain needs.
 */
#include "passes/common/tonemap.h"

#include <cstdlib>
#include <cstring>

#include "frame_data/frame_switches.h"
#include "gpu/context.h"
#include "gpu/descriptor_pool.h"
#include "gpu/pipeline.h"
#include "gpu/sampler.h"
#include "gpu/vk_dispatch.h"

namespace tarnwick::render {

namespace {

constexpr VkFormat stage_format = VK_FORMAT_R32G32B32A32_SFLOAT;

// The display modes whose pictures are data, not light: no exposure, no
// operator, and (most of them) no display gamma either.
bool data_view_linear(uint32_t mode) {
    switch (mode) {
    case 2: case 3: case 5: case 6: case 7: case 8: case 12: case 13: case 19: case 20: case 21: case 23: case 33:
        return true;
    default: return false;
    }
}
// These modes also go without exposure and operator but keep the gamma of the settings, so they
// must stay out of the list above, which is tested first for gamma.
bool data_view_gamma(uint32_t mode) { return mode == 4 || mode == 18 || mode == 22; }

}  // namespace

bool display_mode_is_data(uint32_t mode) { return data_view_linear(mode) || data_view_gamma(mode); }

Vk_Error tonemap_create(const Device& d, Tonemap_Pass& p, Gpu_Allocator& allocator) {
    p = Tonemap_Pass{};
    p.device = &d;
    p.allocator = &allocator;
    auto fail = [&](Vk_Error e) {
        tonemap_destroy(p);
        p.device = nullptr;
        return e;
    };
    const VkDescriptorType bindings[2] = {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER};
    Vk_Error e = create_compute_layout(d, bindings, sizeof(Tonemap_Params), p.set_layout, p.layout);
    if (e != Vk_Error::None) return fail(e);
    if ((e = create_sampler(d, Sampler_Desc{}, p.sampler)) != Vk_Error::None) return fail(e);
    // One set per stage. Stages free their sets singly when they are remade, which Vulkan allows
    // only for a pool created with the free-descriptor-set flag.
    if ((e = create_descriptor_pool(d, bindings, tonemap_slots, true, p.pool)) != Vk_Error::None) return fail(e);
    if ((e = create_compute_pipeline(d, "tonemap.comp", p.layout, d.pipeline_cache, p.pipeline)) != Vk_Error::None)
        return fail(e);
    return Vk_Error::None;
}

// Without a frame view the set reads the stage's own image. Either image must be in the
// shader-read-only layout by the time the dispatch runs, since that layout is written into the set
// here.
void tonemap_stage_write_set(const Tonemap_Pass& p, const Tonemap_Stage& s, VkImageView frame) {
    VkDescriptorImageInfo image{p.sampler, frame ? frame : s.image.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkDescriptorBufferInfo buffer{s.device_pixels.buffer, 0, VK_WHOLE_SIZE};
    const VkWriteDescriptorSet writes[2] = {image_write(s.set, 0, &image), buffer_write(s.set, 1, &buffer)};
    vk.vkUpdateDescriptorSets(p.device->device, 2, writes, 0, nullptr);
}

// A frame that passes can be bound straight through tonemap_stage_write_set, with no copy into the
// stage's image. It must therefore match that image in format and size, have one sample per pixel
// and have been created for sampling.
bool tonemap_reads_in_place(const Gpu_Image& frame, const Tonemap_Stage& s) {
    return frame.image && frame.view && frame.format == stage_format && frame.samples <= 1 &&
           (frame.usage & VK_IMAGE_USAGE_SAMPLED_BIT) && frame.width == s.width && frame.height == s.height;
}

// No submitted work may still use the set when it is freed. The final reset clears device, which
// makes a second call do nothing and tonemap_ensure_stage build the stage again.
void tonemap_stage_free(Tonemap_Pass& p, Tonemap_Stage& s) {
    if (!s.device) return;
    if (s.set && p.pool) vk.vkFreeDescriptorSets(s.device->device, p.pool, 1, &s.set);
    gpu_image_destroy(*p.allocator, s.image);
    gpu_buffer_destroy(*p.allocator, s.device_pixels);
    gpu_buffer_destroy(*p.allocator, s.host_pixels);
    s = Tonemap_Stage{};
}

// Returns the context's stage in `out`, reusing it while device and output size are the same.
// `out` is null on every error. A zero-sized output frees the old stage and gives Bad_Format.
Vk_Error tonemap_ensure_stage(Tonemap_Pass& p, const Render_Context& c, Tonemap_Stage*& out) {
    out = nullptr;
    if (c.index >= tonemap_slots) std::abort();  // a slot outside the pool is a programming error
    if (!p.device || !p.allocator) return Vk_Error::No_Device;
    Tonemap_Stage& s = p.stages[c.index];
    const uint32_t w = c.output_width, h = c.output_height;
    if (s.device == p.device && s.width == w && s.height == h && s.image.image) {
        out = &s;
        return Vk_Error::None;
    }
    tonemap_stage_free(p, s);
    if (w == 0 || h == 0) return Vk_Error::Bad_Format;
    // Set before the first allocation because tonemap_stage_free returns at once for a stage
    // without a device, and a failure below would then leak what was already made.
    s.device = p.device;
    auto fail = [&](Vk_Error e) {
        tonemap_stage_free(p, s);
        return e;
    };
    // Four bytes a pixel, widened before multiplying so that large sizes do not wrap: 1920 x 1080
    // takes 8294400 bytes.
    const uint64_t bytes = uint64_t(w) * h * 4;
    Vk_Error e = alloc_image_ms(*p.allocator, s.image, w, h, 1, stage_format,
                                VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                    VK_IMAGE_USAGE_SAMPLED_BIT,
                                1);
    if (e != Vk_Error::None) return fail(e);
    e = alloc_buffer(*p.allocator, s.device_pixels, bytes,
                     VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT, false, false, true);
    if (e != Vk_Error::None) return fail(e);
    e = alloc_buffer(*p.allocator, s.host_pixels, bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true, true, false);
    if (e != Vk_Error::None) return fail(e);
    VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    info.descriptorPool = p.pool;
    info.descriptorSetCount = 1;
    info.pSetLayouts = &p.set_layout;
    if ((e = vk_check(vk.vkAllocateDescriptorSets(p.device->device, &info, &s.set), Vk_Error::No_Feature)) !=
        Vk_Error::None) {
        // Keeps the clean-up in `fail` from freeing a set that was never made.
        s.set = VK_NULL_HANDLE;
        return fail(e);
    }
    s.width = w;
    s.height = h;
    tonemap_stage_write_set(p, s);
    out = &s;
    return Vk_Error::None;
}

void tonemap_destroy(Tonemap_Pass& p) {
    if (!p.device) return;
    const VkDevice d = p.device->device;
    // Stages go first, since their sets are handed back to the pool that is destroyed below.
    if (p.allocator)
        for (Tonemap_Stage& s : p.stages) tonemap_stage_free(p, s);
    if (p.pipeline) vk.vkDestroyPipeline(d, p.pipeline, nullptr);
    if (p.pool) vk.vkDestroyDescriptorPool(d, p.pool, nullptr);
    if (p.sampler) vk.vkDestroySampler(d, p.sampler, nullptr);
    if (p.layout) vk.vkDestroyPipelineLayout(d, p.layout, nullptr);
    if (p.set_layout) vk.vkDestroyDescriptorSetLayout(d, p.set_layout, nullptr);
    p = Tonemap_Pass{};
}

Tonemap_Params tonemap_params_for(const wire::RenderSettings& settings, bool splat_only, uint32_t width,
                                  uint32_t height, const Helper_Options& options) {
    Tonemap_Params t;
    // A debug view from the options wins over the display mode of the request, also when it is 0.
    const uint32_t mode = options.debug_view.value_or(settings.display_mode);
    // A picture of splats alone ignores the exposure, operator and gamma of the settings, whatever
    // the mode. Channel, size and transparency below still follow the request.
    if (splat_only) {
        t.exposure = 0.0f;
        t.gamma = 1.0f;
        t.op = 0;
    } else {
        // For example, mode 2 gives exposure 0, operator 0 and gamma 1; mode 4 gives exposure 0
        // and operator 0 with the settings' gamma; mode 0 is in neither list and takes all three
        // from the settings.
        const bool keep_light = !data_view_linear(mode) && !data_view_gamma(mode);
        t.exposure = keep_light ? settings.exposure_ev : 0.0f;
        t.op = keep_light ? settings.tonemap_op : 0;
        t.gamma = data_view_linear(mode) ? 1.0f : settings.gamma;
    }
    t.channel = settings.channel_view;
    t.width = width;
    t.height = height;
    t.transparent = settings.background_a < 1.0f ? 1 : 0;
    return t;
}

Tonemap_Params tonemap_params(const Request_View& request, uint32_t width, uint32_t height,
                              const Helper_Options& options) {
    // A stream path counts as splats even while the count is still 0. Any triangle index in the
    // request makes the picture an ordinary one again.
    const bool splats = request.splats.count > 0 || !request.splats.stream_path.empty();
    return tonemap_params_for(request.header.settings, splats && request.indices.empty(), width, height, options);
}

void tonemap_dispatch(VkCommandBuffer cb, const Tonemap_Pass& p, const Tonemap_Stage& s, const Tonemap_Params& params) {
    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, p.pipeline);
    vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, p.layout, 0, 1, &s.set, 0, nullptr);
    vk.vkCmdPushConstants(cb, p.layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof(Tonemap_Params), &params);
    // One group per 8 x 8 pixels, rounded up: 1920 x 1080 gives 240 x 135 groups, and a height of
    // 1081 gives 136 rows.
    vk.vkCmdDispatch(cb, (params.width + 7) / 8, (params.height + 7) / 8, 1);
}

// The first barrier makes the shader's writes visible to the copy, the second makes the copy
// visible to the host. The size comes from params, not from the stage, so it must not exceed the
// size the stage's buffers were made for.
void tonemap_copy_to_host(VkCommandBuffer cb, const Tonemap_Stage& s, const Tonemap_Params& params) {
    auto barrier = [&](VkPipelineStageFlags2 src_stage, VkAccessFlags2 src_access, VkPipelineStageFlags2 dst_stage,
                       VkAccessFlags2 dst_access) { memory_barrier(cb, src_stage, src_access, dst_stage, dst_access); };
    barrier(VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_WRITE_BIT, VK_PIPELINE_STAGE_2_COPY_BIT,
            VK_ACCESS_2_TRANSFER_READ_BIT);
    VkBufferCopy copy{0, 0, uint64_t(params.width) * params.height * 4};
    vk.vkCmdCopyBuffer(cb, s.device_pixels.buffer, s.host_pixels.buffer, 1, &copy);
    barrier(VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_HOST_BIT,
            VK_ACCESS_2_HOST_READ_BIT);
}

void tonemap_record(VkCommandBuffer cb, const Tonemap_Pass& p, const Tonemap_Stage& s, const Tonemap_Params& params) {
    tonemap_dispatch(cb, p, s, params);
    tonemap_copy_to_host(cb, s, params);
}

// Call only after the submission with tonemap_copy_to_host has completed; nothing here waits for
// it. The destination must have exactly the stage's byte count, as a larger one is refused too.
Vk_Error stage_read_back(const Tonemap_Pass& p, const Tonemap_Stage& s, std::span<uint8_t> destination) {
    const uint64_t bytes = uint64_t(s.width) * s.height * 4;
    if (uint64_t(destination.size()) != bytes) return Vk_Error::Bad_Format;
    const Allocation& a = s.host_pixels.allocation;
    if (!a.mapped || s.host_pixels.size < bytes) return Vk_Error::Out_Of_Device_Memory;
    // Host-cached memory may not be coherent: make the GPU's writes visible.
    VkMappedMemoryRange range{VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE};
    range.memory = a.memory;
    // Falls back to 1 so that the division below never divides by zero.
    const uint64_t atom = p.allocator && p.allocator->atom ? p.allocator->atom : 1;
    // Vulkan wants the start of the range on a multiple of the atom size, so it is rounded down:
    // offset 100 with atom 64 becomes 64. VK_WHOLE_SIZE runs to the end of the mapping, so the
    // size needs no rounding of its own.
    range.offset = a.offset / atom * atom;
    range.size = VK_WHOLE_SIZE;
    vk.vkInvalidateMappedMemoryRanges(p.device->device, 1, &range);
    std::memcpy(destination.data(), a.mapped, size_t(bytes));
    return Vk_Error::None;
}

// Runs a caller's pipeline once over the picture, one group per 16 x 16 pixels. push_bytes must
// fit the push constant range of `layout`.
void record_pixel_paint(VkCommandBuffer cb, VkPipeline pipeline, VkPipelineLayout layout, VkDescriptorSet set,
                        const void* push, uint32_t push_bytes, uint32_t width, uint32_t height) {
    // Waits for earlier compute and transfer writes, and allows reads as well as writes so that
    // the shader can blend with the pixels already there.
    memory_barrier(cb, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                   VK_ACCESS_2_SHADER_WRITE_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                   VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_SHADER_WRITE_BIT);
    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
    vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, layout, 0, 1, &set, 0, nullptr);
    vk.vkCmdPushConstants(cb, layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, push_bytes, push);
    vk.vkCmdDispatch(cb, (width + 15) / 16, (height + 15) / 16, 1);
    // Covers both a further paint and the copy to the host, so paints can be chained between
    // tonemap_dispatch and tonemap_copy_to_host.
    memory_barrier(cb, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_WRITE_BIT,
                   VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_2_COPY_BIT,
                   VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_TRANSFER_READ_BIT);
}

}  // namespace tarnwick::render
