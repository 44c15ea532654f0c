/*
 * Draws the scene mirrored in the ground plan's plane into a half-float colour target, which
 * reflect_view then hands out for sampling. reflect_ensure_targets has to run before
 * reflect_record in a render: it readies the pipelines and the frame slot's images and sets the
 * active flag, without which nothing is recorded. Images belong to a frame slot, while the active
 * and warned flags are shared by all slots through the forward pass. When pipelines or images
 * cannot be made, the slot's targets are released and the render goes on without a reflection,
 * marked as degraded.
 */
#include "passes/reflection/reflection.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "frame_data/frame_switches.h"
#include "gpu/log_stream.h"
#include "gpu/rendering.h"
#include "gpu/staging.h"
#include "gpu/vk_dispatch.h"
#include "passes/common/main_targets.h"
#include "passes/forward/forward_setup.h"
#include "passes/forward/scene_upload.h"
#include "tarnwick/wire/text.h"

namespace tarnwick::render {

namespace {

// A zero or NaN length falls back to +Z, so the callers get a unit vector rather than a division
// by zero.
std::array<float, 3> unit_normal(const std::array<float, 3>& n) {
    const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(l > 0.0f)) return {0.0f, 0.0f, 1.0f};
    return {n[0] / l, n[1] / l, n[2] / l};
}

// The low two bits of the context's index pick one of four slots: index 6 uses slot 2.
Reflection_Target_Set& slot_of(Forward_Pass& f, const Render_Context& c) { return f.reflection.targets[c.index & 3u]; }

void release(Forward_Pass& f, Reflection_Target_Set& set) {
    if (f.allocator && f.device) reflect_targets_free(*f.allocator, *f.device, set);
}

}  // namespace

// Maps x to x - 2 (n·x - d) n, where d is the plane's offset along the unit normal. For the plane
// z = 1 the z scale is -1 and the shift 2, so z = 3 lands on -1 and z = 1 stays put. The
// determinant is -1, so triangles change their winding, which reflect_record allows for when it
// sets the front face.
Mat4 reflection_matrix(const std::array<float, 3>& point, const std::array<float, 3>& normal) {
    const auto n = unit_normal(normal);
    const float d = point[0] * n[0] + point[1] * n[1] + point[2] * n[2];
    Mat4 m{};
    // Column-major: column j holds the image of axis j, column 3 the shift.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) m.m[j * 4 + i] = (i == j ? 1.0f : 0.0f) - 2.0f * n[size_t(i)] * n[size_t(j)];
    for (int i = 0; i < 3; ++i) m.m[12 + i] = 2.0f * d * n[size_t(i)];
    m.m[15] = 1.0f;
    return m;
}

// The same reflection applied to a single point, without a matrix. It has to agree with
// reflection_matrix, as reflect_record uses both for one image. Here s is twice the signed
// distance to the plane: an eye at z = 3 over the plane z = 1 has s = 4 and goes to z = -1.
Vec3 mirrored_eye(const std::array<float, 3>& point, const std::array<float, 3>& normal, Vec3 e) {
    const auto n = unit_normal(normal);
    const float d = point[0] * n[0] + point[1] * n[1] + point[2] * n[2];
    const float s = 2.0f * (n[0] * e.x + n[1] * e.y + n[2] * e.z - d);
    return {e.x - s * n[0], e.y - s * n[1], e.z - s * n[2]};
}

// Without a device there are no options to ask, and the switch counts as on.
bool floor_reflect_wanted(const Forward_Pass& f, const Request_View& request, const Ground_Plan& plan) {
    return plan.mode == Ground_Mode::Presentation_Floor && (!f.device || f.device->options.floor_reflect) &&
           scene_resident(f, request.header.scene_id);
}

// Returns width, height and the length of a full mip chain. A divisor of 0 counts as 1, and
// neither side goes below 16. For 1920 x 1080 and divisor 2 it gives 960 x 540 and bit_width(960)
// = 10 levels.
std::array<uint32_t, 3> reflect_target_size(uint32_t width, uint32_t height, uint32_t divisor) {
    const uint32_t d = std::max(divisor, 1u);
    uint32_t w = width / d, h = height / d;
    if (w <= 16) w = 16;
    if (h <= 16) h = 16;
    return {w, h, uint32_t(std::bit_width(std::max(w, h)))};
}

// The images are tested as well as the flag, because the flag is shared and may have been raised
// for another slot whose targets exist while this one's do not.
bool reflect_active(const Forward_Pass& f, const Render_Context& c) {
    const Reflection_Target_Set& set = f.reflection.targets[c.index & 3u];
    return f.reflect_active && set.colour.image && set.depth.image && set.extra_view;
}

// Null while the reflection is inactive, so a caller has to be ready to bind something else.
VkImageView reflect_view(const Forward_Pass& f, const Render_Context& c) {
    return reflect_active(f, c) ? f.reflection.targets[c.index & 3u].colour.view : VK_NULL_HANDLE;
}

// Ends in one of two states: the slot has targets of the right size and the flag is up, or the
// slot is released and the flag is down. Each early return has to keep to that, since
// reflect_record and reflect_view rely on it.
void reflect_ensure_targets(Forward_Pass& f, Render_Context& c, bool wanted, uint32_t divisor) {
    Reflection_Target_Set& set = slot_of(f, c);
    if (!wanted || !f.allocator || !f.device) {
        release(f, set);
        f.reflect_active = false;
        return;
    }
    // The mirror's pipelines for the sides the scene's batches draw.
    for (const Draw_Batch& b : f.scene.batches) {
        // reflect_record skips blended batches, so they need no mirror pipeline. The choice of
        // side below must match the one made there, or a batch would find no pipeline and be left
        // out.
        if (b.blended) continue;
        const uint32_t side = b.two_sided || b.culled_double_sided ? 1 : 0;
        if (const Vk_Error e = reflect_pipeline_ensure(f, side);
            e != Vk_Error::None) {
            release(f, set);
            f.reflect_active = false;
            c.degraded_flags |= wire::Degraded_Reflection;
            if (!f.reflect_warned)
                log_stream_fmt(log_warn, "[WARN] reflect: the mirror pipelines could not be made ({}); this render "
                                         "has no planar reflection",
                               vk_error_name(e));
            // Repeated failures log one line; a later success lowers the flag, so a new failure is
            // reported again. The degraded flag is raised on every failed render regardless.
            f.reflect_warned = true;
            return;
        }
    }
    const auto [w, h, full_mips] = reflect_target_size(c.render_width, c.render_height, divisor);
    // One level: lavapipe faults blitting the mip chain of an image drawn
    // through a view of its first level, so the floor reads the sharp
    // reflection only.
    const uint32_t mips = 1;
    (void)full_mips;
    // Kept from an earlier render when the size still fits. The depth image is not tested here: it
    // is made last, and a failure there frees the whole set.
    if (set.colour.image && set.colour.width == w && set.colour.height == h && set.extra_view) {
        f.reflect_active = true;
        f.reflect_warned = false;
        return;
    }
    release(f, set);
    Gpu_Allocator& a = *f.allocator;
    Vk_Error e = alloc_image_ms(a, set.colour, w, h, mips, VK_FORMAT_R16G16B16A16_SFLOAT,
                                VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                    VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                                1);
    // A view used as a colour attachment may cover only one mip level, so drawing goes through
    // this view of level 0, while sampling uses the image's own view.
    if (e == Vk_Error::None) {
        VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        info.image = set.colour.image;
        info.viewType = VK_IMAGE_VIEW_TYPE_2D;
        info.format = VK_FORMAT_R16G16B16A16_SFLOAT;
        info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        e = vk_check(vk.vkCreateImageView(f.device->device, &info, nullptr, &set.extra_view),
                     Vk_Error::Out_Of_Device_Memory);
    }
    if (e == Vk_Error::None)
        e = alloc_image_ms(a, set.depth, w, h, 1, VK_FORMAT_D32_SFLOAT, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, 1);
    // Catches a failure of any of the three steps above, as each later step is skipped once e
    // holds an error. Releasing the set also drops whatever was made before the failure.
    if (e != Vk_Error::None) {
        release(f, set);
        f.reflect_active = false;
        c.degraded_flags |= wire::Degraded_Reflection;
        if (!f.reflect_warned)
            log_stream_fmt(log_warn,
                           "[WARN] reflect: the mirror targets could not be allocated ({}); this render has no planar "
                           "reflection",
                           vk_error_name(e));
        f.reflect_warned = true;
        return;
    }
    f.reflect_active = true;
    f.reflect_warned = false;
}

// Records the whole mirror pass: transitions, draws, then the barrier that lets fragment shaders
// sample the result. It opens its own rendering scope, so it must be called outside any other.
void reflect_record(VkCommandBuffer cb, Forward_Pass& f, Render_Context& c, const Request_View& request,
                    const Ground_Plan& plan, std::array<float, 2> jitter) {
    if (!reflect_active(f, c)) return;
    const Forward_Scene& s = f.scene;
    if (!scene_resident(f, request.header.scene_id)) return;
    Reflection_Target_Set& set = slot_of(f, c);
    Gpu_Image& colour = set.colour;
    const uint32_t w = colour.width, h = colour.height;
    // Both transitions come before begin_rendering, because layout changes are not allowed inside
    // a dynamic rendering scope.
    image_transition(cb, colour, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                     VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
    // D32_SFLOAT has no stencil: the depth image is cleared and used by its
    // depth aspect only.
    image_transition(cb, set.depth, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                     VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
                     VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT);
    // The normals output goes nowhere, as in the main pass: lavapipe builds
    // a fragment shader's code per set of attachments at its first draw, so
    // a mirror with a normal target of its own would compile the shared
    // forward variant a second time.
    const VkRenderingAttachmentInfo colour_info[2] = {
        colour_attachment(set.extra_view, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE),
        unattached_normals()};
    // Depth only sorts the mirror's own draws, so it is cleared at the start and its contents need
    // not survive the end.
    const VkRenderingAttachmentInfo depth_info = depth_attachment(
        set.depth.view, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_DONT_CARE);
    begin_rendering(cb, w, h, colour_info, &depth_info);
    set_main_viewport(cb, w, h);

    Forward_Constants k = forward_constants_for(request, options_of(c.device), jitter);
    // The reflection is applied to the world point first and the camera's projection after it.
    // Points on the plane do not move, so a reflected object meets its floor contact at the same
    // screen position as in the main view, and the floor can look the image up by screen position.
    const Mat4 mirrored = mat4_mul(view_projection_of(request), reflection_matrix(plan.point, plan.normal));
    std::copy(std::begin(mirrored.m), std::end(mirrored.m), k.view_projection);
    const wire::CameraRecord& cam = request.header.camera;
    // Only the matrix mirrors the scene; the vertices' world positions stay as they are. The eye
    // has to be mirrored instead, so that directions and distances from eye to surface match those
    // of the reflected path.
    const Vec3 eye = mirrored_eye(plan.point, plan.normal, {cam.eye_x, cam.eye_y, cam.eye_z});
    k.eye[0] = eye.x;
    k.eye[1] = eye.y;
    k.eye[2] = eye.z;
    k.display_mode = 32.0f;
    // Lights and environment are the values held by the forward pass, so they must be in place
    // before this is recorded.
    k.light_count = float(f.light_list.count);
    k.environment_on = f.environment_push[0];
    k.environment_mips = f.environment_push[1];
    k.environment_yaw = f.environment_push[2];
    k.environment_intensity = f.environment_push[3];
    const VkBuffer vertex_buffers[2] = {s.position_buffer.buffer, s.attribute_buffer.buffer};
    const VkDeviceSize offsets[2] = {0, 0};
    vk.vkCmdBindVertexBuffers(cb, 0, 2, vertex_buffers, offsets);
    // A thumbnail's mirror draws its coarse stream.
    const Coarse_Stream* coarse = coarse_stream_of(f.scene);
    vk.vkCmdBindIndexBuffer(cb, coarse ? coarse->index_buffer.buffer : s.index_buffer.buffer, 0,
                            VK_INDEX_TYPE_UINT32);
    VkPipeline bound = VK_NULL_HANDLE, batch_pipeline = VK_NULL_HANDLE;
    // The first callback leaves its choice in batch_pipeline for the second one to bind, so the
    // two must see the same batch in that order. A batch offers to join the run before it only if
    // its pipeline is the one already bound. The material check keeps the index into material_sets
    // in range.
    draw_batch_runs(
        cb, s.batches, coarse,
        [&](const Draw_Batch& b, size_t) {
            if (b.blended || b.material >= s.material_sets.size()) return Batch_Step{};
            batch_pipeline = f.reflection.pipelines[b.two_sided || b.culled_double_sided ? 1 : 0];
            if (!batch_pipeline) return Batch_Step{};
            return Batch_Step{.drawn = true, .state = b.material, .joins = batch_pipeline == bound};
        },
        [&](const Draw_Batch& b, size_t) {
            if (bind_material(cb, f.pipeline_layout, batch_pipeline, bound, s.material_sets[b.material], k,
                              b.material) &&
                f.reflection.shared) {
                // With shared pipelines, culling and front face are dynamic state and are set
                // here, after the bind. Mirroring reverses each triangle's winding, so the front
                // face is the opposite of what an unmirrored draw with the same viewport would
                // need; otherwise one-sided surfaces would show their backs.
                vk.vkCmdSetCullMode(cb, b.two_sided || b.culled_double_sided ? VK_CULL_MODE_NONE
                                                                             : VK_CULL_MODE_BACK_BIT);
                vk.vkCmdSetFrontFace(cb, VK_FRONT_FACE_CLOCKWISE);
            }
        },
        [](const Draw_Batch&, size_t) { return false; });
    // Puts the scene's full index buffer back, so that later draws in this command buffer do not
    // read the coarse one.
    if (coarse) vk.vkCmdBindIndexBuffer(cb, s.index_buffer.buffer, 0, VK_INDEX_TYPE_UINT32);
    vk.vkCmdEndRendering(cb);

    // The mip chain, each level blitted from the one above.
    const uint32_t levels = colour.mip_levels;
    // The single level that reflect_ensure_targets asks for comes this way: no blits, just a
    // barrier making the colour writes visible to sampling in fragment shaders.
    if (levels < 2) {
        image_barrier(cb, colour.image,
                      {.from = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                       .to = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                       .src_stage = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                       .src_access = VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                       .dst_stage = VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                       .dst_access = VK_ACCESS_2_SHADER_SAMPLED_READ_BIT,
                       .level = 0,
                       .levels = 1,
                       .layers = 1});
    } else {
        // Level 0 as drawn, the others discarded, all ready to be blitted
        // into; the staging code's mip builder does the rest.
        image_barrier(cb, colour.image,
                      {.from = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                       .to = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                       .src_stage = VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                       .src_access = VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                       .dst_stage = VK_PIPELINE_STAGE_2_BLIT_BIT,
                       .dst_access = VK_ACCESS_2_TRANSFER_READ_BIT | VK_ACCESS_2_TRANSFER_WRITE_BIT,
                       .level = 0,
                       .levels = 1,
                       .layers = 1});
        // Level 0 is left out, as its contents are the source of the chain. With 10 levels this
        // covers levels 1 to 9; an old layout of UNDEFINED lets their previous contents go.
        image_barrier(cb, colour.image,
                      {.from = VK_IMAGE_LAYOUT_UNDEFINED,
                       .to = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                       .src_stage = VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                       .src_access = VK_ACCESS_2_SHADER_SAMPLED_READ_BIT,
                       .dst_stage = VK_PIPELINE_STAGE_2_BLIT_BIT,
                       .dst_access = VK_ACCESS_2_TRANSFER_WRITE_BIT,
                       .level = 1,
                       .levels = levels - 1,
                       .layers = 1});
        build_mip_chain(cb, colour, VK_NULL_HANDLE, 0);
    }
    // The barrier in the branch above was given only the raw image handle, so the tracked layout
    // is set by hand. It has to name the image's real layout, since the next image_transition on
    // this image works from the record.
    colour.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
}

}  // namespace tarnwick::render
