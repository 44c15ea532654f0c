/*
 * Draws the scene's depth and normals ahead of the main pass, then runs a chain of fullscreen
 * passes over them that yields ambient occlusion and, on ray-tracing devices, the key light's
 * shadow and indirect light. For a frame, ao_prepare picks the context's slot, makes its images
 * and points the material sets at the result; ao_prepare_traced then adds the ray-tracing
 * bindings, and ao_record records the draws. The stages talk through flags in Ao_Pass: prepassed,
 * valid, traced_ready and traced_gi. Descriptor sets are rewritten only after the context's
 * earlier work has been waited for, and cached handles avoid needless rewrites. Failures mostly
 * cost the effect, not the frame.
 */
#include "passes/ao/ao.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "frame_data/frame_math.h"
#include "gpu/descriptor_pool.h"
#include "gpu/log_stream.h"
#include "gpu/pipeline.h"
#include "gpu/pipeline_stats.h"
#include "gpu/rendering.h"
#include "gpu/sampler.h"
#include "gpu/timing.h"
#include "gpu/vk_dispatch.h"
#include "passes/common/main_targets.h"
#include "passes/common/tonemap.h"
#include "passes/forward/forward_sets.h"
#include "passes/forward/forward_setup.h"
#include "passes/forward/scene_upload.h"
#include "passes/gi/gi_params.h"
#include "passes/ground/ground_pass.h"
#include "passes/landscape/landscape.h"
#include "passes/rt/accel.h"

namespace tarnwick::render {

namespace {

// The slot's images and the prepass pipelines both take their formats from these constants. Vulkan
// needs a pipeline's attachment formats to match the images it draws into, so the two must change
// together.
constexpr VkFormat normal_format = VK_FORMAT_R16G16B16A16_SFLOAT;
constexpr VkFormat depth_format = VK_FORMAT_D32_SFLOAT;
// One channel where only the occlusion is kept; four on the traced tier,
// whose traced pass adds the key light's visibility (green) and whose
// indirect light is a colour.
constexpr VkFormat occlusion_format = VK_FORMAT_R16_SFLOAT;
constexpr VkFormat traced_format = VK_FORMAT_R16G16B16A16_SFLOAT;

// Depends on traced_tier, which ao_create sets before it makes the occlusion pipelines.
// ensure_slot asks again for the images, so both sides get the same format.
VkFormat occlusion_format_of(const Ao_Pass& p) { return p.traced_tier ? traced_format : occlusion_format; }

// Bindings 3-9 of the traced tier's sets.
constexpr uint32_t traced_binding_top = 3;
constexpr uint32_t traced_binding_environment = 4;
// The order given here is the order of the buffers array in prepare_traced_sets, which is written
// to bindings 5 + 0 to 5 + 4. Changing one means changing the other and the shaders.
constexpr uint32_t traced_binding_buffers = 5;  // 5-9: traced scene, positions, indices, attributes, objects
constexpr uint32_t traced_buffer_count = 5;

// All three conditions must hold. The answer is stored as traced_tier and decides the set layout,
// the pool sizes, the occlusion format and which images a slot gets.
bool device_traces_rays(const Device& d) {
    return d.report.tier == Tier::Enhanced && d.report.ray_query && d.buffer_device_address;
}

// Destroys the slot's images; its sets stay.
void slot_release(Ao_Targets& s) {
    // ensure_slot stores the allocator before it allocates the first image, so a slot without one
    // has no images to destroy.
    if (s.allocator)
        for (Gpu_Image* image : {&s.depth, &s.normals, &s.raw, &s.blurred, &s.upsampled, &s.indirect_a, &s.indirect_b,
                                 &s.indirect_c, &s.indirect_d})
            gpu_image_destroy(*s.allocator, *image);
    // The sets were allocated once in ao_create and belong to the pool, so they are carried over
    // the reset. The other fields go back to their defaults, cached handles such as bound_top
    // included, which makes the next preparation write the bindings again.
    const std::array<VkDescriptorSet, 6> sets = s.sets;
    s = Ao_Targets{};
    s.sets = sets;
}

// Bindings 0-2 of the slot's six sets (18 writes): set 0 the prepass, 1 the
// raw and 2 the blurred occlusion, 3-5 indirect light A-C or the raw
// occlusion where they are absent; each with the prepass depth and normals
// behind.
void write_sets(Ao_Pass& p, Ao_Targets& t) {
    // The depth flag selects the layout written beside the view, since the prepass depth is read
    // in a depth layout and the colour images in the shader-read one.
    struct Source {
        const Gpu_Image* image;
        bool depth;
    };
    // The indirect images exist on the traced tier alone. The raw occlusion is made for both
    // tiers, so it can fill their place and leave no binding without a view.
    auto or_raw = [&](const Gpu_Image& image) { return image.view ? &image : &t.raw; };
    const std::array<const Gpu_Image*, 6> first = {&t.depth, &t.raw, &t.blurred, or_raw(t.indirect_a),
                                                   or_raw(t.indirect_b), or_raw(t.indirect_c)};
    // Entry s * 3 + b belongs to binding b of set s: set 4, binding 1 is entry 13. The writes
    // point into infos, so both arrays must live until the update call below.
    std::array<VkDescriptorImageInfo, 18> infos{};
    std::array<VkWriteDescriptorSet, 18> writes{};
    for (uint32_t s = 0; s < 6; ++s) {
        // Set 0 has the depth at binding 0 and the normals at 1; they are repeated at 2 so that
        // the binding is filled. The other sets shift the depth to 1 and the normals to 2, behind
        // the image being filtered.
        const std::array<Source, 3> row = s == 0 ? std::array<Source, 3>{{{&t.depth, true}, {&t.normals, false}, {&t.normals, false}}}
                                                 : std::array<Source, 3>{{{first[s], false}, {&t.depth, true}, {&t.normals, false}}};
        for (uint32_t b = 0; b < 3; ++b) {
            const Source& src = row[b];
            infos[s * 3 + b] = {p.nearest, src.image->view,
                                src.depth ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
                                          : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
            writes[s * 3 + b] = image_write(t.sets[s], b, &infos[s * 3 + b]);
        }
    }
    vk.vkUpdateDescriptorSets(p.device->device, uint32_t(writes.size()), writes.data(), 0, nullptr);
    // Records which raw image the sets were written for; prepare_traced_sets compares it before it
    // relies on them.
    t.sets_raw = t.raw.view;
}

// The context's slot, with images for its render size and this frame's
// resolution mode (made again when the allocator, the size, the mode or
// the tier's indirect light changed). The context's earlier submissions
// are waited for before images it may read are let go.
Vk_Error ensure_slot(Ao_Pass& p, Render_Context& c, const Request_View& request) {
    // Contexts past the last slot share it: with four slots, index 1 uses slot 1 and index 6 uses
    // slot 3.
    p.slot = std::min<uint32_t>(c.index, ao_slot_count - 1);
    Ao_Targets& t = p.slots[p.slot];
    const Helper_Options& options = options_of(c.device);
    // The number of filter passes decides whether the finished occlusion lands in the raw or the
    // blurred image. This is stored before the early return below, because the option can change
    // while the images stay as they are.
    const bool in_raw = ao_blur_result(ao_atrous_passes(options.ao_atrous ? std::optional<std::string_view>(*options.ao_atrous)
                                                                          : std::nullopt)) == Ao_Image::Raw;
    t.result_in_raw = in_raw;
    const uint32_t w = c.render_width, h = c.render_height;
    const bool half = ao_half_resolution(request, {.context_flags = c.flags,
                                                   .output_width = c.output_width,
                                                   .output_height = c.output_height,
                                                   .drawn_width = w,
                                                   .drawn_height = h,
                                                   .moving_half = options.ao_moving_half,
                                                   .output_size = options.ao_output_size});
    // Reuse needs every property that shaped the images to be unchanged. ready is set at the very
    // end of a successful build, so a slot whose last build failed does not pass here and is built
    // again.
    if (t.ready && t.raw.image && t.allocator == c.allocator && t.width == w && t.height == h && t.half == half &&
        t.traced == p.traced_tier)
        return Vk_Error::None;
    // The old images may still be read by a submission in flight; a remade
    // image can come back with the old view's handle, so the sets are
    // written again whatever the new handle is.
    wait_in_flight(c);
    // With these cleared, the handle comparisons in ao_prepare, prepare_traced_sets and
    // bind_indirect cannot match a remade view by accident, and the material sets get written
    // again.
    p.bound = VK_NULL_HANDLE;
    p.bound_indirect = VK_NULL_HANDLE;
    slot_release(t);
    t.allocator = c.allocator;
    Gpu_Allocator& a = *c.allocator;
    // For a 1921 x 1081 render in half mode the working size is 961 x 541, and the smaller
    // indirect images are 481 x 271. In full mode they are 1921 x 1081 and 961 x 541.
    const std::array<uint32_t, 2> work = ao_working_size(w, h, half);
    const std::array<uint32_t, 2> quarter = ao_working_size(work[0], work[1], true);
    const uint32_t colour = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    // The transfer usage is for ao_record, which clears the output image when no chain runs. Raw,
    // blurred and upsampled get it because the output can be one of them.
    const uint32_t cleared = colour | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    const VkFormat occlusion = occlusion_format_of(p);
    // The depth is copied into the main pass's depth (the main pass starts
    // from it).
    Vk_Error e = alloc_image_ms(a, t.depth, w, h, 1, depth_format,
                                VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                                    VK_IMAGE_USAGE_TRANSFER_SRC_BIT,
                                1);
    // From here on an allocation runs only while e is still None, so the first failure is the one
    // reported and the later images are left unmade.
    if (e == Vk_Error::None) e = alloc_image_ms(a, t.normals, w, h, 1, normal_format, colour, 1);
    if (e == Vk_Error::None) e = alloc_image_ms(a, t.raw, work[0], work[1], 1, occlusion, cleared, 1);
    if (e == Vk_Error::None) e = alloc_image_ms(a, t.blurred, work[0], work[1], 1, occlusion, cleared, 1);
    // Needed only when the chain works below the render size. ao_chain_facts reports a reduced
    // chain when the slot is half size and this image has a view.
    if (e == Vk_Error::None && half) e = alloc_image_ms(a, t.upsampled, w, h, 1, occlusion, cleared, 1);
    // The traced tier's indirect light: A at the working size, B and C at
    // half of it, D (the upsampled light) at the render size.
    if (p.traced_tier) {
        if (e == Vk_Error::None) e = alloc_image_ms(a, t.indirect_a, work[0], work[1], 1, traced_format, colour, 1);
        for (Gpu_Image* image : {&t.indirect_b, &t.indirect_c})
            if (e == Vk_Error::None) e = alloc_image_ms(a, *image, quarter[0], quarter[1], 1, traced_format, colour, 1);
        // At full size there is no D, since A already has the render size; ao_prepare_traced binds
        // A to the shading in that case.
        if (e == Vk_Error::None && half) e = alloc_image_ms(a, t.indirect_d, w, h, 1, traced_format, colour, 1);
    }
    // Gives back whatever was allocated before the failure. The reset also leaves ready false, so
    // the next call starts from nothing.
    if (e != Vk_Error::None) {
        slot_release(t);
        return e;
    }
    t.width = w;
    t.height = h;
    t.work_width = work[0];
    t.work_height = work[1];
    t.half = half;
    t.result_in_raw = in_raw;
    t.traced = p.traced_tier;
    write_sets(p, t);
    // Set last, once the images exist and the sets point at them.
    t.ready = true;
    return Vk_Error::None;
}

// Uses the main pass's vertex shader and pipeline layout, so the same material sets and constants
// can be bound here. The main pass starts from a copy of this depth, so a surface must land at the
// same depth in both. Side 1 draws both faces, side 0 drops back faces.
Graphics_Pipeline_Desc prepass_desc(VkPipelineLayout forward_layout, uint32_t side) {
    Graphics_Pipeline_Desc desc;
    desc.vert = "forward.vert";
    desc.frag = "prepass.frag";
    desc.layout = forward_layout;
    desc.colour_formats[0] = normal_format;
    desc.depth_format = depth_format;
    desc.depth_compare = VK_COMPARE_OP_LESS;
    desc.depth_write = true;
    desc.cull_mode = side == 1 ? VK_CULL_MODE_NONE : VK_CULL_MODE_BACK_BIT;
    desc.front_face = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    standard_vertex_layout(desc);
    return desc;
}

// The landscape in the prepass, as the main pass draws it: two-sided, its
// grid made in the vertex shader from the shaped heights. A pipeline that
// cannot be made leaves the landscape out of the prepass (one warning).
void landscape_prepass_record(VkCommandBuffer cb, Ao_Pass& p, Forward_Pass& f, const Request_View& request,
                              Forward_Constants k) {
    if (!landscape_current(f.landscape, request)) return;
    const uint32_t material = request.landscape.material;
    const uint32_t vertices = landscape_vertex_count(request.landscape.resolution);
    // The material indexes material_sets further down, so an index past the end leaves the
    // landscape out, as does a grid without vertices.
    if (vertices == 0 || material >= f.scene.material_sets.size()) return;
    // Made on first use, not in ao_create, so scenes without a landscape do not pay for it. The
    // failed flag keeps later frames from trying again and repeating the warning; it lasts until
    // the pass is reset.
    if (!p.landscape_prepass && !p.landscape_failed) {
        // Takes the two-sided prepass description and swaps the vertex shader. The vertex layout
        // filled in by prepass_desc is emptied, because this draw fetches nothing from vertex
        // buffers.
        Graphics_Pipeline_Desc desc = prepass_desc(f.pipeline_layout, 1);
        desc.vert = "landscape.vert";
        desc.vertex_bindings.clear();
        desc.vertex_attributes.clear();
        if (const Vk_Error e = create_graphics_pipeline(*p.device, desc, p.landscape_prepass); e != Vk_Error::None) {
            log_stream_fmt(log_warn, "ambient occlusion: the landscape's prepass cannot be made ({}); the landscape "
                           "is left out of the occlusion", int(e));
            p.landscape_prepass = VK_NULL_HANDLE;
            p.landscape_failed = true;
        }
    }
    if (!p.landscape_prepass) return;
    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p.landscape_prepass);
    vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, f.pipeline_layout, 0, 1,
                               &f.scene.material_sets[material], 0, nullptr);
    // k is a copy, so the change does not reach the caller's constants.
    k.material_index = float(material);
    vk.vkCmdPushConstants(cb, f.pipeline_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof k,
                          &k);
    vk.vkCmdDraw(cb, vertices, 1, 0, 0);
}

// The presentation floor in the prepass: its two triangles with the ground
// set and this sample's ground constants.
void floor_prepass_record(VkCommandBuffer cb, Ao_Pass& p, const Ao_Floor& floor) {
    // The floor is optional: without a pass, constants, set or layout nothing is drawn, and the
    // rest of the prepass is unaffected.
    if (!floor.pass || !floor.constants || !floor.pass->set || !floor.pass->layout) return;
    // Made once, against the layout of the first floor drawn, and then kept. A later floor must
    // therefore come with a compatible pipeline layout. A failure is remembered the same way as
    // the landscape's.
    if (!p.floor_prepass && !p.floor_failed) {
        Graphics_Pipeline_Desc desc;
        desc.vert = "ground.vert";
        desc.frag = "groundprepass.frag";
        desc.layout = floor.pass->layout;
        desc.colour_formats[0] = normal_format;
        desc.depth_format = depth_format;
        desc.depth_compare = VK_COMPARE_OP_LESS;
        desc.depth_write = true;
        desc.cull_mode = VK_CULL_MODE_NONE;
        if (const Vk_Error e = create_graphics_pipeline(*p.device, desc, p.floor_prepass); e != Vk_Error::None) {
            log_stream_fmt(log_warn, "ambient occlusion: the floor's prepass cannot be made ({}); the floor is left "
                           "out of the prepass", int(e));
            p.floor_prepass = VK_NULL_HANDLE;
            p.floor_failed = true;
        }
    }
    if (!p.floor_prepass) return;
    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p.floor_prepass);
    vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, floor.pass->layout, 0, 1, &floor.pass->set, 0,
                               nullptr);
    vk.vkCmdPushConstants(cb, floor.pass->layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                          sizeof(Ground_Constants), floor.constants);
    vk.vkCmdDraw(cb, 6, 1, 0, 0);
}

// Points binding 9 of every material set at `view`. The sets are shared by
// all command contexts, and callers wait only for the drawing context:
// frames are drawn one at a time, each waiting for all of its submissions
// before its context is given back, so no other context can still have
// work pending that reads them.
void bind_occlusion(Forward_Pass& f, VkImageView view) {
    const std::vector<VkDescriptorSet>& sets = f.scene.material_sets;
    // With no sets there is nothing to point, and sets.front() style access elsewhere is guarded
    // for the same case.
    if (sets.empty()) return;
    // Binding 9 is a sampled image without a sampler, hence the null handle. The one info is
    // shared by the writes for all the sets.
    const VkDescriptorImageInfo info{VK_NULL_HANDLE, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    std::vector<VkWriteDescriptorSet> writes(sets.size());
    for (size_t i = 0; i < sets.size(); ++i) {
        writes[i] = image_write(sets[i], 9, &info, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE);
    }
    vk.vkUpdateDescriptorSets(f.device->device, uint32_t(writes.size()), writes.data(), 0, nullptr);
}

// Points forward binding 25 (the traced indirect light) of every material
// set at `view` when it is not what they hold.
void bind_indirect(Ao_Pass& p, Forward_Pass& f, Render_Context& c, VkImageView view) {
    const std::vector<VkDescriptorSet>& sets = f.scene.material_sets;
    const VkDescriptorSet first = sets.empty() ? VK_NULL_HANDLE : sets.front();
    // The view alone is not enough: a new scene brings new sets that have not been written, which
    // the first handle and the count reveal. A null view changes nothing.
    if (!view || (view == p.bound_indirect && first == p.bound_indirect_first && sets.size() == p.bound_indirect_count))
        return;
    // Vulkan forbids updating an ordinary descriptor set while submitted work may still read it.
    wait_in_flight(c);
    const std::pair<uint32_t, VkImageView> image{25, view};
    write_material_images(f, {&image, 1});
    p.bound_indirect = view;
    p.bound_indirect_first = first;
    p.bound_indirect_count = sets.size();
}

Vk_Error prepare_traced_sets(Ao_Pass& p, Forward_Pass& f, Render_Context& c, const Request_View& request,
                             const Rt_Scene& rt, const Gpu_Buffer& parameters);

}  // namespace

// Any one of a zero radius, zero intensity, zero samples or an empty index list turns occlusion
// off. A NaN radius or intensity does so too, as its comparison is false.
bool ao_active(const Request_View& request) {
    const wire::RenderSettings& s = request.header.settings;
    return ao_world_radius(request) > 0.0f && s.ao_intensity > 0.0f && s.ao_samples != 0 && !request.indices.empty();
}

// The tests run in order of precedence. Bit 0 of the context flags forces full size whatever the
// rest say; then an interacting view, a picture drawn at twice the output, or a small output
// selects half.
bool ao_half_resolution(const Request_View& request, const Ao_Size_Inputs& in) {
    if (in.context_flags & 1u) return false;
    if ((request.header.settings.interaction & 1u) && in.moving_half) return true;
    if (in.output_size &&
        drawn_at_twice_the_output(in.drawn_width, in.drawn_height, in.output_width, in.output_height))
        return true;
    // Measured on the output, not on the drawn size: 512 x 300 is halved, 513 x 300 is not.
    return std::max(in.output_width, in.output_height) <= 512;
}

// Halves are rounded up, so an odd last column or row is still covered: 5 becomes 3. The sum is
// taken in 64 bits so the largest 32-bit size does not wrap to 0, and a half size is at least 1.
std::array<uint32_t, 2> ao_working_size(uint32_t w, uint32_t h, bool half) {
    if (!half) return {w, h};
    return {std::max<uint32_t>(uint32_t((uint64_t(w) + 1) / 2), 1), std::max<uint32_t>(uint32_t((uint64_t(h) + 1) / 2), 1)};
}

Ao_Push ao_push_of(const Request_View& request, std::array<float, 2> jitter, uint32_t w, uint32_t h,
                   uint32_t sample_index) {
    const wire::RenderSettings& s = request.header.settings;
    const wire::CameraRecord& c = request.header.camera;
    Mat4 vp = view_projection_of(request);
    // Adds the jitter times the w row to the x and y rows of a column-major matrix. After the
    // divide by w the shift is the same at every depth: a jitter of 0.001 moves x by 0.001 in
    // normalised device coordinates.
    for (int col = 0; col < 4; ++col) {
        vp.m[col * 4 + 0] += jitter[0] * vp.m[col * 4 + 3];
        vp.m[col * 4 + 1] += jitter[1] * vp.m[col * 4 + 3];
    }
    const Mat4 inverse = matrix_inverse(vp);
    Ao_Push p;
    // A camera matrix that cannot be inverted can give infinities or NaN. The copy is then
    // skipped, and the push keeps the matrix it was constructed with.
    const bool finite = std::all_of(std::begin(inverse.m), std::end(inverse.m), [](float v) { return std::isfinite(v); });
    if (finite) std::copy(std::begin(inverse.m), std::end(inverse.m), p.inverse_view_projection);
    p.eye[0] = c.eye_x;
    p.eye[1] = c.eye_y;
    p.eye[2] = c.eye_z;
    p.size[0] = float(w);
    p.size[1] = float(h);
    p.sample_index = float(sample_index);
    p.radius = ao_world_radius(request);
    // A negative or NaN intensity fails the comparison and becomes 0.
    p.intensity = finite_or_zero(s.ao_intensity > 0.0f ? s.ao_intensity : 0.0f);
    // 0 becomes 1 and 100 becomes 32. Zero can arrive here even though it switches occlusion off,
    // because the chain may still run for the traced key shadow.
    p.samples = float(std::clamp<uint32_t>(s.ao_samples, 1, 32));
    return p;
}

// Overwrites p without releasing what it holds, so p must be empty or already destroyed. The
// device is stored first because ao_destroy needs it to clean up after a failure halfway through.
Vk_Error ao_create(const Device& device, VkPipelineLayout forward_layout, Ao_Pass& p, Gpu_Allocator& allocator) {
    p = Ao_Pass{};
    p.device = &device;
    p.allocator = &allocator;
    // ao_destroy tests each handle, so it can be called at any stage of a partly built pass. It
    // leaves p empty, and the caller gets the original error.
    auto fail = [&](Vk_Error e) {
        ao_destroy(p);
        return e;
    };
    // Failures from direct Vulkan calls come back as No_Feature, apart from a lost device, which
    // vk_check keeps as Device_Lost.
    auto made = [](VkResult r) { return vk_check(r, Vk_Error::No_Feature); };
    for (uint32_t side = 0; side < 2; ++side) {
        const Graphics_Pipeline_Desc desc = prepass_desc(forward_layout, side);
        if (const Vk_Error e = create_graphics_pipeline(device, desc, p.prepass[side]); e != Vk_Error::None)
            return fail(e);
    }
    // The traced tier's sets carry the traced bindings beside the three
    // images every pass reads.
    p.traced_tier = device_traces_rays(device);
    // Three images, the acceleration structure, the environment and five buffers make 10. The
    // array has room for all of them, and the plain tier passes the first three.
    const uint32_t binding_count = p.traced_tier ? 10 : 3;
    VkDescriptorSetLayoutBinding bindings[10]{};
    for (uint32_t i = 0; i < 3; ++i)
        bindings[i] = {i, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    if (p.traced_tier) {
        bindings[traced_binding_top] = {traced_binding_top, VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, 1,
                                        VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
        bindings[traced_binding_environment] = {traced_binding_environment, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                                                1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
        for (uint32_t i = 0; i < traced_buffer_count; ++i)
            bindings[traced_binding_buffers + i] = {traced_binding_buffers + i, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1,
                                                    VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    }
    VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    set_info.bindingCount = binding_count;
    set_info.pBindings = bindings;
    Vk_Error e = made(vk.vkCreateDescriptorSetLayout(device.device, &set_info, nullptr, &p.set_layout));
    if (e != Vk_Error::None) return fail(e);
    // One layout with a single set and a full Ao_Push serves the fullscreen pipelines made below,
    // so any of the slot's sets can be bound with any of them.
    const VkPushConstantRange range{VK_SHADER_STAGE_FRAGMENT_BIT, 0, uint32_t(sizeof(Ao_Push))};
    VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layout_info.setLayoutCount = 1;
    layout_info.pSetLayouts = &p.set_layout;
    layout_info.pushConstantRangeCount = 1;
    layout_info.pPushConstantRanges = &range;
    if ((e = made(vk.vkCreatePipelineLayout(device.device, &layout_info, nullptr, &p.layout))) != Vk_Error::None)
        return fail(e);
    if ((e = create_sampler(device, {}, p.nearest)) != Vk_Error::None) return fail(e);
    // The counts must cover the layout above: the traced tier's fourth image sampler is the
    // environment.
    std::vector<VkDescriptorPoolSize> per_set{{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 3}};
    if (p.traced_tier) {
        per_set[0].descriptorCount = 4;
        per_set.push_back({VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR, 1});
        per_set.push_back({VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, traced_buffer_count});
    }
    // Six sets for each of the four slots.
    const uint32_t set_count = uint32_t(ao_slot_count * p.slots[0].sets.size());
    if ((e = create_descriptor_pool(device, per_set, set_count, false, p.pool)) != Vk_Error::None) return fail(e);
    // 4 x 6 = 24 sets are allocated up front. They stay valid while images come and go, and are
    // freed together with the pool in ao_destroy.
    for (Ao_Targets& slot : p.slots)
        for (VkDescriptorSet& set : slot.sets) {
            VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
            alloc.descriptorPool = p.pool;
            alloc.descriptorSetCount = 1;
            alloc.pSetLayouts = &p.set_layout;
            if ((e = made(vk.vkAllocateDescriptorSets(device.device, &alloc, &set))) != Vk_Error::None) return fail(e);
        }
    const VkFormat occlusion = occlusion_format_of(p);
    // The estimate, the blur and the upsample differ in their fragment shader alone. They write
    // the occlusion image, so they take its format. Failing to make one of them fails the whole
    // pass, unlike the traced programs below.
    for (auto [frag, out] : {std::pair{"ao.frag", &p.estimate}, std::pair{"aobilat.frag", &p.blur},
                             std::pair{"ssao_upsample.frag", &p.upsample}}) {
        Graphics_Pipeline_Desc desc;
        desc.vert = "fullscreen.vert";
        desc.frag = frag;
        desc.layout = p.layout;
        desc.colour_formats[0] = occlusion;
        if ((e = create_graphics_pipeline(device, desc, *out)) != Vk_Error::None) return fail(e);
    }
    if (p.traced_tier) {
        // A traced program that cannot be made leaves the traced pass out
        // (the raster forms draw); the estimate and blurs stay.
        struct Traced_Program {
            const char* frag;
            // Specialisation constant handed to rtao.frag; gibilat.frag does not receive it.
            uint32_t variant;
            // Whether the program writes a second colour image beside its first.
            bool second;
            VkColorComponentFlags mask;
            VkPipeline* out;
        };
        // Variant 1 runs over an existing screen-space estimate. Masking its writes to green and
        // blue leaves the occlusion already in red untouched.
        const VkColorComponentFlags gb = VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT;
        const Traced_Program programs[] = {
            {"rtao.frag", 0, false, 0xF, &p.traced[0]},
            {"rtao.frag", 1, false, gb, &p.traced[1]},
            {"rtao.frag", 2, true, 0xF, &p.traced[2]},
            {"gibilat.frag", 0, false, 0xF, &p.indirect_blur},
        };
        for (const Traced_Program& t : programs) {
            Graphics_Pipeline_Desc desc;
            desc.vert = "fullscreen.vert";
            desc.frag = t.frag;
            desc.layout = p.layout;
            desc.colour_formats[0] = traced_format;
            if (t.second) desc.colour_formats[1] = traced_format;
            desc.colour_mask = t.mask;
            if (std::string_view(t.frag) == "rtao.frag") desc.specialisation = {t.variant};
            // A failure here does not stop creation. prepare_traced_sets refuses to trace without
            // traced[0], traced[1] or the indirect blur, while a missing traced[2] costs the
            // indirect light alone.
            if (create_graphics_pipeline(device, desc, *t.out) != Vk_Error::None) {
                log_stream_fmt(log_warn, "ambient occlusion: {} cannot be made; the traced pass is left out",
                               t.frag);
                *t.out = VK_NULL_HANDLE;
            }
        }
    }
    return Vk_Error::None;
}

// Does not wait for the GPU before destroying pipelines and layouts, so submitted work that uses
// them must have finished.
void ao_destroy(Ao_Pass& p) {
    // ao_create stores the device before it makes anything, so without one there is nothing to
    // destroy. The reset still matters: it clears the failed flag, and the next ao_prepare may try
    // again.
    if (!p.device) {
        p = Ao_Pass{};
        return;
    }
    // Slots free their images through their own allocator pointer, so that allocator must still
    // exist at this point.
    for (Ao_Targets& slot : p.slots) slot_release(slot);
    const VkDevice d = p.device->device;
    for (VkPipeline pipeline : {p.prepass[0], p.prepass[1], p.landscape_prepass, p.floor_prepass, p.estimate, p.blur,
                                p.traced[0], p.traced[1], p.traced[2], p.indirect_blur, p.upsample})
        if (pipeline) vk.vkDestroyPipeline(d, pipeline, nullptr);
    // Destroying the pool frees the slots' descriptor sets with it.
    if (p.pool) vk.vkDestroyDescriptorPool(d, p.pool, nullptr);
    if (p.nearest) vk.vkDestroySampler(d, p.nearest, nullptr);
    if (p.layout) vk.vkDestroyPipelineLayout(d, p.layout, nullptr);
    if (p.set_layout) vk.vkDestroyDescriptorSetLayout(d, p.set_layout, nullptr);
    p = Ao_Pass{};
}

// Returns None in every case: a failure turns the effect off and the frame goes on. Must run
// before ao_prepare_traced and ao_record, which use the slot and the flags it sets.
Vk_Error ao_prepare(Ao_Pass& p, Forward_Pass& f, Render_Context& c, const Request_View& request,
                    bool prepass_wanted) {
    // prepassed means the slot is ready and ao_record has a prepass to draw; valid means the
    // shading reads occlusion from it as well. Both are cleared first, so nothing from the last
    // frame carries over.
    p.valid = false;
    p.prepassed = false;
    p.slot = std::min<uint32_t>(c.index, ao_slot_count - 1);
    const bool resident = scene_resident(f, request.header.scene_id) && !request.indices.empty();
    // The data views go without occlusion, except the one that shows it.
    const uint32_t mode = effective_display_mode(request, options_of(c.device));
    const bool occlusion = ao_active(request) && resident &&
                           (mode == uint32_t(wire::Display_Mode::Occlusion) || !display_mode_is_data(mode));
    // Another user of the depth can ask for the prepass on its own. The slot is then prepared
    // while the material sets keep the white image.
    bool on = occlusion || (prepass_wanted && resident);
    // The pass is made when first needed. After a failure the flag stops later frames from trying
    // again; it is set after the reset, which would otherwise clear it.
    if (on && !p.device && !p.failed) {
        if (const Vk_Error e = ao_create(*c.device, f.pipeline_layout, p, *c.allocator); e != Vk_Error::None) {
            log_stream_fmt(log_warn, "ambient occlusion: its passes cannot be made ({}); frames go without it", int(e));
            p = Ao_Pass{};
            p.failed = true;
        }
    }
    on = on && p.device;
    // Failing to make the images costs this frame its occlusion but does not set failed, so the
    // next frame tries again.
    if (on && ensure_slot(p, c, request) != Vk_Error::None) on = false;
    // Binding 9 needs a valid image even without occlusion. White reads as 1, which leaves the
    // light undimmed, so the shading has the same binding either way.
    const VkImageView want = on && occlusion ? ao_output(p.slots[p.slot]).view : f.defaults.data_white.view;
    const std::vector<VkDescriptorSet>& sets = f.scene.material_sets;
    const VkDescriptorSet first = sets.empty() ? VK_NULL_HANDLE : sets.front();
    // Rewriting the sets means waiting for the context's work, so it happens when the image or the
    // scene's sets have changed. The first handle and the count stand in for comparing the full
    // list.
    if (want && (want != p.bound || first != p.bound_first || sets.size() != p.bound_count)) {
        wait_in_flight(c);
        bind_occlusion(f, want);
        p.bound = want;
        p.bound_first = first;
        p.bound_count = sets.size();
    }
    p.valid = on && occlusion;
    p.prepassed = on;
    return Vk_Error::None;
}

// Supplies the shared layout and a whole Ao_Push to the general fullscreen recorder, so the
// pipeline must have been made with p.layout.
void ao_fullscreen_pass(VkCommandBuffer cb, const Ao_Pass& p, Gpu_Image& target, VkPipeline pipeline,
                        VkDescriptorSet set, const Ao_Push& push, Gpu_Image* second, bool keep) {
    record_fullscreen_pass(cb, p.layout, pipeline, set, &push, sizeof push, target, second, keep);
}

// Reduces the pass's state, the request and the options to plain values, so that ao_route can
// choose the steps without touching Vulkan objects. It reads the flags set by the two prepare
// calls and must come after them.
Ao_Chain_Facts ao_chain_facts(const Ao_Pass& p, const Request_View& request, const Helper_Options& options,
                              const Traced_Key_Effects& traced) {
    const wire::RenderSettings& s = request.header.settings;
    const Ao_Targets& t = ao_targets(p);
    Ao_Chain_Facts f;
    f.raw_image = t.raw.image != VK_NULL_HANDLE;
    f.prepass_valid = p.prepassed;
    f.occlusion_active = p.valid;
    f.radius = ao_world_radius(request);
    f.intensity = finite_or_zero(s.ao_intensity > 0.0f ? s.ao_intensity : 0.0f);
    f.traced_ready = p.traced_ready;
    // The wanted traced effects are dropped for defaults when the bindings are not ready, so the
    // route is not asked for rays it cannot trace.
    f.traced = p.traced_ready ? traced : Traced_Key_Effects{};
    f.ao_traced = options.ao_traced;
    f.raster_effects = s.raster_effects;
    f.traced_gi = p.traced_gi;
    f.has_indirect_a = t.indirect_a.view != VK_NULL_HANDLE;
    f.reduced = t.half && t.upsampled.view != VK_NULL_HANDLE;
    f.atrous_passes = ao_atrous_passes(options.ao_atrous ? std::optional<std::string_view>(*options.ao_atrous)
                                                         : std::nullopt);
    return f;
}

Ao_Push ao_chain_push(const Request_View& request, const Ao_Route& route, const Ao_Key_Inputs& key, uint32_t w,
                      uint32_t h, uint32_t sample_index) {
    Ao_Push push = ao_push_of(request, {0.0f, 0.0f}, w, h, sample_index);
    // A bit is set for what is not traced: 1 for occlusion, 2 for the key shadow, 4 for specular
    // occlusion. With the key shadow alone traced the mask is 1 + 0 + 4 = 5; with all three traced
    // it is 0.
    push.traced_mask = (route.traced_occlusion ? 0.0f : 1.0f) + (key.traced.key_shadow ? 0.0f : 2.0f) +
                       (key.traced.specular_occlusion ? 0.0f : 4.0f);
    for (int i = 0; i < 3; ++i) push.key_direction[i] = finite_or_zero(key.direction[size_t(i)]);
    // The key light's traced shadow reaches past the whole scene. The
    // shadow's rays need a reach whenever it is traced, also over the
    // screen-space estimate (a reach of 0 would leave the key unshadowed).
    const float extent = finite_or_zero(key.scene_extent > 0.0f ? key.scene_extent : 0.0f);
    // A scene extent of 10 gives a reach of 80. The product is checked again because a large
    // finite extent can overflow to infinity when multiplied by 8.
    push.traced_reach = route.traced_pass && key.traced.key_shadow ? finite_or_zero(8.0f * extent) : 0.0f;
    return push;
}

// Call after ao_prepare, whose slot and prepassed flag it builds on. The binding below runs
// whether or not the tracing sets could be prepared, so a light image from an earlier frame does
// not stay bound.
Vk_Error ao_prepare_traced(Ao_Pass& p, Forward_Pass& f, Render_Context& c, const Request_View& request,
                           const Rt_Scene& rt, const Gpu_Buffer& parameters) {
    const Vk_Error e = prepare_traced_sets(p, f, c, request, rt, parameters);
    // The shading adds the traced indirect light only while it is made: at
    // the render size, upsampled in a half-size slot.
    if (p.device && p.traced_tier) {
        const Ao_Targets& t = ao_targets(p);
        const VkImageView light = t.half ? t.indirect_d.view : t.indirect_a.view;
        // Black adds no light, so it stands in when nothing is traced, when indirect light is off,
        // or when the light image is missing.
        bind_indirect(p, f, c, p.traced_ready && p.traced_gi && light ? light : f.defaults.opaque_black.view);
    }
    return e;
}

namespace {

// A missing piece leads to an early return with None and traced_ready still false; the frame then
// goes on without rays. The flag turns true at the very end, after the bindings are in place.
Vk_Error prepare_traced_sets(Ao_Pass& p, Forward_Pass& f, Render_Context& c, const Request_View& request,
                             const Rt_Scene& rt, const Gpu_Buffer& parameters) {
    p.traced_ready = false;
    p.traced_gi = false;
    if (!p.device || !p.traced_tier || (!p.prepassed && !scene_resident(f, request.header.scene_id))) return Vk_Error::None;
    const VkAccelerationStructureKHR top = accel_top_level(rt);
    // traced[2] is left out on purpose: it is needed for indirect light alone, and
    // traced_gi_enabled is told separately whether it exists.
    const bool programs = p.traced[0] && p.traced[1] && p.indirect_blur;
    if (!top || !programs) return Vk_Error::None;
    const Environment& env = f.ibl.environment;
    // May be true while a later check still returns early, so readers must test traced_ready with
    // it, as ao_prepare_traced does.
    p.traced_gi = traced_gi_enabled(request, options_of(c.device), p.traced[2] != VK_NULL_HANDLE, true, env.valid);
    // The traced key shadow can run without occlusion: the prepass and the
    // targets are then made for it, and the shading reads the blurred image.
    const bool key_possible = (request.header.settings.raster_effects & 2u) == 0 &&
                              scene_resident(f, request.header.scene_id) && !request.indices.empty();
    // Bit 1 of raster_effects clear, a resident scene and a non-empty index list make the key
    // shadow possible. A prepass that ao_prepare left out is then prepared here.
    if (!p.prepassed && key_possible) {
        if (ensure_slot(p, c, request) != Vk_Error::None) return Vk_Error::None;
        // Makes ao_record draw the prepass although valid stays false, meaning no occlusion was
        // asked for.
        p.prepassed = true;
    }
    Ao_Targets& t = p.slots[p.slot];
    if (!p.prepassed || !t.raw.image) return Vk_Error::None;
    if (t.sets_raw != t.raw.view) {
        wait_in_flight(c);
        write_sets(p, t);
    }
    // When occlusion is off, ao_prepare has just bound the white image. The traced shadow travels
    // in the occlusion image's green channel, so the shading must read the chain's output instead.
    const VkImageView output = ao_output(t).view;
    if (p.bound != output) {
        wait_in_flight(c);
        bind_occlusion(f, output);
        const std::vector<VkDescriptorSet>& sets = f.scene.material_sets;
        p.bound = output;
        p.bound_first = sets.empty() ? VK_NULL_HANDLE : sets.front();
        p.bound_count = sets.size();
    }

    const Forward_Scene& scene = f.scene;
    // Position in this array plus 5 is the binding number: the parameters go to 5 and the objects
    // to 9.
    const Gpu_Buffer* buffers[traced_buffer_count] = {&parameters, &scene.position_buffer, &scene.index_buffer,
                                                      &scene.attribute_buffer, &scene.object_buffer};
    // Stops before anything is written if a buffer has not been made, since a descriptor needs a
    // real buffer.
    for (const Gpu_Buffer* b : buffers)
        if (!b->buffer) return Vk_Error::None;
    // A handle can come back with the same value after its object is released and another is made.
    // Comparing the release count as well as the handles catches that.
    const uint64_t release = gpu_release_count();
    // Without a valid environment the default cube fills the binding, so the set stays complete.
    const VkImageView environment = env.valid && env.irradiance_cube.view ? env.irradiance_cube.view
                                                                         : f.defaults.environment_cube.view;
    const VkSampler environment_sampler = p.nearest;
    if (!environment) return Vk_Error::None;
    // Acceleration structures are written through an extension struct per set, which in turn
    // points at top. The fixed arrays keep those addresses valid until the update call.
    if (top != t.bound_top || release != t.bound_top_release) {
        wait_in_flight(c);
        std::array<VkWriteDescriptorSetAccelerationStructureKHR, 6> structures{};
        std::array<VkWriteDescriptorSet, 6> writes{};
        for (size_t i = 0; i < t.sets.size(); ++i) {
            structures[i] = VkWriteDescriptorSetAccelerationStructureKHR{
                VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET_ACCELERATION_STRUCTURE_KHR};
            structures[i].accelerationStructureCount = 1;
            structures[i].pAccelerationStructures = &top;
            writes[i] = acceleration_write(t.sets[i], traced_binding_top, &structures[i]);
        }
        vk.vkUpdateDescriptorSets(p.device->device, uint32_t(writes.size()), writes.data(), 0, nullptr);
        t.bound_top = top;
        t.bound_top_release = release;
    }
    // Three handles are compared directly. A change of just the position, attribute or object
    // buffer would be noticed through the release count.
    if (environment != t.bound_environment || parameters.buffer != t.bound_traced_scene ||
        scene.index_buffer.buffer != t.bound_indices || release != t.bound_release) {
        wait_in_flight(c);
        const VkDescriptorImageInfo image{environment_sampler, environment, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        std::array<VkDescriptorBufferInfo, traced_buffer_count> infos{};
        for (uint32_t b = 0; b < traced_buffer_count; ++b) infos[b] = {buffers[b]->buffer, 0, buffers[b]->size};
        // Six sets with one image and five buffers each give 36 writes. The list may move as it
        // grows, but the infos it points to are in a fixed array.
        std::vector<VkWriteDescriptorSet> writes;
        for (VkDescriptorSet set : t.sets) {
            writes.push_back(image_write(set, traced_binding_environment, &image));
            for (uint32_t b = 0; b < traced_buffer_count; ++b)
                writes.push_back(buffer_write(set, traced_binding_buffers + b, &infos[b]));
        }
        vk.vkUpdateDescriptorSets(p.device->device, uint32_t(writes.size()), writes.data(), 0, nullptr);
        t.bound_environment = environment;
        t.bound_traced_scene = parameters.buffer;
        t.bound_indices = scene.index_buffer.buffer;
        t.bound_release = release;
    }
    p.traced_ready = true;
    return Vk_Error::None;
}

}  // namespace

// Records the prepass at the render size, then the steps chosen by ao_route at the working size.
// It makes no images and writes no sets of its own, so both prepare calls must have run for this
// frame.
void ao_record(VkCommandBuffer cb, Ao_Pass& p, Forward_Pass& f, Render_Context& c, const Request_View& request,
               std::array<float, 2> jitter, uint32_t sample_index, const Ao_Floor& floor, const Ao_Key_Inputs& key) {
    if (!p.prepassed) return;
    // Encloses the prepass and the chain. Both exits below must close it.
    const int32_t chain = timing_open(cb, c, ao_region_chain);
    const Forward_Scene& s = f.scene;
    Ao_Targets& t = p.slots[p.slot];
    const uint32_t w = t.width, h = t.height;
    image_transition(cb, t.depth, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                     VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
                     VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT);
    image_transition(cb, t.normals, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                     VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
    const VkRenderingAttachmentInfo colour =
        colour_attachment(t.normals.view, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE);
    const VkRenderingAttachmentInfo depth = depth_attachment(t.depth.view, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                                                             VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE);
    begin_rendering(cb, w, h, {&colour, 1}, &depth);
    set_main_viewport(cb, w, h);
    Forward_Constants k = forward_constants_for(request, options_of(c.device), jitter);
    const VkBuffer vertex_buffers[2] = {s.position_buffer.buffer, s.attribute_buffer.buffer};
    const VkDeviceSize offsets[2] = {0, 0};
    vk.vkCmdBindVertexBuffers(cb, 0, 2, vertex_buffers, offsets);
    // A thumbnail's occlusion is estimated on its coarse stream: blurred
    // over pixels, it needs no finer surface than that.
    const Coarse_Stream* coarse = coarse_stream_of(f.scene);
    // The coarse stream is another index list over the same vertex buffers, so those stay bound.
    vk.vkCmdBindIndexBuffer(cb, coarse ? coarse->index_buffer.buffer : s.index_buffer.buffer, 0,
                            VK_INDEX_TYPE_UINT32);
    // The first callback below sets batch_pipeline and by_pieces for a batch, and the other two
    // read them. bound is the pipeline last bound, used to tell whether a batch can join the run
    // before it.
    VkPipeline bound = VK_NULL_HANDLE, batch_pipeline = VK_NULL_HANDLE;
    bool by_pieces = false;
    // Shaded, blended surfaces let the light through: they occlude nothing.
    // The other display modes draw them as solid as the rest, and the
    // occlusion view shows their own.
    const bool shaded =
        effective_display_mode(request, options_of(c.device)) == uint32_t(wire::Display_Mode::Shaded);
    draw_batch_runs(
        cb, s.batches, coarse,
        [&](const Draw_Batch& b, size_t bi) {
            // An empty step leaves the batch undrawn. The range check protects the material_sets
            // lookup in the next callback.
            if ((shaded && b.blended) || b.material >= s.material_sets.size()) return Batch_Step{};
            // A print cut opens the model: its inside shows, as in the main pass.
            const bool two = b.two_sided || b.culled_double_sided || request.header.settings.print_cut > 0.0f;
            batch_pipeline = p.prepass[two ? 1 : 0];
            // Drawing by pieces applies to the full index list alone, so a coarse stream rules it
            // out. The size check comes before the lookup, as the list may be shorter than the
            // batches.
            by_pieces = !coarse && (f.piece_cull.gpu_selected[0] != 0 ||
                                    (s.camera_pieces.valid && bi < s.camera_pieces.uses_list.size() &&
                                     s.camera_pieces.uses_list[bi]));
            // Batches merge when the pipeline is unchanged; one drawn by pieces issues its own
            // draws and cannot join.
            return Batch_Step{.drawn = true, .state = b.material, .joins = batch_pipeline == bound && !by_pieces};
        },
        [&](const Draw_Batch& b, size_t) {
            bind_material(cb, f.pipeline_layout, batch_pipeline, bound, s.material_sets[b.material], k, b.material);
        },
        // The camera's pieces, as the main pass draws them.
        [&](const Draw_Batch&, size_t bi) { return by_pieces && pieces_draw_batch(cb, f, &s.camera_pieces, 0, bi); });
    // Puts the full index list back for later indexed draws in this command buffer. The landscape
    // and the floor below draw without indices.
    if (coarse) vk.vkCmdBindIndexBuffer(cb, s.index_buffer.buffer, 0, VK_INDEX_TYPE_UINT32);
    landscape_prepass_record(cb, p, f, request, k);
    floor_prepass_record(cb, p, floor);
    vk.vkCmdEndRendering(cb);
    // The statistics count the prepass's draws, not the occlusion's.
    pipeline_stats_prepass_end(cb, c);
    // The layout must be the one write_sets put beside the depth view, or the passes would read
    // the image in the wrong layout.
    image_transition(cb, t.depth, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL,
                     VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    // Used after each write: it makes the next fragment shader wait for the colour output and
    // moves the image to the layout the sets name.
    auto readable = [&](Gpu_Image& image) {
        image_transition(cb, image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                         VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    };
    readable(t.normals);
    const Ao_Chain_Facts facts = ao_chain_facts(p, request, options_of(c.device), key.traced);
    const Ao_Route route = ao_route(facts);
    if (!route.runs) {
        // The shading may already read the occlusion output (the traced
        // key shadow was possible this frame): it reads no occlusion then.
        Gpu_Image& output = ao_output(t);
        if (output.view && p.bound == output.view && !p.valid) {
            image_transition(cb, output, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_CLEAR_BIT,
                             VK_ACCESS_2_TRANSFER_WRITE_BIT);
            // In this image red is the occlusion and green the key light's visibility, so 1 in
            // every channel means nothing is darkened.
            const VkClearColorValue white{{1.0f, 1.0f, 1.0f, 1.0f}};
            const VkImageSubresourceRange all{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            vk.vkCmdClearColorImage(cb, output.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &white, 1, &all);
            readable(output);
        }
        timing_close(cb, c, chain);
        return;
    }

    // The forward vertex shader draws with the plain view-projection (the
    // sample's shift is in the camera): so does the estimate.
    Ao_Push push = ao_chain_push(request, route, key, t.work_width, t.work_height, sample_index);
    // Offset 80 carries the size of the picture a pass reads: the
    // occlusion's working size, or the indirect light's half of it.
    const std::array<uint32_t, 2> indirect = ao_working_size(t.work_width, t.work_height, true);
    // None gives null, which the loop tells apart from a step that names a second image. For the
    // others the address is returned whether or not the slot made the image, so the route must
    // name images that exist.
    auto image_of = [&](Ao_Image image) -> Gpu_Image* {
        switch (image) {
        case Ao_Image::Raw: return &t.raw;
        case Ao_Image::Blurred: return &t.blurred;
        case Ao_Image::Indirect_A: return &t.indirect_a;
        case Ao_Image::Indirect_B: return &t.indirect_b;
        case Ao_Image::Indirect_C: return &t.indirect_c;
        case Ao_Image::Indirect_D: return &t.indirect_d;
        case Ao_Image::Upsampled: return &t.upsampled;
        case Ao_Image::None: return nullptr;
        }
        return nullptr;
    };
    // The result is null for a traced program that could not be made, and the loop then skips its
    // step.
    auto pipeline_of = [&](Ao_Program program) {
        switch (program) {
        case Ao_Program::Estimate: return p.estimate;
        case Ao_Program::Traced: return p.traced[0];
        case Ao_Program::Traced_Combining: return p.traced[1];
        case Ao_Program::Traced_Indirect: return p.traced[2];
        case Ao_Program::Blur: return p.blur;
        case Ao_Program::Indirect_Blur: return p.indirect_blur;
        case Ao_Program::Upsample: return p.upsample;
        }
        return VkPipeline(VK_NULL_HANDLE);
    };
    // Region 0 means no timing, and -1 means none is open.
    uint32_t open_region = 0;
    int32_t region = -1;
    for (const Ao_Step& step : route.steps) {
        Gpu_Image* target = image_of(step.target);
        Gpu_Image* second = image_of(step.second);
        const VkPipeline pipeline = pipeline_of(step.program);
        if (!target || !pipeline || (step.second != Ao_Image::None && !second)) continue;
        // Neighbouring steps of the same region share one timing. Regions 7, 7, 0, 7 open one,
        // keep it, close it, then open a second.
        if (step.region != open_region) {
            if (region >= 0) timing_close(cb, c, region);
            region = step.region ? timing_open(cb, c, step.region) : -1;
            open_region = step.region;
        }
        // With a working size of 960 x 540 the indirect steps get 480 x 270.
        const bool small = step.size == Ao_Size::Indirect;
        push.size[0] = float(small ? indirect[0] : t.work_width);
        push.size[1] = float(small ? indirect[1] : t.work_height);
        // Replaces the values ao_chain_push filled in. The push is reused from step to step, so
        // whatever differs between steps must be set on each turn.
        push.radius = step.radius;
        push.intensity = step.intensity;
        // step.set selects the images the shader reads. Making the target readable straight
        // afterwards lets a later step, or the main pass, sample it.
        ao_fullscreen_pass(cb, p, *target, pipeline, t.sets[step.set], push, second, step.keep);
        readable(*target);
        if (second) readable(*second);
    }
    // The last region is still open when the steps run out; it closes before the chain that
    // encloses it.
    if (region >= 0) timing_close(cb, c, region);
    timing_close(cb, c, chain);
}

}  // namespace tarnwick::render
