/*
 * Uploads a cloud of splats, sorts it on the GPU and draws it into the frame. splat_place (inline
 * clouds) or splat_stream_buffers (streamed ones) provides the buffers and the descriptor set,
 * splat_record_sort records projection and sorting in compute, and splat_record_draw then draws
 * the result through indirect commands. Drawing goes either straight onto the frame or into a
 * layer that is composited afterwards, as the options say. The state lives in Splat_Pass; a
 * nonzero count together with a set means there is something to draw. The sort must be recorded
 * before the draw, since it resets the queries and fills the buffers that the draw reads.
 */
#include "passes/splat/splat_pass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "frame_data/frame_math.h"
#include "gpu/descriptor_pool.h"
#include "gpu/log_stream.h"
#include "gpu/pipeline.h"
#include "gpu/rendering.h"
#include "gpu/sampler.h"
#include "gpu/spirv.h"
#include "gpu/staging.h"
#include "gpu/vk_dispatch.h"
#include "passes/splat/stream_frame.h"

namespace tarnwick::render {

namespace {

constexpr VkFormat layer_format = VK_FORMAT_R16G16B16A16_SFLOAT;
constexpr VkFormat depth_format = VK_FORMAT_D32_SFLOAT;
constexpr VkFormat coverage_format = VK_FORMAT_R16_SFLOAT;
constexpr VkShaderStageFlags buffer_stages = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_COMPUTE_BIT;
// Stamps 0 to 2 are the sort's start, the end of projection and the end of sorting; 3 and 4
// enclose the draw.
constexpr uint32_t query_count = 5;
// Transfer destination is needed by the staged uploads and by vkCmdUpdateBuffer on the frame and
// draw buffers.
constexpr uint32_t storage =
    VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT;

Vk_Error made(VkResult r) { return vk_check(r, Vk_Error::No_Feature); }

// b must not be zero. ceil_div(1025, 1024) is 2, and a count of 0 gives 0, which is why the tile
// counts are raised to at least 1.
uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// The shader module is needed only while the pipeline is created, so it is destroyed on success
// and failure alike. A failed pipeline is left null, which splat_destroy skips.
Vk_Error compute_pipeline(const Device& device, VkPipelineLayout layout, const char* shader, VkPipeline& out) {
    VkShaderModule module = VK_NULL_HANDLE;
    if (const Vk_Error e = load_shader(device, shader, module); e != Vk_Error::None) return e;
    VkComputePipelineCreateInfo info{VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO};
    info.stage = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = module;
    info.stage.pName = "main";
    info.layout = layout;
    const Vk_Error e =
        made(vk.vkCreateComputePipelines(device.device, device.pipeline_cache, 1, &info, nullptr, &out));
    vk.vkDestroyShaderModule(device.device, module, nullptr);
    if (e != Vk_Error::None) out = VK_NULL_HANDLE;
    return e;
}

// The splats' own pipeline: tested against the scene depth, never writing
// it, blended as asked.
Graphics_Pipeline_Desc splat_desc(const Splat_Pass& p, Blend_Mode blend) {
    Graphics_Pipeline_Desc desc;
    desc.vert = "splat.vert";
    desc.frag = "splat.frag";
    desc.layout = p.layout;
    desc.colour_formats[0] = layer_format;
    desc.depth_format = depth_format;
    desc.depth_compare = VK_COMPARE_OP_LESS_OR_EQUAL;
    desc.depth_write = false;
    desc.blend = blend;
    return desc;
}

// The pack's set of two storage buffers (the staging slot, the block pool),
// its layout with 16 bytes of push constants, a pool a frame row, and the
// pack pipeline.
Vk_Error pack_create(Splat_Pass& p) {
    // On an error, what was already made stays in p; splat_create then releases it through
    // splat_destroy. The same holds for layers_create.
    const VkDevice d = p.device->device;
    const VkDescriptorSetLayoutBinding bindings[2] = {
        {0, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr},
        {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr}};
    VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    set_info.bindingCount = 2;
    set_info.pBindings = bindings;
    Vk_Error e = made(vk.vkCreateDescriptorSetLayout(d, &set_info, nullptr, &p.pack_set_layout));
    if (e != Vk_Error::None) return e;
    // These 16 bytes belong to the pack alone; the sorting shaders use p.layout with its own range
    // of 8 bytes.
    const VkPushConstantRange range{VK_SHADER_STAGE_COMPUTE_BIT, 0, 16};
    VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layout_info.setLayoutCount = 1;
    layout_info.pSetLayouts = &p.pack_set_layout;
    layout_info.pushConstantRangeCount = 1;
    layout_info.pPushConstantRanges = &range;
    if ((e = made(vk.vkCreatePipelineLayout(d, &layout_info, nullptr, &p.pack_layout))) != Vk_Error::None) return e;
    const VkDescriptorPoolSize per_set{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 2};
    for (VkDescriptorPool& pool : p.pack_pools)
        if ((e = create_descriptor_pool(*p.device, {&per_set, 1}, 256, false, pool)) != Vk_Error::None) return e;
    return compute_pipeline(*p.device, p.pack_layout, "splat_stream_pack.comp", p.pack);
}

// Makes what the layer slots share: the layout of a single sampled image, its pool and sampler,
// and the saturate, composite and layer splat pipelines. It has to run after p.layout exists,
// because the layer splat pipeline is built on that layout.
Vk_Error layers_create(Splat_Pass& p) {
    const Device& d = *p.device;
    const VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                               VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    set_info.bindingCount = 1;
    set_info.pBindings = &binding;
    Vk_Error e = made(vk.vkCreateDescriptorSetLayout(d.device, &set_info, nullptr, &p.layer_set_layout));
    if (e != Vk_Error::None) return e;
    VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layout_info.setLayoutCount = 1;
    layout_info.pSetLayouts = &p.layer_set_layout;
    if ((e = made(vk.vkCreatePipelineLayout(d.device, &layout_info, nullptr, &p.layer_layout))) != Vk_Error::None)
        return e;
    const VkDescriptorPoolSize per_set{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1};
    // splat_layer_for takes one set for each slot and keeps it, so the pool's 4 sets must cover
    // the slots of p.layers.
    if ((e = create_descriptor_pool(d, {&per_set, 1}, 4, false, p.layer_pool)) != Vk_Error::None) return e;
    if ((e = create_sampler(d, Sampler_Desc{}, p.sampler)) != Vk_Error::None) return e;

    // The ALWAYS compare lets the fragment shader's depth replace what is stored, whether it is
    // nearer or farther. No colour target is bound, so the layer colour can be sampled in the same
    // pass.
    Graphics_Pipeline_Desc saturate;
    saturate.vert = "fullscreen.vert";
    saturate.frag = "splat_saturate.frag";
    saturate.layout = p.layer_layout;
    saturate.depth_only = true;
    saturate.depth_format = depth_format;
    saturate.depth_compare = VK_COMPARE_OP_ALWAYS;
    saturate.depth_write = true;
    if ((e = create_graphics_pipeline(d, saturate, p.saturate)) != Vk_Error::None) return e;

    Graphics_Pipeline_Desc composite;
    composite.vert = "fullscreen.vert";
    composite.frag = "splat_composite.frag";
    composite.layout = p.layer_layout;
    // The order of these two formats must match the targets array in draw_layered.
    composite.colour_formats[0] = layer_format;
    composite.colour_formats[1] = coverage_format;
    composite.blend = Blend_Mode::Premultiplied_Over;
    if ((e = create_graphics_pipeline(d, composite, p.composite)) != Vk_Error::None) return e;

    // Front to back under the layer's earlier splats.
    return create_graphics_pipeline(d, splat_desc(p, Blend_Mode::Under), p.layer_splat);
}

// Returns the pass to having no cloud while pipelines and layers stay. Resetting the pool also
// frees the one set in it, so p.set is cleared with it and splat_ready turns false. Vulkan
// requires that no pending command buffer still uses the buffers or the set.
void free_buffers(Splat_Pass& p) {
    if (p.allocator)
        for (Gpu_Buffer& b : p.buffers) gpu_buffer_destroy(*p.allocator, b);
    if (p.device && p.pool) vk.vkResetDescriptorPool(p.device->device, p.pool, 0);
    p.set = VK_NULL_HANDLE;
    p.count = 0;
    p.geometry_id = 0;
    p.bounds = Splat_Bounds{};
    p.stream_capacity = 0;
}

// The descriptor set is kept, since splat_layer_for points it at the next image. The zero size
// makes the next call there build new images.
void free_layer(Splat_Pass& p, Splat_Layer& layer) {
    if (!p.allocator) return;
    for (Gpu_Image* image : {&layer.colour, &layer.depth, &layer.coverage}) gpu_image_destroy(*p.allocator, *image);
    layer.width = layer.height = 0;
}

// Points the set at the pass's own buffers. A streamed cloud has none for records and spherical
// harmonics, so splat_stream_buffers passes the block pool and the file table to take those two
// bindings.
void write_set(Splat_Pass& p, VkBuffer records = VK_NULL_HANDLE, VkBuffer sh = VK_NULL_HANDLE) {
    std::array<VkDescriptorBufferInfo, splat_binding_count> infos{};
    std::array<VkWriteDescriptorSet, splat_binding_count> writes{};
    for (uint32_t b = 0; b < splat_binding_count; ++b) {
        VkBuffer buffer = p.buffers[b].buffer;
        if (b == uint32_t(Splat_Binding::Records) && records) buffer = records;
        if (b == uint32_t(Splat_Binding::Sh) && sh) buffer = sh;
        // writes holds pointers into infos, so infos must live until the update call below.
        infos[b] = {buffer, 0, VK_WHOLE_SIZE};
        writes[b] = buffer_write(p.set, b, &infos[b]);
    }
    vk.vkUpdateDescriptorSets(p.device->device, uint32_t(writes.size()), writes.data(), 0, nullptr);
}

// The pass's one set from its pool.
Vk_Error allocate_set(Splat_Pass& p) {
    VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    // The pool holds a single set, so free_buffers must have reset it before another can be
    // allocated.
    alloc.descriptorPool = p.pool;
    alloc.descriptorSetCount = 1;
    alloc.pSetLayouts = &p.set_layout;
    return made(vk.vkAllocateDescriptorSets(p.device->device, &alloc, &p.set));
}

// The identity that splat_place compares to tell whether the uploaded cloud is still the requested
// one.
uint64_t request_geometry_id(const Request_View& r) {
    return r.header.geometry_id != 0 ? r.header.geometry_id : r.header.scene_id;
}

// The bytes of the Sh buffer: the per-splat words, or with a palette the
// indices followed by the palette's entries.
uint64_t sh_bytes_of(const Splat_View& s) {
    // Indices and palette entries take 4 bytes each: 1,000 indices with 256 entries need 5,024
    // bytes.
    if (s.flags & wire::SPLAT_FLAG_PALETTE) return 4ull * (s.palette_indices.size() + s.palette.size());
    return 4ull * s.higher_order.size();
}

// Why a cloud cannot be placed, or "" when it fits.
std::string refusal_of(const Splat_Sizes& sizes, uint64_t count, const Device& device,
                       const Gpu_Allocator& allocator) {
    // The set binds each buffer whole, so the largest one must fit the device's range for a
    // storage buffer.
    const uint64_t range = device.properties.limits.maxStorageBufferRange;
    if (sizes.largest > range)
        return fmt::format("splats: a cloud of {} splats needs a {}-byte buffer, over the device's storage range of "
                           "{} bytes",
                           count, sizes.largest, range);
    // A budget of 0 means that none is known, and the check is skipped.
    const uint64_t budget = allocator.vram_budget;
    if (budget != 0 && sizes.total > budget)
        return fmt::format("splats: a cloud of {} splats needs {} bytes of buffers, over the memory budget of {} "
                           "bytes",
                           count, sizes.total, budget);
    return {};
}

// Replaces the current cloud with the request's. The old buffers go first, so their memory is free
// for the new ones. The identity and the count are stored only after the buffers and the set are
// complete; a refusal or a failure therefore leaves a pass that splat_ready reports as empty, and
// the frame goes on without splats.
Vk_Error upload(Splat_Pass& p, Render_Context& context, const Request_View& request) {
    free_buffers(p);
    const Splat_View& s = request.splats;
    const Splat_Sizes sizes = splat_sizes_for(s.count, sh_bytes_of(s));
    p.refusal = refusal_of(sizes, s.count, *p.device, *p.allocator);
    if (!p.refusal.empty()) {
        log_stream_fmt(log_warn, "[WARN] tarnwick_render: {}; the splats are not drawn\n", p.refusal);
        return Vk_Error::None;
    }
    Gpu_Allocator& a = *p.allocator;
    Vk_Error e = Vk_Error::None;
    for (uint32_t b = 0; b < splat_binding_count && e == Vk_Error::None; ++b) {
        // The draw buffer is also the source of the indirect draws, which needs its own usage bit.
        const uint32_t usage = storage | (b == uint32_t(Splat_Binding::Draw) ? VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT : 0);
        e = alloc_buffer(a, p.buffers[b], sizes.bytes[b], usage, false, false, true);
    }
    Staging_List staging;
    if (e == Vk_Error::None)
        e = stage_bytes(*p.device, staging, p.buffers[0].buffer,
                        {reinterpret_cast<const uint8_t*>(s.records.data()), s.records.size_bytes()}, a);
    if (e == Vk_Error::None) {
        if (s.flags & wire::SPLAT_FLAG_PALETTE) {
            // The palette follows the indices in the same buffer.
            const uint64_t at = s.palette_indices.size_bytes();
            // Both parts are joined in one block first, so that a single staged copy fills the
            // buffer from its start.
            std::vector<uint8_t> bytes(at + s.palette.size_bytes());
            std::memcpy(bytes.data(), s.palette_indices.data(), at);
            if (!s.palette.empty()) std::memcpy(bytes.data() + at, s.palette.data(), s.palette.size_bytes());
            e = stage_bytes(*p.device, staging, p.buffers[1].buffer, bytes, a);
        } else if (!s.higher_order.empty()) {
            e = stage_bytes(*p.device, staging, p.buffers[1].buffer,
                            {reinterpret_cast<const uint8_t*>(s.higher_order.data()), s.higher_order.size_bytes()},
                            a);
        }
    }
    if (e == Vk_Error::None) e = finish_staging(context, *p.device, staging, a);
    // Runs after a failed step as well, so the staging memory is given back either way.
    staging_release(a, staging);
    if (e == Vk_Error::None) e = allocate_set(p);
    if (e != Vk_Error::None) {
        free_buffers(p);
        // Memory that is short leaves the splats out; a lost device ends the
        // frame.
        return e == Vk_Error::Device_Lost ? e : Vk_Error::None;
    }
    write_set(p);
    p.geometry_id = request_geometry_id(request);
    p.bounds = splat_bounds_of(request);
    p.count = s.count;
    p.sh_degree = s.word1;
    p.sh_words = s.sh_words;
    p.section_flags = s.flags;
    return Vk_Error::None;
}

// Per-axis median of the positions' samples, and sorting helpers.
float element(std::vector<float>& values, size_t k) {
    // nth_element reorders the vector it is given, so callers pass a copy where the order still
    // matters. k must be below the size.
    std::nth_element(values.begin(), values.begin() + std::ptrdiff_t(k), values.end());
    return values[k];
}

// The negative height turns the y axis over, so that clip-space up is up in the image: with h =
// 1080, y = +1 lands on row 0 and y = -1 on row 1080. The splats are drawn with this one, the
// fullscreen passes with plain_viewport.
void flip_viewport(VkCommandBuffer cb, uint32_t w, uint32_t h) {
    const VkViewport viewport{0, float(h), float(w), -float(h), 0, 1};
    const VkRect2D scissor{{0, 0}, {w, h}};
    vk.vkCmdSetViewport(cb, 0, 1, &viewport);
    vk.vkCmdSetScissor(cb, 0, 1, &scissor);
}

// The fullscreen passes over the layer: uv (0, 0) at its first texel.
void plain_viewport(VkCommandBuffer cb, uint32_t w, uint32_t h) {
    const VkViewport viewport{0, 0, float(w), float(h), 0, 1};
    const VkRect2D scissor{{0, 0}, {w, h}};
    vk.vkCmdSetViewport(cb, 0, 1, &viewport);
    vk.vkCmdSetScissor(cb, 0, 1, &scissor);
}

// Writes nothing if the query pool could not be made. The ALL_COMMANDS stage lets the stamp wait
// until the commands recorded before it have finished.
void timestamp(VkCommandBuffer cb, const Splat_Pass& p, uint32_t query) {
    if (p.queries) vk.vkCmdWriteTimestamp(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, p.queries, query);
}

// Makes one dispatch's storage writes visible to the next. Without it a sorting step could read
// counts or keys that the step before has not finished writing.
void compute_barrier(VkCommandBuffer cb) {
    memory_barrier(cb, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT,
                   VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                   VK_ACCESS_2_SHADER_STORAGE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT);
}

// Draws records first to first + count - 1. The commands start 16 bytes into the buffer and are 16
// bytes apart, so record 5 is at byte 96. Each call issues one command, as a drawCount above 1
// would need the multiDrawIndirect feature.
void draw_records(VkCommandBuffer cb, const Splat_Pass& p, uint32_t first, uint32_t count) {
    for (uint32_t r = first; r < first + count; ++r)
        vk.vkCmdDrawIndirect(cb, p.buffers[uint32_t(Splat_Binding::Draw)].buffer, 16 + 16ull * r, 1, 16);
}

// The saturate pass between two chunks: the layer colour read, its depth
// closed where it is opaque.
void saturate(VkCommandBuffer cb, Splat_Pass& p, Splat_Layer& layer) {
    image_transition(cb, layer.colour, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                     VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    // The layout stays the same; the barrier only orders depth access. It is used twice: before
    // the pass, so that the splats' depth tests are done, and after it, so that the next chunk
    // tests against the new depth.
    const Image_Barrier depth_order{VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                                    VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                                    VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT |
                                        VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
                                    VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                                    VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT |
                                        VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
                                    VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT |
                                        VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
                                    0, 1, 0, 1, VK_IMAGE_ASPECT_DEPTH_BIT};
    image_barrier(cb, layer.depth.image, depth_order);
    const VkRenderingAttachmentInfo depth = depth_attachment(
        layer.depth.view, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, VK_ATTACHMENT_LOAD_OP_LOAD,
        VK_ATTACHMENT_STORE_OP_STORE);
    begin_rendering(cb, layer.width, layer.height, {}, &depth);
    plain_viewport(cb, layer.width, layer.height);
    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p.saturate);
    vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p.layer_layout, 0, 1, &layer.set, 0, nullptr);
    vk.vkCmdDraw(cb, 3, 1, 0, 0);
    vk.vkCmdEndRendering(cb);
    image_barrier(cb, layer.depth.image, depth_order);
    // Returns the colour to attachment layout, which begin_layer expects when the next chunk
    // opens.
    image_transition(cb, layer.colour, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                     VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                     VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
}

// Opens rendering on the layer. The caller clears the colour for the first chunk and loads it for
// the later ones; the depth is always loaded, because it starts as a copy of the scene's and then
// gathers what saturate closes.
void begin_layer(VkCommandBuffer cb, Splat_Layer& layer, VkAttachmentLoadOp colour_load) {
    const VkRenderingAttachmentInfo colour =
        colour_attachment(layer.colour.view, colour_load, VK_ATTACHMENT_STORE_OP_STORE, {{0.0f, 0.0f, 0.0f, 0.0f}});
    const VkRenderingAttachmentInfo depth = depth_attachment(
        layer.depth.view, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, VK_ATTACHMENT_LOAD_OP_LOAD,
        VK_ATTACHMENT_STORE_OP_STORE);
    begin_rendering(cb, layer.width, layer.height, {&colour, 1}, &depth);
    flip_viewport(cb, layer.width, layer.height);
}

// Draws the splats front to back into a layer of their own and lays the result over the frame. The
// layer's depth begins as the scene's, so splats behind solid geometry are rejected without
// touching the frame's depth. An error from the layer's allocation returns before any image is
// changed.
Vk_Error draw_layered(VkCommandBuffer cb, Splat_Pass& p, const Splat_Draw_Targets& t) {
    timestamp(cb, p, 3);
    Splat_Layer* layer = nullptr;
    if (const Vk_Error e = splat_layer_for(p, t.slot, t.colour->width, t.colour->height, layer); e != Vk_Error::None)
        return e;
    // The layer starts with the scene's depth.
    image_transition(cb, *t.depth, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                     VK_ACCESS_2_TRANSFER_READ_BIT);
    image_transition(cb, layer->depth, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                     VK_ACCESS_2_TRANSFER_WRITE_BIT);
    VkImageCopy copy{};
    copy.srcSubresource = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, 1};
    copy.dstSubresource = copy.srcSubresource;
    copy.extent = {layer->width, layer->height, 1};
    // Vulkan copies depth only between images of the same format, so the frame's depth must be
    // D32_SFLOAT like the layer's, and at least as large as the colour target.
    vk.vkCmdCopyImage(cb, t.depth->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, layer->depth.image,
                      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    const VkPipelineStageFlags2 depth_stages =
        VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT;
    const VkAccessFlags2 depth_access =
        VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    image_transition(cb, *t.depth, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, depth_stages, depth_access);
    image_transition(cb, layer->depth, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, depth_stages, depth_access);
    image_transition(cb, layer->colour, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                     VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                     VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
    begin_layer(cb, *layer, VK_ATTACHMENT_LOAD_OP_CLEAR);
    // Draws records 0 to 5 as six chunks. Rendering is closed between two of them so that saturate
    // can read the colour; fragments of later chunks then fail the depth test where the layer is
    // already opaque, which saves blending them.
    for (uint32_t r = 0; r < 6; ++r) {
        if (r > 0) {
            vk.vkCmdEndRendering(cb);
            saturate(cb, p, *layer);
            begin_layer(cb, *layer, VK_ATTACHMENT_LOAD_OP_LOAD);
        }
        // Bound anew in each round, because saturate has bound its own pipeline and set in
        // between.
        vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p.layer_splat);
        vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p.layout, 0, 1, &p.set, 0, nullptr);
        draw_records(cb, p, r, 1);
    }
    vk.vkCmdEndRendering(cb);
    // The last chunk's opaque splats reach the layer depth too, for the
    // frame's pick.
    if (t.pick) saturate(cb, p, *layer);
    // Lets splat_pick_depth hand out this layer's depth.
    layer->has_content = true;
    image_transition(cb, layer->colour, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                     VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    const VkAccessFlags2 colour_access = VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT;
    // The composite pipeline has two colour targets, so a second image is needed even when the
    // frame brings no veil.
    Gpu_Image& veil = t.veil ? *t.veil : layer->coverage;
    image_transition(cb, *t.colour, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                     VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, colour_access);
    // The layer's own coverage starts empty each frame; a veil keeps what
    // the frame put there before.
    const bool own = !t.veil;
    image_transition(cb, veil, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                     colour_access);
    const VkRenderingAttachmentInfo targets[2] = {
        colour_attachment(t.colour->view, VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_STORE_OP_STORE),
        colour_attachment(veil.view, own ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD,
                          VK_ATTACHMENT_STORE_OP_STORE, {{0.0f, 0.0f, 0.0f, 0.0f}}),
    };
    // No depth is attached: the splats were already tested against the scene while they were drawn
    // into the layer.
    begin_rendering(cb, layer->width, layer->height, targets, nullptr);
    plain_viewport(cb, layer->width, layer->height);
    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p.composite);
    vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p.layer_layout, 0, 1, &layer->set, 0, nullptr);
    vk.vkCmdDraw(cb, 3, 1, 0, 0);
    vk.vkCmdEndRendering(cb);
    return Vk_Error::None;
}

// Draws the splats straight onto the frame's colour, tested against its depth. The pipeline is
// made on the first use, so a run that stays on the layered path never builds it.
Vk_Error draw_direct(VkCommandBuffer cb, Splat_Pass& p, const Splat_Draw_Targets& t) {
    if (!p.direct) {
        // Back to front over the frame.
        const Vk_Error e = create_graphics_pipeline(*p.device, splat_desc(p, Blend_Mode::Premultiplied_Over), p.direct);
        if (e != Vk_Error::None) return e;
    }
    image_transition(cb, *t.colour, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                     VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                     VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
    // Read access is enough here, because the splat pipeline tests depth and does not write it.
    image_transition(cb, *t.depth, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                     VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
                     VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT);
    const VkRenderingAttachmentInfo colour =
        colour_attachment(t.colour->view, VK_ATTACHMENT_LOAD_OP_LOAD, VK_ATTACHMENT_STORE_OP_STORE);
    const VkRenderingAttachmentInfo depth = depth_attachment(
        t.depth->view, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, VK_ATTACHMENT_LOAD_OP_LOAD,
        VK_ATTACHMENT_STORE_OP_STORE);
    begin_rendering(cb, t.colour->width, t.colour->height, {&colour, 1}, &depth);
    timestamp(cb, p, 3);
    flip_viewport(cb, t.colour->width, t.colour->height);
    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p.direct);
    vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p.layout, 0, 1, &p.set, 0, nullptr);
    // Record 0 alone is drawn on this path; the split into six is used by draw_layered.
    draw_records(cb, p, 0, 1);
    vk.vkCmdEndRendering(cb);
    return Vk_Error::None;
}

}  // namespace

// Sizes of the buffers for n splats, in the order of their binding numbers, since upload allocates
// them by index. For 1,000 splats the first is 48,000 bytes and the fourth 32,000. refusal_of
// tests the largest against the device's range and the total against the budget.
Splat_Sizes splat_sizes_for(uint64_t n, uint64_t sh_bytes) {
    Splat_Sizes s;
    const uint64_t tiles = std::max<uint64_t>(1, ceil_div(n, splat_tile_keys));
    // An empty second buffer still gets 16 bytes, because Vulkan does not allow a buffer of size
    // zero and the binding has to be filled.
    s.bytes = {48 * n, std::max<uint64_t>(16, sh_bytes), sizeof(Splat_Frame), 32 * n, 4 * n,
               4ull * splat_bin_count * tiles, sizeof(Splat_Draw), 12 * n, 16};
    for (uint64_t b : s.bytes) {
        s.largest = std::max(s.largest, b);
        s.total += b;
    }
    return s;
}

// Makes the objects that do not depend on a cloud. The pass keeps pointers to device and
// allocator, so both must outlive it. The order follows the dependencies: set layout, pipeline
// layout, then the pipelines built on them.
Vk_Error splat_create(const Device& device, Gpu_Allocator& allocator, Splat_Pass& p) {
    p = Splat_Pass{};
    p.device = &device;
    p.allocator = &allocator;
    auto fail = [&](Vk_Error e) {
        // splat_destroy resets the whole pass, so the failed mark must be set after it. The mark
        // keeps splat_ensure from trying again.
        splat_destroy(p);
        p.failed = true;
        return e;
    };
    std::array<VkDescriptorSetLayoutBinding, splat_binding_count> bindings{};
    for (uint32_t b = 0; b < splat_binding_count; ++b)
        bindings[b] = {b, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, buffer_stages, nullptr};
    VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    set_info.bindingCount = splat_binding_count;
    set_info.pBindings = bindings.data();
    Vk_Error e = made(vk.vkCreateDescriptorSetLayout(device.device, &set_info, nullptr, &p.set_layout));
    if (e != Vk_Error::None) return fail(e);
    // The 8 bytes are the pass number and the tile count that splat_record_sort pushes.
    const VkPushConstantRange range{VK_SHADER_STAGE_COMPUTE_BIT, 0, 8};
    VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layout_info.setLayoutCount = 1;
    layout_info.pSetLayouts = &p.set_layout;
    layout_info.pushConstantRangeCount = 1;
    layout_info.pPushConstantRanges = &range;
    if ((e = made(vk.vkCreatePipelineLayout(device.device, &layout_info, nullptr, &p.layout))) != Vk_Error::None)
        return fail(e);
    const VkDescriptorPoolSize per_set{VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, splat_binding_count};
    if ((e = create_descriptor_pool(device, {&per_set, 1}, 1, false, p.pool)) != Vk_Error::None) return fail(e);
    const std::pair<const char*, VkPipeline*> computes[] = {{"splat_project.comp", &p.project},
                                                           {"splat_sort_count.comp", &p.sort_count},
                                                           {"splat_scan.comp", &p.scan},
                                                           {"splat_sort_place.comp", &p.sort_place}};
    for (const auto& [shader, pipeline] : computes)
        if ((e = compute_pipeline(device, p.layout, shader, *pipeline)) != Vk_Error::None) return fail(e);
    if ((e = compute_pipeline(device, p.layout, "splat_stream_project.comp", p.stream_project)) != Vk_Error::None)
        return fail(e);
    if ((e = pack_create(p)) != Vk_Error::None) return fail(e);
    if ((e = layers_create(p)) != Vk_Error::None) return fail(e);
    // Without a period, ticks cannot be turned into time, so no pool is made and timestamp does
    // nothing.
    if (device.properties.limits.timestampPeriod > 0.0f) {
        VkQueryPoolCreateInfo query{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
        query.queryType = VK_QUERY_TYPE_TIMESTAMP;
        query.queryCount = query_count;
        // A pool that cannot be made only leaves the pass unmeasured.
        if (vk.vkCreateQueryPool(device.device, &query, nullptr, &p.queries) != VK_SUCCESS) p.queries = VK_NULL_HANDLE;
        else p.timestamp_period = device.properties.limits.timestampPeriod;
    }
    return Vk_Error::None;
}

// Releases everything and returns the pass to its defaults. It also handles a pass that was only
// partly built, since null handles are skipped, and a second call finds no device and just resets.
// Vulkan requires that the GPU has finished with these objects.
void splat_destroy(Splat_Pass& p) {
    if (!p.device || !p.device->device) {
        p = Splat_Pass{};
        return;
    }
    const VkDevice d = p.device->device;
    // The stream is ended first, while the pass's device, pools and buffers still exist.
    if (p.stream) stream_end(p);
    free_buffers(p);
    for (Splat_Layer& layer : p.layers) free_layer(p, layer);
    for (VkPipeline pipeline : {p.saturate, p.composite, p.layer_splat, p.direct, p.project, p.sort_count, p.scan,
                                p.sort_place, p.stream_project, p.pack})
        if (pipeline) vk.vkDestroyPipeline(d, pipeline, nullptr);
    for (VkDescriptorPool pool : p.pack_pools)
        if (pool) vk.vkDestroyDescriptorPool(d, pool, nullptr);
    if (p.pack_layout) vk.vkDestroyPipelineLayout(d, p.pack_layout, nullptr);
    if (p.pack_set_layout) vk.vkDestroyDescriptorSetLayout(d, p.pack_set_layout, nullptr);
    if (p.sampler) vk.vkDestroySampler(d, p.sampler, nullptr);
    if (p.layer_pool) vk.vkDestroyDescriptorPool(d, p.layer_pool, nullptr);
    if (p.layer_layout) vk.vkDestroyPipelineLayout(d, p.layer_layout, nullptr);
    if (p.layer_set_layout) vk.vkDestroyDescriptorSetLayout(d, p.layer_set_layout, nullptr);
    if (p.queries) vk.vkDestroyQueryPool(d, p.queries, nullptr);
    if (p.pool) vk.vkDestroyDescriptorPool(d, p.pool, nullptr);
    if (p.layout) vk.vkDestroyPipelineLayout(d, p.layout, nullptr);
    if (p.set_layout) vk.vkDestroyDescriptorSetLayout(d, p.set_layout, nullptr);
    p = Splat_Pass{};
}

// Bounds that a few stray splats cannot stretch: it samples the cloud, drops samples far from the
// median centre, then cuts one percent from both ends of each axis. An empty cloud returns the
// default bounds.
Splat_Bounds splat_bounds_of(const Request_View& request) {
    Splat_Bounds out;
    const std::span<const wire::SplatRecord> records = request.splats.records;
    const size_t n = records.size();
    if (n == 0) return out;
    // Thins large clouds to fewer than 32,768 samples: 100,000 splats give a stride of 6 and
    // 16,667 samples.
    const size_t stride = std::max<size_t>(1, n / 16384);
    const size_t m = (n + stride - 1) / stride;
    std::array<std::vector<float>, 3> axis;
    for (auto& a : axis) a.reserve(m);
    for (size_t i = 0; i < n; i += stride)
        for (int k = 0; k < 3; ++k) axis[k].push_back(records[i].position[k]);
    float centre[3];
    for (int k = 0; k < 3; ++k) {
        // A copy, because element reorders its input and the distances below need the three axes
        // to stay matched by sample.
        std::vector<float> values = axis[k];
        centre[k] = element(values, m / 2);
    }
    std::vector<float> distance(m);
    for (size_t j = 0; j < m; ++j) {
        const float dx = axis[0][j] - centre[0], dy = axis[1][j] - centre[1], dz = axis[2][j] - centre[2];
        distance[j] = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    std::vector<float> sorted = distance;
    // Samples beyond ten times the median distance are treated as strays.
    const float limit = 10.0f * element(sorted, m / 2);
    std::array<std::vector<float>, 3> kept;
    for (size_t j = 0; j < m; ++j)
        if (distance[j] <= limit)
            for (int k = 0; k < 3; ++k) kept[k].push_back(axis[k][j]);
    if (kept[0].empty())
        for (int k = 0; k < 3; ++k) kept[k].push_back(axis[k][0]);
    for (int k = 0; k < 3; ++k) {
        std::vector<float>& v = kept[k];
        std::sort(v.begin(), v.end());
        const size_t count = v.size();
        // With 1,000 values the cut is 9, so v[9] and v[990] become the bounds; up to 100 values
        // nothing is cut.
        const size_t cut = size_t(std::floor(double(count - 1) * 0.01));
        out.lo[k] = v[cut];
        out.hi[k] = v[count - 1 - cut];
    }
    return out;
}

// Makes the pass on first use and makes it anew when the device has changed. A failure is logged
// once and the pass then stays off. Apart from a lost device it is reported as None, so callers
// must check p.failed or p.device before using the pass.
Vk_Error splat_ensure(Splat_Pass& p, const Device& device, Gpu_Allocator& allocator) {
    if (p.device && p.device != &device) splat_destroy(p);
    if (p.failed || p.device) return Vk_Error::None;
    const Vk_Error e = splat_create(device, allocator, p);
    if (e != Vk_Error::None) {
        log_stream_fmt(log_warn, "[WARN] tarnwick_render: the splat pass could not be made ({}); splats are "
                                 "not drawn\n",
                       vk_error_name(e));
        return e == Vk_Error::Device_Lost ? e : Vk_Error::None;
    }
    return Vk_Error::None;
}

void splat_free_buffers(Splat_Pass& p) {
    if (p.device) free_buffers(p);
}

// Sizes the working buffers for a streamed cloud of blocks of 1,024 splats. blocks is both input
// and output: it is lowered to what the device's range allows and set to 0 when allocation fails,
// so the caller must read it back.
Vk_Error splat_stream_buffers(Splat_Pass& p, uint64_t& blocks, VkBuffer pool, VkBuffer file_table) {
    if (!p.device || p.failed) return Vk_Error::None;
    // The projected records are the largest: 32 bytes for each of e splats.
    const uint64_t range = p.device->properties.limits.maxStorageBufferRange;
    // A block needs room for 1,280 projected splats of 32 bytes, which is 40,960 bytes. A range of
    // 128 MiB therefore allows 3,276 blocks.
    blocks = std::min<uint64_t>(blocks, range / (32ull * 1280ull));
    // The extra quarter is spare room: 100 blocks give c = 102,400 and e = 128,000. Buffers are
    // sized by e, while the count is c.
    const uint64_t c = blocks * 1024, e = c + c / 4;
    p.count = uint32_t(c);
    p.sh_degree = p.sh_words = p.section_flags = 0;
    if (c == 0) return Vk_Error::None;
    // Larger buffers are kept when fewer blocks are asked for. The set is not rewritten here, so a
    // caller with another pool or file table must free the buffers first.
    if (p.set && e <= p.stream_capacity) return Vk_Error::None;
    free_buffers(p);
    const uint64_t tiles = std::max<uint64_t>(1, ceil_div(e, splat_tile_keys));
    const std::array<uint64_t, splat_binding_count> bytes = {0, 0, sizeof(Splat_Frame), 32 * e, 4 * e,
                                                             4ull * splat_bin_count * tiles, sizeof(Splat_Draw),
                                                             12 * e, 8 * ceil_div(e, 1024)};
    Vk_Error err = Vk_Error::None;
    // Starts at 2 because the first two bindings are filled by pool and file_table in write_set.
    for (uint32_t b = 2; b < splat_binding_count && err == Vk_Error::None; ++b) {
        const uint32_t usage = storage | (b == uint32_t(Splat_Binding::Draw) ? VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT : 0);
        const bool host = b == uint32_t(Splat_Binding::Blocks);
        err = alloc_buffer(*p.allocator, p.buffers[b], bytes[b], usage, host, false, !host);
    }
    if (err == Vk_Error::None) err = allocate_set(p);
    if (err != Vk_Error::None) {
        free_buffers(p);
        blocks = 0;
        return err;
    }
    write_set(p, pool, file_table);
    p.stream_capacity = e;
    // Set again, since free_buffers has cleared the count stored above.
    p.count = uint32_t(c);
    return Vk_Error::None;
}

// Brings the buffers in line with an inline cloud: frees them when the request has none, keeps
// them when they match and uploads otherwise.
Vk_Error splat_place(Splat_Pass& p, const Device& device, Gpu_Allocator& allocator, Render_Context& context,
                     const Request_View& request) {
    // A streamed capture's buffers belong to its frame step.
    if (!request.splats.stream_path.empty()) return Vk_Error::None;
    const bool inline_cloud = request.splats.count > 0 && !request.splats.records.empty();
    if (!inline_cloud) {
        if (p.device) free_buffers(p);
        return Vk_Error::None;
    }
    if (const Vk_Error e = splat_ensure(p, device, allocator); e != Vk_Error::None) return e;
    if (p.failed || !p.device) return Vk_Error::None;
    // Only the id and the count are compared, so a cloud whose contents change needs a new id to
    // be uploaded again.
    if (p.set && p.geometry_id == request_geometry_id(request) && p.count == request.splats.count)
        return Vk_Error::None;
    return upload(p, context, request);
}

Splat_Frame splat_frame_of(const Splat_Pass& p, const Request_View& request, std::array<float, 2> jitter,
                           uint32_t width, uint32_t height, const Helper_Options& options) {
    const wire::CameraRecord& c = request.header.camera;
    Splat_Frame f;
    const Mat4 view = look_at_view({c.eye_x, c.eye_y, c.eye_z}, {c.target_x, c.target_y, c.target_z},
                                   {c.up_x, c.up_y, c.up_z});
    Mat4 projection = projection_of_camera(c, width, height);
    // Adds the jitter times the w row to the x and y rows. After the division by w this is a
    // constant shift of the image, the same at every depth.
    for (int col = 0; col < 4; ++col) {
        projection.m[col * 4 + 0] += jitter[0] * projection.m[col * 4 + 3];
        projection.m[col * 4 + 1] += jitter[1] * projection.m[col * 4 + 3];
    }
    std::copy(std::begin(view.m), std::end(view.m), f.view);
    std::copy(std::begin(projection.m), std::end(projection.m), f.projection);
    f.eye[0] = c.eye_x;
    f.eye[1] = c.eye_y;
    f.eye[2] = c.eye_z;
    f.size[0] = float(width);
    f.size[1] = float(height);
    const float far = std::max(c.far_z, 1e-6f);
    // Near is held to at least a ten-thousandth of far, so the logarithms stay finite: near 0.01
    // with far 1,000 becomes 0.1, and log_range is ln(10,000), about 9.21.
    const float near = std::max(c.near_z, far * 1e-4f);
    f.log_near = std::log(near);
    f.log_range = std::max(std::log(far / near), 1e-6f);
    f.count = p.count;
    f.sh_degree = p.sh_degree;
    f.sh_words = p.sh_words;
    f.flags = p.section_flags;
    if (request.indices.empty()) f.flags |= splat_frame_only_splats;
    if (!options.splat_triangle) f.flags |= splat_frame_quads;
    if (options.splat_front_first) f.flags |= splat_frame_front_first;
    return f;
}

// The vertex count has to agree with the quads flag set in splat_frame_of; both follow
// options.splat_triangle.
Splat_Draw splat_draw_of(const Helper_Options& options) {
    Splat_Draw d;
    for (Splat_Draw_Record& r : d.records) r.vertex_count = options.splat_triangle ? 3 : 6;
    return d;
}

// Both parts are needed: splat_stream_buffers stores a count before the set exists, and drawing
// without a set would bind a null handle.
bool splat_ready(const Splat_Pass& p) { return p.count > 0 && p.set; }

// Records projection and sorting for one frame. It must be recorded outside rendering, because
// dispatches, buffer updates and query resets are not allowed inside.
void splat_record_sort(VkCommandBuffer cb, Splat_Pass& p, const Request_View& request, std::array<float, 2> jitter,
                       uint32_t width, uint32_t height) {
    if (!splat_ready(p)) return;
    if (p.queries) {
        vk.vkCmdResetQueryPool(cb, p.queries, 0, query_count);
        timestamp(cb, p, 0);
    }
    const Helper_Options& options = p.device->options;
    const Splat_Frame frame = splat_frame_of(p, request, jitter, width, height, options);
    const Splat_Draw draw = splat_draw_of(options);
    // Waits for earlier commands that may still read these buffers, such as the previous draw,
    // before they are overwritten.
    memory_barrier(cb, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                   VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                   VK_ACCESS_2_TRANSFER_WRITE_BIT);
    vk.vkCmdUpdateBuffer(cb, p.buffers[uint32_t(Splat_Binding::Frame)].buffer, 0, sizeof frame, &frame);
    vk.vkCmdUpdateBuffer(cb, p.buffers[uint32_t(Splat_Binding::Draw)].buffer, 0, sizeof draw, &draw);
    memory_barrier(cb, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                   VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                   VK_ACCESS_2_SHADER_STORAGE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT);
    vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, p.layout, 0, 1, &p.set, 0, nullptr);
    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, p.stream ? p.stream_project : p.project);
    vk.vkCmdDispatch(cb, uint32_t(ceil_div(p.count, splat_project_group)), 1, 1);
    timestamp(cb, p, 1);
    // Counted from the current splats and not from the buffers' capacity, so a smaller streamed
    // cloud sorts only what it has.
    const uint32_t tiles = uint32_t(std::max<uint64_t>(1, ceil_div(p.count, splat_tile_keys)));
    // Two rounds of counting per tile, summing, and placing. The barrier at the top of a round
    // waits for the projection in the first and for the first round's placing in the second.
    for (uint32_t pass = 0; pass < 2; ++pass) {
        const uint32_t push[2] = {pass, tiles};
        vk.vkCmdPushConstants(cb, p.layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof push, push);
        compute_barrier(cb);
        vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, p.sort_count);
        vk.vkCmdDispatch(cb, tiles, 1, 1);
        compute_barrier(cb);
        vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, p.scan);
        vk.vkCmdDispatch(cb, 1, 1, 1);
        compute_barrier(cb);
        vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, p.sort_place);
        vk.vkCmdDispatch(cb, tiles, 1, 1);
    }
    // The draw takes its commands from one of these buffers and reads the splats in the vertex
    // shader, so both uses must wait for the compute writes.
    memory_barrier(cb, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT,
                   VK_PIPELINE_STAGE_2_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT,
                   VK_ACCESS_2_INDIRECT_COMMAND_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_READ_BIT);
    timestamp(cb, p, 2);
}

// Returns the slot's layer at the asked size, building its images anew when device or size has
// changed. On failure out stays null and the layer is left empty. A slot out of range throws from
// at().
Vk_Error splat_layer_for(Splat_Pass& p, uint32_t slot, uint32_t width, uint32_t height, Splat_Layer*& out) {
    out = nullptr;
    Splat_Layer& layer = p.layers.at(slot);
    if (layer.device != p.device || layer.width != width || layer.height != height || !layer.colour.image) {
        free_layer(p, layer);
        layer.device = p.device;
        Gpu_Allocator& a = *p.allocator;
        Vk_Error e = alloc_image_ms(a, layer.colour, width, height, 1, layer_format,
                                    VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, 1);
        if (e == Vk_Error::None)
            e = alloc_image_ms(a, layer.depth, width, height, 1, depth_format,
                               VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                                   VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                               1);
        if (e == Vk_Error::None)
            e = alloc_image_ms(a, layer.coverage, width, height, 1, coverage_format,
                               VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, 1);
        if (e != Vk_Error::None) {
            free_layer(p, layer);
            return e;
        }
        if (!layer.set) {
            VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
            alloc.descriptorPool = p.layer_pool;
            alloc.descriptorSetCount = 1;
            alloc.pSetLayouts = &p.layer_set_layout;
            if ((e = made(vk.vkAllocateDescriptorSets(p.device->device, &alloc, &layer.set))) != Vk_Error::None) {
                free_layer(p, layer);
                return e;
            }
        }
        // Rewritten after each rebuild, since the set outlives the images. The layout named here
        // is the one that saturate and draw_layered bring the colour into before they sample it.
        const VkDescriptorImageInfo info{p.sampler, layer.colour.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        const VkWriteDescriptorSet write = image_write(layer.set, 0, &info);
        vk.vkUpdateDescriptorSets(p.device->device, 1, &write, 0, nullptr);
        layer.width = width;
        layer.height = height;
    }
    out = &layer;
    return Vk_Error::None;
}

Vk_Error splat_record_draw(VkCommandBuffer cb, Splat_Pass& p, const Splat_Draw_Targets& t) {
    Splat_Layer& slot = p.layers.at(t.slot);
    // Cleared before the early returns, so that splat_pick_depth cannot offer a depth from an
    // earlier frame when nothing is drawn.
    slot.has_content = false;
    if (!splat_ready(p) || !t.colour || !t.depth) return Vk_Error::None;
    const Vk_Error e = p.device->options.splat_front_first ? draw_layered(cb, p, t) : draw_direct(cb, p, t);
    if (e != Vk_Error::None) return e;
    if (p.queries) {
        timestamp(cb, p, 4);
        // The timings are complete only now: splat_record_sort wrote stamps 0 to 2 and the draw
        // wrote 3 and 4.
        p.timings_pending = true;
    }
    return Vk_Error::None;
}

// Turns the stamps of the last recorded frame into milliseconds. It does not wait: if the GPU has
// not finished, it returns false and the earlier times stay. The pending mark is cleared first, so
// each recorded frame is asked for once.
bool splat_read_timings(Splat_Pass& p) {
    if (!p.queries || !p.timings_pending) return false;
    p.timings_pending = false;
    uint64_t stamps[query_count] = {};
    if (vk.vkGetQueryPoolResults(p.device->device, p.queries, 0, query_count, sizeof stamps, stamps,
                                 sizeof(uint64_t), VK_QUERY_RESULT_64_BIT) != VK_SUCCESS)
        return false;
    // Stamps that run backwards, as after a counter wrap, would give huge unsigned differences.
    if (stamps[1] < stamps[0] || stamps[2] < stamps[1] || stamps[4] < stamps[3]) return false;
    // The period is in nanoseconds per tick: at 10, a difference of 150,000 ticks is 1.5 ms.
    const double ms = p.timestamp_period * 1e-6;
    p.project_ms = double(stamps[1] - stamps[0]) * ms;
    p.sort_ms = double(stamps[2] - stamps[1]) * ms;
    p.draw_ms = double(stamps[4] - stamps[3]) * ms;
    return true;
}

// Null when the slot is out of range or its last draw did not go through the layer. The direct
// path never sets has_content, so it offers no depth here.
Gpu_Image* splat_pick_depth(Splat_Pass& pass, uint32_t slot) {
    if (slot >= pass.layers.size()) return nullptr;
    Splat_Layer& layer = pass.layers[slot];
    return layer.has_content && layer.depth.view ? &layer.depth : nullptr;
}

}  // namespace tarnwick::render
