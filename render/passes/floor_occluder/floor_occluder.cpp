/*
 * Draws the model's orthographic depth from above and from below the floor plane, then reduces
 * both layers to a pyramid of height and coverage for the floor shader. floor_occluder_ensure must
 * have made the images, views, level sets and compute pipeline before floor_occlusion_record can
 * do anything. Each recorded frame builds a key from the request and compares it with the caller's
 * cache; a difference leads through floor_occlusion_box, draw_layers and build_pyramid. The cached
 * box carries the result's placement and its enabled flag, while the pyramid's current layout
 * shows whether a finished pyramid exists.
 */
#include "passes/floor_occluder/floor_occluder.h"

#include <algorithm>
#include <cmath>

#include "frame_data/frame_switches.h"
#include "frame_data/pose.h"
#include "gpu/descriptor_pool.h"
#include "gpu/pipeline.h"
#include "gpu/rendering.h"
#include "gpu/sampler.h"
#include "gpu/vk_dispatch.h"
#include "passes/forward_scene/forward_draw.h"
#include "passes/shadow/shadow_draw.h"
#include "passes/skyvis/skyvis.h"

namespace tarnwick::render {
namespace {

constexpr VkFormat depth_format = VK_FORMAT_D32_SFLOAT;
constexpr VkFormat colour_format = VK_FORMAT_A2B10G10R10_UNORM_PACK32;
constexpr VkFormat pyramid_format = VK_FORMAT_R32G32B32A32_SFLOAT;

Vk_Error made(VkResult r) { return vk_check(r, Vk_Error::No_Feature); }

float dot3(const std::array<float, 3>& a, const std::array<float, 3>& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Makes a view of exactly one mip level, because a storage image descriptor writes to a single
// level. The view belongs to the occluder and goes in floor_occluder_release.
Vk_Error level_view(const Device& d, const Gpu_Image& image, uint32_t level, VkImageView& view) {
    VkImageViewCreateInfo v{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
    v.image = image.image;
    v.viewType = VK_IMAGE_VIEW_TYPE_2D;
    v.format = VkFormat(image.format);
    v.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, level, 1, 0, 1};
    return vk_check(vk.vkCreateImageView(d.device, &v, nullptr, &view), Vk_Error::Out_Of_Device_Memory);
}

// Eight four-byte members make the 32 bytes that the pipeline layout reserves; the zero members
// hold the block at that size. A change here has to be matched in floor_occ.comp and in
// floor_occluder_push_bytes.
struct Occlusion_Push {
    uint32_t size = 0, step = 0, zero0 = 0, zero1 = 0;
    float top = 0, bottom = 0, span = 0;
    uint32_t zero2 = 0;
};
static_assert(sizeof(Occlusion_Push) == floor_occluder_push_bytes);

// Both layers of the depth image as attachments, each cleared to 1.0 (far:
// nothing there) and, when `draw`, the opaque batches drawn into it.
void draw_layers(VkCommandBuffer cb, const Floor_Occluder_Inputs& f, Floor_Occluder& o, const Floor_Occlusion_Box& box,
                 const Ground_Plan& plan, bool draw) {
    image_transition(cb, o.depth, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT,
                     VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT);
    image_transition(cb, o.colour, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                     VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
    const Forward_Scene& s = f.scene;
    for (uint32_t layer = 0; layer < 2; ++layer) {
        // The contents are neither loaded nor stored. The target is attached only because the
        // shadow pipeline is used with a colour attachment beside its depth.
        const VkRenderingAttachmentInfo colour =
            colour_attachment(o.colour_layer_view, VK_ATTACHMENT_LOAD_OP_DONT_CARE, VK_ATTACHMENT_STORE_OP_DONT_CARE);
        const VkRenderingAttachmentInfo depth =
            depth_attachment(o.depth_layer_views[layer], VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                             VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE);
        begin_rendering(cb, floor_occluder_side, floor_occluder_side, {&colour, 1}, &depth);
        // With `draw` false the rendering still begins and ends, since the clear happens as the
        // attachment's load operation. That wipes what an earlier model left in the layer.
        if (draw) {
            const VkViewport viewport{0.0f, 0.0f, float(floor_occluder_side), float(floor_occluder_side), 0.0f, 1.0f};
            const VkRect2D scissor{{0, 0}, {floor_occluder_side, floor_occluder_side}};
            vk.vkCmdSetViewport(cb, 0, 1, &viewport);
            vk.vkCmdSetScissor(cb, 0, 1, &scissor);
            vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, f.shadow.shadow_pipeline);
            const VkBuffer buffers[2] = {s.position_buffer.buffer, s.attribute_buffer.buffer};
            const VkDeviceSize offsets[2] = {0, 0};
            vk.vkCmdBindVertexBuffers(cb, 0, 2, buffers, offsets);
            vk.vkCmdBindIndexBuffer(cb, s.index_buffer.buffer, 0, VK_INDEX_TYPE_UINT32);
            Shadow_Push push;
            // The view projection is the only push value that differs between the two layers.
            const auto m = floor_occlusion_matrix(box, plan.point, plan.normal, layer);
            std::copy(m.begin(), m.end(), push.view_projection);
            // The coarse stream chosen here is the one whose key floor_occlusion_record puts in
            // the cache, so the two have to use the same choice.
            shadow_draw_batches(cb, f.shadow.layout, s, push, 0, false, nullptr, nullptr, nullptr, 0, nullptr,
                                coarse_stream_of(f.scene));
        }
        vk.vkCmdEndRendering(cb);
    }
}

// Fills the levels with one dispatch each. Every level set binds the depth image as its source,
// not the level above, so the dispatches do not depend on each other and need no barrier between
// them.
void build_pyramid(VkCommandBuffer cb, Floor_Occluder& o, const Floor_Occlusion_Box& box) {
    image_transition(cb, o.depth, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                     VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    image_transition(cb, o.pyramid, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                     VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT);
    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, o.pipeline);
    for (uint32_t k = 0; k < floor_occluder_levels; ++k) {
        vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, o.layout, 0, 1, &o.level_sets[k], 0, nullptr);
        Occlusion_Push push;
        // Level 0 has size 256, step 1 and 32 x 32 groups; level 5 has size 8, step 32 and a
        // single group. Each group therefore answers for 8 x 8 texels at every level. A seventh
        // level would shift the group count to 0 and dispatch nothing.
        push.size = floor_occluder_side >> k;
        push.step = 1u << k;
        push.top = box[4];
        push.bottom = box[5];
        push.span = box[6];
        vk.vkCmdPushConstants(cb, o.layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof push, &push);
        vk.vkCmdDispatch(cb, 32u >> k, 32u >> k, 1);
    }
    // Besides making the writes visible to the floor shader, this leaves the layout that
    // floor_occlusion_record takes as the sign of a finished pyramid.
    image_transition(cb, o.pyramid, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                     VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
}

}  // namespace

// The depth image stands for the whole record: if it exists on this device, the rest is taken to
// exist too. That holds because a later failure releases everything, the depth image included.
// Another device, compared by address, starts from an empty record.
Vk_Error floor_occluder_ensure(Floor_Occluder& o, const Device& d, Gpu_Allocator& a) {
    if (o.depth.image && o.device == &d) return Vk_Error::None;
    floor_occluder_release(o);
    constexpr uint32_t n = floor_occluder_side;
    Vk_Error e = alloc_array_image(a, o.depth, n, n, 2, depth_format,
                                   VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, 1);
    if (e != Vk_Error::None) return e;
    // Device and allocator are stored before the remaining objects are made, because
    // floor_occluder_release skips whatever it has no device or allocator for.
    o.device = &d;
    o.allocator = &a;
    auto fail = [&](Vk_Error error) {
        floor_occluder_release(o);
        return error;
    };
    if ((e = alloc_image_ms(a, o.colour, n, n, 1, colour_format, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, 1)) !=
        Vk_Error::None)
        return fail(e);
    for (uint32_t layer = 0; layer < 2; ++layer)
        if ((e = shadow_view_of_layer(d, o.depth, layer, o.depth_layer_views[layer])) != Vk_Error::None)
            return fail(e);
    if ((e = shadow_view_of_layer(d, o.colour, 0, o.colour_layer_view)) != Vk_Error::None) return fail(e);
    if ((e = alloc_image_ms(a, o.pyramid, n, n, floor_occluder_levels, pyramid_format,
                            VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_STORAGE_BIT, 1)) != Vk_Error::None)
        return fail(e);
    for (uint32_t k = 0; k < floor_occluder_levels; ++k)
        if ((e = level_view(d, o.pyramid, k, o.level_views[k])) != Vk_Error::None) return fail(e);
    // This comes last because the descriptor writes inside need the depth view and all the level
    // views.
    if ((e = floor_occ_pipeline(o, d)) != Vk_Error::None) return fail(e);
    return Vk_Error::None;
}

// Leaves already made handles in the record when a later step fails, so a caller that does not
// release on error would leak them.
Vk_Error floor_occ_pipeline(Floor_Occluder& o, const Device& d) {
    const VkDescriptorType bindings[2] = {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_STORAGE_IMAGE};
    Vk_Error e = create_compute_layout(d, bindings, floor_occluder_push_bytes, o.set_layout, o.layout);
    if (e != Vk_Error::None) return e;
    if ((e = create_sampler(d, Sampler_Desc{}, o.sampler)) != Vk_Error::None) return e;
    if ((e = create_descriptor_pool(d, bindings, floor_occluder_levels, false, o.pool)) != Vk_Error::None) return e;
    // The allocation reads one layout per requested set, so the same layout is repeated for every
    // level.
    std::array<VkDescriptorSetLayout, floor_occluder_levels> layouts;
    layouts.fill(o.set_layout);
    VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    alloc.descriptorPool = o.pool;
    alloc.descriptorSetCount = floor_occluder_levels;
    alloc.pSetLayouts = layouts.data();
    if ((e = made(vk.vkAllocateDescriptorSets(d.device, &alloc, o.level_sets.data()))) != Vk_Error::None) return e;
    // The sets are written once and stay valid while the images live. The layouts named here must
    // be the ones build_pyramid moves the images into before it dispatches.
    for (uint32_t k = 0; k < floor_occluder_levels; ++k) {
        const VkDescriptorImageInfo depth{o.sampler, o.depth.view, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL};
        const VkDescriptorImageInfo level{VK_NULL_HANDLE, o.level_views[k], VK_IMAGE_LAYOUT_GENERAL};
        const VkWriteDescriptorSet writes[2] = {image_write(o.level_sets[k], 0, &depth, bindings[0]),
                                                image_write(o.level_sets[k], 1, &level, bindings[1])};
        vk.vkUpdateDescriptorSets(d.device, 2, writes, 0, nullptr);
    }
    return create_compute_pipeline(d, "floor_occ.comp", o.layout, d.pipeline_cache, o.pipeline);
}

// Destroys views before their images and frees the level sets through their pool. Nothing here
// waits for the GPU, so submitted work that uses these objects must have finished. Handles that
// are null are skipped, which lets a half-built record be released.
void floor_occluder_release(Floor_Occluder& o) {
    if (o.device) {
        const VkDevice d = o.device->device;
        for (VkImageView v : o.depth_layer_views)
            if (v) vk.vkDestroyImageView(d, v, nullptr);
        if (o.colour_layer_view) vk.vkDestroyImageView(d, o.colour_layer_view, nullptr);
        for (VkImageView v : o.level_views)
            if (v) vk.vkDestroyImageView(d, v, nullptr);
        if (o.pipeline) vk.vkDestroyPipeline(d, o.pipeline, nullptr);
        if (o.pool) vk.vkDestroyDescriptorPool(d, o.pool, nullptr);
        if (o.sampler) vk.vkDestroySampler(d, o.sampler, nullptr);
        if (o.layout) vk.vkDestroyPipelineLayout(d, o.layout, nullptr);
        if (o.set_layout) vk.vkDestroyDescriptorSetLayout(d, o.set_layout, nullptr);
    }
    if (o.allocator) {
        gpu_image_destroy(*o.allocator, o.depth);
        gpu_image_destroy(*o.allocator, o.colour);
        gpu_image_destroy(*o.allocator, o.pyramid);
    }
    // The reset makes a second release do nothing and makes floor_occluder_ensure build afresh.
    o = Floor_Occluder{};
}

// Projects the scene box onto the floor's tangents and its normal. With tangent extents of 2 and 1
// and heights from 0 to 1, the half-size is 1.04, the top 1.04, the bottom -0.04 and the span
// 1.08.
Floor_Occlusion_Box floor_occlusion_box(const std::array<float, 6>& b, const std::array<float, 3>& p,
                                        const std::array<float, 3>& n) {
    for (float v : b)
        if (!std::isfinite(v)) return {};
    const auto axes = sky_planar_axes(n);
    float lo[3] = {3.4e38f, 3.4e38f, 3.4e38f}, hi[3] = {-3.4e38f, -3.4e38f, -3.4e38f};
    // All eight corners are needed because the floor's axes may be tilted against the box, where
    // any corner can be the extreme. The bits of `corner` choose the maximum per axis: 5 takes max
    // x, min y and max z.
    for (uint32_t corner = 0; corner < 8; ++corner) {
        const std::array<float, 3> q{(corner & 1) ? b[3] : b[0], (corner & 2) ? b[4] : b[1], (corner & 4) ? b[5] : b[2]};
        const std::array<float, 3> d{q[0] - p[0], q[1] - p[1], q[2] - p[2]};
        const float c[3] = {dot3(d, axes[0]), dot3(d, axes[1]), dot3(d, n)};
        for (int i = 0; i < 3; ++i) {
            lo[i] = std::min(lo[i], c[i]);
            hi[i] = std::max(hi[i], c[i]);
        }
    }
    // The larger extent serves both directions, so the box is square on the floor like the 256 x
    // 256 target.
    const float half = std::max(hi[0] - lo[0], hi[1] - lo[1]) * 0.5f * 1.04f;
    const float padding = (hi[2] - lo[2]) * 0.04f;
    const float top = hi[2] + padding, bottom = lo[2] - padding;
    // NaN bounds fail both tests as well.
    if (!(half > 0.0f) || !(top > bottom) || !std::isfinite(half) || !std::isfinite(top - bottom)) return {};
    return {0.5f * (lo[0] + hi[0]), 0.5f * (lo[1] + hi[1]), half, 1.0f, top, bottom, top - bottom, 0.0f};
}

std::array<float, 16> floor_occlusion_matrix(const Floor_Occlusion_Box& box, const std::array<float, 3>& p,
                                             const std::array<float, 3>& n, uint32_t layer) {
    const auto axes = sky_planar_axes(n);
    // An all-zero box divides by 1 instead of 0, which keeps the matrix finite.
    const float half = box[2] > 0.0f ? box[2] : 1.0f, span = box[6] > 0.0f ? box[6] : 1.0f;
    // Rows of x = (T.(q - p) - cu) / half, y likewise with B, and the depth
    // (top - h) / span looking down or (h - bottom) / span looking up, with
    // h = U.(q - p); stored column by column.
    std::array<float, 4> rows[3];
    rows[0] = {axes[0][0] / half, axes[0][1] / half, axes[0][2] / half, -(dot3(p, axes[0]) + box[0]) / half};
    rows[1] = {axes[1][0] / half, axes[1][1] / half, axes[1][2] / half, -(dot3(p, axes[1]) + box[1]) / half};
    // The sign flips the depth between the layers. With top 1.04, bottom -0.04 and span 1.08, a
    // point at height 1 gets depth 0.037 in layer 0 and 0.963 in layer 1; the two always add up to
    // 1.
    const float s = layer == 0 ? -1.0f : 1.0f;
    const float offset = layer == 0 ? dot3(p, n) + box[4] : -dot3(p, n) - box[5];
    rows[2] = {s * n[0] / span, s * n[1] / span, s * n[2] / span, offset / span};
    std::array<float, 16> m{};
    // The fourth row stays 0, 0, 0, 1, so w is 1 and the projection has no perspective.
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r) m[size_t(c * 4 + r)] = rows[r][size_t(c)];
    m[15] = 1.0f;
    return m;
}

// Returning early for a missing object leaves the cache as it was, so the comparison is made again
// on the next call.
void floor_occlusion_record(VkCommandBuffer cb, Floor_Occluder& o, Floor_Occlusion_Cache& cache,
                            const Floor_Occluder_Inputs& f, const Request_View& request, const Ground_Plan& plan) {
    if (!o.depth.image || !o.pipeline || !f.shadow.shadow_pipeline) return;
    const wire::RenderSettings& s = request.header.settings;
    const bool resident = scene_resident(f.scene, request.header.scene_id);
    // A null device counts as the switch being on.
    const bool wanted =
        plan.mode == Ground_Mode::Presentation_Floor && resident && (!f.device || f.device->options.floor_occlusion);
    Floor_Occlusion_Cache next;
    next.on = wanted;
    next.geometry_key = request.header.geometry_id ? request.header.geometry_id : request.header.scene_id;
    next.placement_hash = request.placements_hash;
    next.coarse = coarse_stream_of(f.scene) ? f.scene.coarse.key : 0;
    next.animated = skeleton_animated(request);
    // Clip, time and pose are filled in and compared only for an animated request, so a still
    // model is not redrawn when those settings change.
    if (next.animated) {
        next.clip = int32_t(s.anim_clip);
        next.time = s.anim_time;
        next.pose_key =
            sky_pose_hash(s.actor_count, s.actor_clip, s.actor_time, request.header.skin_id, s.pose_revision);
    }
    const bool same = cache.on == next.on && cache.geometry_key == next.geometry_key &&
                      cache.placement_hash == next.placement_hash && cache.coarse == next.coarse &&
                      cache.animated == next.animated &&
                      (!next.animated || (cache.clip == next.clip && cache.time == next.time &&
                                          cache.pose_key == next.pose_key));
    // The layout test forces the first recording even if the key happens to equal a default cache,
    // for example with occlusion off. It does the same after the images were made anew.
    if (same && o.pyramid.layout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) return;
    next.recordings = cache.recordings + 1;
    // Storing the new key also clears the old box, which stays zero unless something is drawn
    // below.
    cache = next;

    Floor_Occlusion_Box box{};
    bool on = wanted;
    if (on) {
        const Box6 scene = scene_drawn_bounds(f.scene);
        // A minimum x above the maximum x marks bounds with nothing in them.
        box = scene[0] <= scene[3] ? floor_occlusion_box(scene, plan.point, plan.normal) : Floor_Occlusion_Box{};
        // An unusable box turns drawing off here but leaves cache.on as requested, so an empty
        // model is cleared once and not again each frame.
        on = box[3] > 0.5f;
    }
    draw_layers(cb, f, o, box, plan, on);
    build_pyramid(cb, o, box);
    if (on) cache.box = box;
}

}  // namespace tarnwick::render
