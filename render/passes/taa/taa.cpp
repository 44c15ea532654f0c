/*
 * Blends a frame's first sample with an earlier result held per target slot, and keeps the new
 * result for the next time. Control runs from the usability test through the resolve and the
 * samples that follow it to the copy into the history, and ends with the settling of the sample
 * count. The resolve leaves its effective weight in the pass's single feedback value, which all
 * slots share, so one frame has to be kept and settled before another is resolved. The copy has to
 * come before the settling, which clears that value.
 */
#include "passes/taa/taa.h"

#include <algorithm>
#include <cmath>

#include "frame_data/frame_math.h"
#include "gpu/descriptor_pool.h"
#include "gpu/pipeline.h"
#include "gpu/sampler.h"
#include "gpu/vk_dispatch.h"

namespace tarnwick::render {

namespace {

// vkCmdCopyImage converts nothing, so the accumulation image copied into this format needs texels
// of the same size, 16 bytes.
constexpr VkFormat history_format = VK_FORMAT_R32G32B32A32_SFLOAT;

// Frees the image but leaves h.set alone, since the set belongs to the pool and serves the next
// image of this slot. Clearing the written views makes write_set fill the set again for that
// image. The camera and scene keys stay behind, unread while valid is false.
void history_release(Taa_Pass& p, Taa_History& h) {
    if (p.allocator) gpu_image_destroy(*p.allocator, h.image);
    h.device = nullptr;
    h.width = h.height = 0;
    h.valid = false;
    h.weight = 0.0f;
    h.written = {};
    h.written_releases = 0;
}

// Rewrites the slot's set only when a view or the release count has changed. The count is compared
// too because a destroyed view's handle may come back for a new view, which equal handles alone
// would hide. Vulkan forbids updating such a set while submitted work still uses it, so the slot's
// earlier work must have finished by then.
void write_set(Taa_Pass& p, Taa_History& h, const std::array<VkImageView, 4>& views) {
    const uint64_t releases = gpu_release_count();
    if (h.written == views && h.written_releases == releases) return;
    const VkDescriptorImageInfo images[4] = {
        {p.nearest, views[0], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
        {p.linear, views[1], VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
        {p.nearest, views[2], VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL},
        {VK_NULL_HANDLE, views[3], VK_IMAGE_LAYOUT_GENERAL},
    };
    VkWriteDescriptorSet writes[4]{};
    for (uint32_t i = 0; i < 4; ++i)
        writes[i] = image_write(h.set, i, &images[i],
                                i < 3 ? VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER : VK_DESCRIPTOR_TYPE_STORAGE_IMAGE);
    vk.vkUpdateDescriptorSets(p.device->device, 4, writes, 0, nullptr);
    h.written = views;
    h.written_releases = releases;
}

}  // namespace

// Overwrites `out` without releasing it, so it must hold no live handles on entry. This also
// clears the failed flag that taa_destroy preserves.
Vk_Error taa_create(const Device& d, Gpu_Allocator& a, Taa_Pass& out) {
    out = Taa_Pass{};
    out.device = &d;
    out.allocator = &a;
    // Works from any step, because taa_destroy skips the handles that are still null.
    auto fail = [&](Vk_Error e) {
        taa_destroy(out);
        return e;
    };
    const VkDescriptorType bindings[4] = {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                                          VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                                          VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE};
    Vk_Error e = create_compute_layout(d, bindings, taa_push_bytes, out.set_layout, out.layout);
    if (e != Vk_Error::None) return fail(e);
    if ((e = create_sampler(d, Sampler_Desc{}, out.nearest)) != Vk_Error::None) return fail(e);
    if ((e = create_sampler(d, {.filter = VK_FILTER_LINEAR}, out.linear)) != Vk_Error::None) return fail(e);
    if ((e = create_descriptor_pool(d, bindings, 4, false, out.pool)) != Vk_Error::None) return fail(e);
    VkDescriptorSet sets[4] = {};
    if ((e = allocate_sets(d, out.pool, out.set_layout, sets)) != Vk_Error::None) return fail(e);
    for (uint32_t i = 0; i < 4; ++i) out.history[i].set = sets[i];
    // Made last, so a non-null pipeline implies that the layout, samplers, pool and sets exist;
    // the other functions test only the pipeline.
    if ((e = create_compute_pipeline(d, "taa.comp", out.layout, d.pipeline_cache, out.pipeline)) != Vk_Error::None)
        return fail(e);
    return Vk_Error::None;
}

// The histories go first, while p.allocator is still set. Destroying the pool frees the four
// descriptor sets with it.
void taa_destroy(Taa_Pass& p) {
    for (Taa_History& h : p.history) history_release(p, h);
    if (const Device* d = p.device) {
        if (p.pipeline) vk.vkDestroyPipeline(d->device, p.pipeline, nullptr);
        if (p.pool) vk.vkDestroyDescriptorPool(d->device, p.pool, nullptr);
        if (p.nearest) vk.vkDestroySampler(d->device, p.nearest, nullptr);
        if (p.linear) vk.vkDestroySampler(d->device, p.linear, nullptr);
        if (p.layout) vk.vkDestroyPipelineLayout(d->device, p.layout, nullptr);
        if (p.set_layout) vk.vkDestroyDescriptorSetLayout(d->device, p.set_layout, nullptr);
    }
    // The failed flag outlives the reset, so a pass marked as failed stays marked after its
    // handles are gone.
    const bool failed = p.failed;
    p = Taa_Pass{};
    p.failed = failed;
}

// Treats the result as a mean of u samples whose first has variance 1 / feedback and the others 1
// each: the variance of the mean is (1 / feedback + u - 1) / u^2, and the weight is its inverse.
// With feedback 4, one sample gives 4 and four samples give 16 / 3.25, about 4.92.
float taa_kept_weight(uint32_t samples, float feedback) {
    const float u = float(std::max<uint32_t>(samples, 1));
    // The negated comparison also catches NaN, which `feedback <= 0` would let through.
    if (!(feedback > 0.0f) || !std::isfinite(feedback)) return u;
    return u * u / (1.0f / feedback + u - 1.0f);
}

bool taa_history_usable(const Taa_Pass& p, uint32_t slot, const Accumulator& acc, const Request_View& request,
                        bool wanted) {
    // A non-zero sample count means an accumulation is under way, which a resolve would overwrite
    // and count as one sample again.
    if (!p.pipeline || slot > 3 || !wanted || acc.samples != 0 || !acc.image.image) return false;
    if (!(request.header.settings.interaction & 1u)) return false;
    const Taa_History& h = p.history[slot];
    return h.valid && h.image.image && h.width == acc.image.width && h.height == acc.image.height &&
           h.scene_id == request.header.scene_id && h.placements_hash == request.placements_hash;
}

Reproject_Push taa_push_of(const Mat4& kept, const Mat4& current, const Mat4& jittered, uint32_t width,
                           uint32_t height, std::array<float, 2> jitter, std::array<float, 4> ground_plane) {
    Reproject_Push push;
    // Read from right to left: current clip space to world, then world to the kept frame's clip
    // space.
    const Mat4 reprojection = mat4_multiply(kept, matrix_inverse(current));
    for (int i = 0; i < 16; ++i) push.reprojection[i] = std::isfinite(reprojection.m[i]) ? reprojection.m[i] : 0.0f;
    // A world point x lies on the plane p when p . x = 0; its clip point is
    // c = M x, so the plane in clip space is the row p times inverse(M).
    if (ground_plane != std::array<float, 4>{}) {
        const Mat4 inverse = matrix_inverse(jittered);
        for (int col = 0; col < 4; ++col) {
            // Matrices are column-major, so this is the plane's dot product with one column of the
            // inverse. For the plane (0, 1, 0, -2) and an inverse with diagonal (2, 2, 2, 1), the
            // result is (0, 2, 0, -2).
            float v = 0.0f;
            for (int row = 0; row < 4; ++row) v += ground_plane[size_t(row)] * inverse.m[4 * col + row];
            push.ground_plane[col] = std::isfinite(v) ? v : 0.0f;
        }
    }
    push.size[0] = float(width);
    push.size[1] = float(height);
    // Clip space spans 2 units where a texture spans 1, hence the half, and y runs the other way:
    // a jitter of (0.01, 0.02) becomes (0.005, -0.01).
    push.jitter[0] = std::isfinite(jitter[0]) ? jitter[0] * 0.5f : 0.0f;
    push.jitter[1] = std::isfinite(jitter[1]) ? jitter[1] * -0.5f : 0.0f;
    return push;
}

void taa_resolve(VkCommandBuffer cb, Taa_Pass& p, uint32_t slot, Accumulator& acc, Gpu_Image& colour,
                 Gpu_Image& depth, const Mat4& view_projection, const Mat4& jittered_view_projection,
                 std::array<float, 2> jitter, std::array<float, 4> ground_plane) {
    if (!p.pipeline || slot > 3 || !acc.image.image) return;
    Taa_History& h = p.history[slot];
    if (!h.valid) return;
    // The layouts set here must match those write_set puts in the descriptors. The history image
    // needs no transition, as taa_keep left it readable by compute shaders.
    image_transition(cb, depth, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                     VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    image_transition(cb, colour, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                     VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    if (acc.image.layout != VK_IMAGE_LAYOUT_GENERAL)
        image_transition(cb, acc.image, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                         VK_ACCESS_2_SHADER_STORAGE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT);
    write_set(p, h, {colour.view, h.image.view, depth.view, acc.image.view});
    const Reproject_Push push =
        taa_push_of(h.view_projection, view_projection, jittered_view_projection, acc.image.width, acc.image.height,
                    jitter, ground_plane);
    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, p.pipeline);
    vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, p.layout, 0, 1, &h.set, 0, nullptr);
    vk.vkCmdPushConstants(cb, p.layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof push, &push);
    // Rounded up so that a partial group covers the edge: 1920 pixels take 240 groups, 1921 take
    // 241.
    vk.vkCmdDispatch(cb, (acc.image.width + 7) / 8, (acc.image.height + 7) / 8, 1);
    // Makes the blended image visible both to later compute work and to the copy in taa_keep.
    memory_barrier(cb, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT,
                   VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                   VK_ACCESS_2_SHADER_STORAGE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT |
                       VK_ACCESS_2_TRANSFER_READ_BIT);
    // The blend counts as one sample, so later samples average with it as equals; its real weight
    // travels separately in p.feedback.
    acc.samples = 1;
    p.feedback = history_weight_after_reprojection(h.weight);
}

// `view_projection` has to be the unjittered camera, because a later resolve pairs it with the
// unjittered current one.
Vk_Error taa_keep(VkCommandBuffer cb, Taa_Pass& p, uint32_t slot, Accumulator& acc, const Request_View& request,
                  const Mat4& view_projection) {
    if (!p.pipeline || !acc.image.image) return Vk_Error::None;
    if (slot > 3) return Vk_Error::Bad_Format;
    Taa_History& h = p.history[slot];
    const uint32_t w = acc.image.width, hgt = acc.image.height;
    if (!h.image.image || h.device != p.device || h.width != w || h.height != hgt) {
        // The slot is invalid from here until the copy is recorded, so a failed allocation leaves
        // no stale history, and the next call tries again.
        history_release(p, h);
        const Vk_Error e = alloc_image_ms(*p.allocator, h.image, w, hgt, 1, history_format,
                                          VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, 1);
        if (e != Vk_Error::None) {
            history_release(p, h);
            return e;
        }
        h.device = p.device;
        h.width = w;
        h.height = hgt;
    }
    image_transition(cb, acc.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT,
                     VK_ACCESS_2_TRANSFER_READ_BIT);
    image_transition(cb, h.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT,
                     VK_ACCESS_2_TRANSFER_WRITE_BIT);
    VkImageCopy region{};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.extent = {w, hgt, 1};
    vk.vkCmdCopyImage(cb, acc.image.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, h.image.image,
                      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    // Back to the layout the accumulation and the post steps expect.
    image_transition(cb, acc.image, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                     VK_ACCESS_2_SHADER_STORAGE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT);
    image_transition(cb, h.image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                     VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    h.view_projection = view_projection;
    // Reads the feedback and the raw sample count, both of which taa_settle changes.
    h.weight = taa_kept_weight(acc.samples, p.feedback);
    h.scene_id = request.header.scene_id;
    h.placements_hash = request.placements_hash;
    // Set when the copy is recorded, not when it has run, so this command buffer must be submitted
    // ahead of one that resolves from the slot.
    h.valid = true;
    return Vk_Error::None;
}

void taa_settle(Taa_Pass& p, Accumulator& acc) {
    if (p.feedback > 0.0f) {
        const float effective = effective_sample_count(acc.samples, p.feedback);
        // The bound keeps the conversion within uint32_t, since casting an out-of-range float is
        // undefined. The fraction is dropped, so 4.9 becomes 4, and the max below keeps the count
        // from falling.
        const uint32_t raised = std::isfinite(effective) && effective < 4.0e9f ? uint32_t(effective) : acc.samples;
        acc.samples = std::max(acc.samples, raised);
    }
    // Cleared on every call; a value left over would distort the weight of the next frame kept
    // without a resolve.
    p.feedback = 0.0f;
}

}  // namespace tarnwick::render
