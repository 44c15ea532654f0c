/*
 * Builds, resizes and tears down the process's single Render_Target, which lives in static
 * storage. render_target_create first clears what that storage holds, then makes the allocator,
 * the accumulation pipeline, the contexts, the forward pass and the shadow resources, and sets
 * `ready` only after the last step has succeeded. A failure on the way runs target_teardown, which
 * copes with a half-built target because null handles and contexts without a device are skipped.
 * Contexts point at the target's allocator, and their accumulators take descriptor sets from the
 * shared accumulation pool, so contexts go before both. The sized images come later, from
 * context_ensure_size.
 */
#include "target/target.h"

#include <atomic>

#include "gpu/descriptor_pool.h"
#include "gpu/pipeline.h"
#include "gpu/sampler.h"
#include "gpu/vk_dispatch.h"
#include "passes/forward/scene_upload.h"

namespace tarnwick::render {

namespace {

// Atomic, so one thread may set it while another reads it. render_target_create reads it only when
// it builds, so a later change leaves a target already built as it is.
std::atomic<uint64_t> budget_override{0};

// The static is made on the first call and keeps its address, so the pointers to its allocator
// held by the contexts and the forward pass, and the hook's user pointer, survive a rebuild in
// place.
Render_Target& target_storage() {
    static Render_Target target;
    return target;
}

// Also releases a context whose context_init stopped halfway, since the device is recorded there
// before the first Vulkan call. The GPU must have finished with the context. The two command
// buffers are not freed one by one: destroying their pool frees them. The final reset makes a
// second call do nothing.
void context_destroy(Gpu_Allocator& a, Render_Context& c) {
    if (!c.device) return;
    const VkDevice d = c.device->device;
    accumulator_destroy(a, c.accumulator_a);
    for (Gpu_Image* image : {&c.colour, &c.depth}) gpu_image_destroy(a, *image);
    msaa_destroy(a, c);
    if (c.fence) vk.vkDestroyFence(d, c.fence, nullptr);
    if (c.spare_fence) vk.vkDestroyFence(d, c.spare_fence, nullptr);
    if (c.command_pool) vk.vkDestroyCommandPool(d, c.command_pool, nullptr);
    if (c.timestamp_pool) vk.vkDestroyQueryPool(d, c.timestamp_pool, nullptr);
    if (c.statistics_pool) vk.vkDestroyQueryPool(d, c.statistics_pool, nullptr);
    c = Render_Context{};
}

// Returns at the first error without undoing earlier steps; the caller must then run
// context_destroy, as render_target_create does through its teardown.
Vk_Error context_init(const Device& device, Gpu_Allocator& a, uint32_t index, Render_Context& c) {
    c = Render_Context{};
    c.device = &device;
    c.allocator = &a;
    c.index = index;
    VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Lets each of the two command buffers be reset alone; without the flag only the whole pool
    // could be reset, which is not allowed while either buffer is still pending.
    pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool_info.queueFamilyIndex = device.queue_family;
    Vk_Error e = vk_check(vk.vkCreateCommandPool(device.device, &pool_info, nullptr, &c.command_pool), Vk_Error::No_Queue);
    if (e != Vk_Error::None) return e;
    VkCommandBufferAllocateInfo cb_info{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    cb_info.commandPool = c.command_pool;
    cb_info.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cb_info.commandBufferCount = 2;
    VkCommandBuffer buffers[2] = {};
    if ((e = vk_check(vk.vkAllocateCommandBuffers(device.device, &cb_info, buffers), Vk_Error::No_Queue)) !=
        Vk_Error::None)
        return e;
    c.command_buffer = buffers[0];
    c.spare_command_buffer = buffers[1];
    VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    // Made signalled, so a wait before the first submission returns at once instead of blocking on
    // work that was never sent.
    fence_info.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    if ((e = vk_check(vk.vkCreateFence(device.device, &fence_info, nullptr, &c.fence), Vk_Error::No_Queue)) !=
        Vk_Error::None)
        return e;
    if ((e = vk_check(vk.vkCreateFence(device.device, &fence_info, nullptr, &c.spare_fence), Vk_Error::No_Queue)) !=
        Vk_Error::None)
        return e;
    // Traced renders time their command streams (the timing line's regions).
    if (device.options.trace_renders) {
        VkQueryPoolCreateInfo q{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
        q.queryType = VK_QUERY_TYPE_TIMESTAMP;
        q.queryCount = 64;
        // A missing timestamp pool does not fail the context: `timestamps_on` stays false and the
        // null handle is skipped on destruction. The statistics pool below is optional in the same
        // way.
        if (vk.vkCreateQueryPool(device.device, &q, nullptr, &c.timestamp_pool) == VK_SUCCESS) c.timestamps_on = true;
        else c.timestamp_pool = VK_NULL_HANDLE;
    }
    if (device.pipeline_statistics && device.options.pipeline_stats) {
        VkQueryPoolCreateInfo q{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
        q.queryType = VK_QUERY_TYPE_PIPELINE_STATISTICS;
        q.queryCount = 2;
        q.pipelineStatistics = 0xC2;
        if (vk.vkCreateQueryPool(device.device, &q, nullptr, &c.statistics_pool) != VK_SUCCESS)
            c.statistics_pool = VK_NULL_HANDLE;
    }
    return Vk_Error::None;
}

// Serves three callers: a rebuild, a failed build and the final destroy. A null device means
// nothing was built, so there is nothing to release.
void target_teardown(Render_Target& t) {
    if (!t.device) {
        t.ready = false;
        return;
    }
    // Vulkan objects may not be destroyed while submitted work still uses them, and the destroy
    // calls below do not wait here for single fences.
    vk.vkDeviceWaitIdle(t.device->device);
    tonemap_destroy(t.frame.tonemap);
    post_destroy(t.frame.post);
    volumetric_destroy(t.frame.volumetric);
    accel_destroy(t.frame.rt);
    ssr_destroy(t.frame.ssr);
    env_probes_destroy(t.frame.probes);
    gi_destroy(t.frame.gi);
    ao_destroy(t.frame.ao);
    splat_destroy(t.frame.splat);
    transmission_destroy(t.frame.transmission);
    normal_convention_release(t.frame.normal_convention);
    pick_destroy(t.frame.pick);
    skeleton_pass_destroy(t.frame.skeleton);
    outline_destroy(t.frame.outline);
    taa_destroy(t.frame.taa);
    present_destroy(*t.device, t.frame.present);
    volume_destroy(t.frame.volume);
    ground_veils_destroy(t.frame.veils, t.allocator);
    backdrop_destroy(*t.device, t.frame.backdrop);
    // Also clears the plain values kept between frames, such as the history weight and the moving
    // flags, so a rebuilt target does not start from the old one's history.
    t.frame = Frame_State{};
    scene_destroy(t.forward);
    forward_destroy(t.forward);
    // Walks the whole array, not just the first `count` slots; a slot that was never started has
    // no device and returns at once.
    for (Render_Context& c : t.pool.contexts) context_destroy(t.allocator, c);
    t.pool.count = 0;
    accumulate_pipeline_destroy(t.pool.accumulate);
    // Comes after the passes and contexts, which hand their memory back to this allocator.
    if (t.allocator.device) allocator_destroy(t.allocator);
    t.allocator = Gpu_Allocator{};
    t.device = nullptr;
    t.ready = false;
}

}  // namespace

// The descriptor set needs no call of its own because it goes with its pool. The reset also
// forgets which views were written, so a backdrop made later cannot mistake its new set for one
// already filled.
void backdrop_destroy(const Device& device, Backdrop_Pass& b) {
    for (VkPipeline& p : b.pipelines)
        if (p) vk.vkDestroyPipeline(device.device, p, nullptr);
    if (b.layout) vk.vkDestroyPipelineLayout(device.device, b.layout, nullptr);
    if (b.pool) vk.vkDestroyDescriptorPool(device.device, b.pool, nullptr);
    if (b.set_layout) vk.vkDestroyDescriptorSetLayout(device.device, b.set_layout, nullptr);
    if (b.sampler) vk.vkDestroySampler(device.device, b.sampler, nullptr);
    b = Backdrop_Pass{};
}

void set_vram_budget_override(uint64_t bytes) { budget_override = bytes; }
uint64_t vram_budget_override() { return budget_override.load(); }

// The division rounds down: 300 MiB gives 2, 100 MiB gives 0 and is raised to 1, 8 GiB gives 64
// and is cut to 4. Clamping happens in 64 bits, before the cast could drop high bits.
uint32_t context_count_for_budget(uint64_t vram_budget) {
    const uint64_t n = vram_budget / (128ull * 1024 * 1024);
    return uint32_t(n < 1 ? 1 : (n > 4 ? 4 : n));
}

Vk_Error accumulate_pipeline_init(const Device& d, Accumulate_Pipeline& p) {
    p = Accumulate_Pipeline{};
    // Set before anything can fail, because accumulate_pipeline_destroy returns at once on a null
    // device and `fail` would then release nothing.
    p.device = &d;
    auto fail = [&](Vk_Error e) {
        accumulate_pipeline_destroy(p);
        return e;
    };
    // The layout and the pool are both made from this list, so the sets allocated later find the
    // descriptor types they need.
    const VkDescriptorType bindings[2] = {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE};
    Vk_Error e = create_compute_layout(d, bindings, 16, p.set_layout, p.layout);
    if (e != Vk_Error::None) return fail(e);
    if ((e = create_sampler(d, Sampler_Desc{}, p.sampler)) != Vk_Error::None) return fail(e);
    if ((e = create_descriptor_pool(d, bindings, 4, true, p.pool)) != Vk_Error::None) return fail(e);
    if ((e = create_compute_pipeline(d, "accumulate.comp", p.layout, d.pipeline_cache, p.pipeline)) != Vk_Error::None)
        return fail(e);
    return Vk_Error::None;
}

void accumulate_pipeline_destroy(Accumulate_Pipeline& p) {
    if (!p.device) return;
    const VkDevice d = p.device->device;
    if (p.pipeline) vk.vkDestroyPipeline(d, p.pipeline, nullptr);
    if (p.pool) vk.vkDestroyDescriptorPool(d, p.pool, nullptr);
    if (p.sampler) vk.vkDestroySampler(d, p.sampler, nullptr);
    if (p.layout) vk.vkDestroyPipelineLayout(d, p.layout, nullptr);
    if (p.set_layout) vk.vkDestroyDescriptorSetLayout(d, p.set_layout, nullptr);
    p = Accumulate_Pipeline{};
}

// If the set cannot be allocated, the image just made is destroyed and `out` is left empty. The
// set is only allocated here; no image is written into it.
Vk_Error accumulator_init(Gpu_Allocator& a, const Accumulate_Pipeline& p, uint32_t w, uint32_t h, Accumulator& out) {
    out = Accumulator{};
    Vk_Error e = alloc_image_ms(a, out.image, w, h, 1, VK_FORMAT_R32G32B32A32_SFLOAT,
                                VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                    VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT,
                                1);
    if (e != Vk_Error::None) return e;
    VkDescriptorSetAllocateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    info.descriptorPool = p.pool;
    info.descriptorSetCount = 1;
    info.pSetLayouts = &p.set_layout;
    e = vk_check(vk.vkAllocateDescriptorSets(a.device->device, &info, &out.set), Vk_Error::No_Feature);
    if (e != Vk_Error::None) {
        gpu_image_destroy(a, out.image);
        out = Accumulator{};
        return e;
    }
    // Kept so that accumulator_destroy can free the set without being given the pipeline.
    out.pool = p.pool;
    return Vk_Error::None;
}

// Frees the set on its own because the pool is shared with other accumulators. The pool must
// therefore still exist when this runs.
void accumulator_destroy(Gpu_Allocator& a, Accumulator& acc) {
    if (acc.set && acc.pool) vk.vkFreeDescriptorSets(a.device->device, acc.pool, 1, &acc.set);
    gpu_image_destroy(a, acc.image);
    acc = Accumulator{};
}

// Keeps the images when the four sizes match and the accumulator, made last, exists. Otherwise the
// old ones are destroyed before new ones are made, so both sets never take up memory together.
// Nothing here waits for the GPU, so the context's earlier work must be finished.
Vk_Error context_ensure_size(Context_Pool& pool, Render_Context& c, uint32_t w, uint32_t h, uint32_t ow, uint32_t oh) {
    if (w == 0 || h == 0) return Vk_Error::Bad_Format;
    // Filled in before the comparison, so repeated calls with 0 match the stored size. Each side
    // is replaced alone: 1920 x 1080 with an output of 0 x 720 becomes 1920 x 720.
    if (ow == 0) ow = w;
    if (oh == 0) oh = h;
    if (w == c.render_width && h == c.render_height && ow == c.output_width && oh == c.output_height &&
        c.accumulator_a.image.image)
        return Vk_Error::None;
    Gpu_Allocator& a = *c.allocator;
    c.output_width = ow;
    c.output_height = oh;
    accumulator_destroy(a, c.accumulator_a);
    for (Gpu_Image* image : {&c.colour, &c.depth}) gpu_image_destroy(a, *image);
    // Multisampled images are only dropped here; this function does not make them again.
    msaa_destroy(a, c);
    const uint32_t colour_usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                  VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    const uint32_t depth_usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                 VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    Vk_Error e = alloc_image_ms(a, c.colour, w, h, 1, VK_FORMAT_R16G16B16A16_SFLOAT, colour_usage, 1);
    if (e == Vk_Error::None) {
        c.render_width = w;
        c.render_height = h;
        e = alloc_image_ms(a, c.depth, w, h, 1, VK_FORMAT_D32_SFLOAT, depth_usage, 1);
    }
    // Accumulates at the output size, while colour and depth have the render size.
    if (e == Vk_Error::None) e = accumulator_init(a, pool.accumulate, ow, oh, c.accumulator_a);
    if (e != Vk_Error::None) {
        accumulator_destroy(a, c.accumulator_a);
            for (Gpu_Image* image : {&c.colour, &c.depth}) gpu_image_destroy(a, *image);
        // With zero sizes the next call cannot match, as it refuses a zero width or height first,
        // so asking for the same size tries again.
        c.render_width = c.render_height = c.output_width = c.output_height = 0;
        return e;
    }
    return Vk_Error::None;
}

// The caller gets a pointer into static storage and does not own it. Devices are compared by
// address and that address is kept, so the Device must outlive the target. Asking with another
// device destroys the target of the first.
Vk_Error render_target_create(const Device& device, Render_Target*& out) {
    out = nullptr;
    Render_Target& t = target_storage();
    if (t.ready && t.device == &device) {
        out = &t;
        return Vk_Error::None;
    }
    target_teardown(t);
    // Recorded before the first step that can fail, since target_teardown takes a null device to
    // mean an empty target.
    t.device = &device;
    t.allocator = allocator_init_forced(device, vram_budget_override());
    auto fail = [&](Vk_Error e) {
        target_teardown(t);
        return e;
    };
    t.pool.count = context_count_for_budget(t.allocator.vram_budget);
    Vk_Error e = accumulate_pipeline_init(device, t.pool.accumulate);
    if (e != Vk_Error::None) return fail(e);
    // Stops at the first failure; the teardown then releases the contexts already made and the
    // partly made one.
    for (uint32_t i = 0; i < t.pool.count; ++i)
        if ((e = context_init(device, t.allocator, i, t.pool.contexts[i])) != Vk_Error::None) return fail(e);
    if ((e = forward_setup(device, t.forward)) != Vk_Error::None) return fail(e);
    t.forward.allocator = &t.allocator;
    // The planar reflection's, the projector picture's and the overlay's
    // pipelines are made by the first frame that draws them.
    t.forward.reflection.device = &device;
    // Needs the set layout that forward_setup has just made, so the two cannot be swapped.
    if ((e = shadow_create(device, t.forward.set_layout, t.forward.shadow, t.forward.shadows.atlas)) != Vk_Error::None)
        return fail(e);
    if ((e = depth_range_create(device, t.forward.depth_range)) != Vk_Error::None) return fail(e);
    // Installed after shadow_create has set up the atlas and the shadow pass, so allocations made
    // up to here cannot call the hook and have it shrink resources still being built.
    t.allocator.pressure_hook = shadow_give_back;
    t.allocator.hook_user = &t;
    if ((e = light_cull_create(device, t.forward.light_cull)) != Vk_Error::None) return fail(e);
    slot_table_reset(t.forward);
    t.ready = true;
    out = &t;
    return Vk_Error::None;
}

void render_target_destroy() { target_teardown(target_storage()); }

}  // namespace tarnwick::render
