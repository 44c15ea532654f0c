#include "passes/ao/ao.h"

#include <algorithm>
#include <cmath>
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
#include "passes/bloom/post_pass.h"
#include "passes/forward/forward_setup.h"
#include "passes/forward/scene_upload.h"
#include "passes/ground/ground_pass.h"
#include "passes/landscape/landscape.h"
#include "passes/tonemap.h"

namespace tarnwick::render {

namespace {

constexpr VkFormat normal_format = VK_FORMAT_R16G16B16A16_SFLOAT;
constexpr VkFormat depth_format = VK_FORMAT_D32_SFLOAT;
constexpr VkFormat occlusion_format = VK_FORMAT_R16_SFLOAT;

constexpr uint32_t region_ao_chain = 76;
constexpr uint32_t region_ao_estimate = 78;
constexpr uint32_t region_ao_denoise = 80;

float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

void free_targets(Ao_Pass& p) {
    if (!p.allocator) return;
    for (Gpu_Image* image : {&p.depth, &p.normals, &p.raw, &p.blurred}) gpu_image_destroy(*p.allocator, *image);
    p.width = p.height = 0;
    p.valid = false;
}

void write_sets(Ao_Pass& p) {
    struct Source {
        const Gpu_Image* image;
        bool depth;
    };
    const std::array<std::array<Source, 3>, 3> table = {{
        {{{&p.depth, true}, {&p.normals, false}, {&p.normals, false}}},
        {{{&p.raw, false}, {&p.depth, true}, {&p.normals, false}}},
        {{{&p.blurred, false}, {&p.depth, true}, {&p.normals, false}}},
    }};
    std::array<VkDescriptorImageInfo, 9> infos{};
    std::array<VkWriteDescriptorSet, 9> writes{};
    for (uint32_t s = 0; s < 3; ++s)
        for (uint32_t b = 0; b < 3; ++b) {
            const Source& src = table[s][b];
            infos[s * 3 + b] = {p.nearest, src.image->view,
                                src.depth ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
                                          : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
            VkWriteDescriptorSet& w = writes[s * 3 + b];
            w = VkWriteDescriptorSet{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
            w.dstSet = p.sets[s];
            w.dstBinding = b;
            w.descriptorCount = 1;
            w.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
            w.pImageInfo = &infos[s * 3 + b];
        }
    vk.vkUpdateDescriptorSets(p.device->device, uint32_t(writes.size()), writes.data(), 0, nullptr);
}

Vk_Error ensure_targets(Ao_Pass& p, uint32_t w, uint32_t h) {
    if (p.depth.image && p.width == w && p.height == h) return Vk_Error::None;
    free_targets(p);
    Gpu_Allocator& a = *p.allocator;
    const uint32_t colour = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    Vk_Error e = alloc_image_ms(a, p.depth, w, h, 1, depth_format,
                                VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, 1);
    if (e == Vk_Error::None) e = alloc_image_ms(a, p.normals, w, h, 1, normal_format, colour, 1);
    if (e == Vk_Error::None)
        e = alloc_image_ms(a, p.raw, w, h, 1, occlusion_format, colour | VK_IMAGE_USAGE_TRANSFER_DST_BIT, 1);
    if (e == Vk_Error::None)
        e = alloc_image_ms(a, p.blurred, w, h, 1, occlusion_format, colour | VK_IMAGE_USAGE_TRANSFER_DST_BIT, 1);
    if (e != Vk_Error::None) {
        free_targets(p);
        return e;
    }
    p.width = w;
    p.height = h;
    write_sets(p);
    return Vk_Error::None;
}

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
    if (!landscape_current(f, request)) return;
    const uint32_t material = request.landscape.material;
    const uint32_t vertices = landscape_vertex_count(request.landscape.resolution);
    if (vertices == 0 || material >= f.scene.material_sets.size()) return;
    if (!p.landscape_prepass && !p.landscape_failed) {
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
    k.material_index = float(material);
    vk.vkCmdPushConstants(cb, f.pipeline_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof k,
                          &k);
    vk.vkCmdDraw(cb, vertices, 1, 0, 0);
}

// The presentation floor in the prepass: its two triangles with the ground
// set and this sample's ground constants.
void floor_prepass_record(VkCommandBuffer cb, Ao_Pass& p, const Ao_Floor& floor) {
    if (!floor.pass || !floor.constants || !floor.pass->set || !floor.pass->layout) return;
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

// Points binding 9 of every material set at `view`.
void bind_occlusion(Forward_Pass& f, VkImageView view) {
    const std::vector<VkDescriptorSet>& sets = f.scene.material_sets;
    if (sets.empty()) return;
    const VkDescriptorImageInfo info{VK_NULL_HANDLE, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    std::vector<VkWriteDescriptorSet> writes(sets.size());
    for (size_t i = 0; i < sets.size(); ++i) {
        writes[i] = VkWriteDescriptorSet{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        writes[i].dstSet = sets[i];
        writes[i].dstBinding = 9;
        writes[i].descriptorCount = 1;
        writes[i].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
        writes[i].pImageInfo = &info;
    }
    vk.vkUpdateDescriptorSets(f.device->device, uint32_t(writes.size()), writes.data(), 0, nullptr);
}

}  // namespace

float camera_half_height_at_target(const wire::CameraRecord& c) {
    if (c.projection == 1) return finite_or_zero(std::max(c.view_half_height, 0.0f));
    const float dx = c.target_x - c.eye_x, dy = c.target_y - c.eye_y, dz = c.target_z - c.eye_z;
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float half_fov = c.fov_y_radians * 0.5f;
    if (!(distance > 0.0f) || !(half_fov > 0.0f && half_fov < std::numbers::pi_v<float> / 2)) return 0.0f;
    return finite_or_zero(distance * std::tan(half_fov));
}

float ao_world_radius(const Request_View& request) {
    const float r = request.header.settings.ao_radius;
    return finite_or_zero(camera_half_height_at_target(request.header.camera) * (r > 0.0f ? r : 0.0f));
}

bool ao_active(const Request_View& request) {
    const wire::RenderSettings& s = request.header.settings;
    return ao_world_radius(request) > 0.0f && s.ao_intensity > 0.0f && s.ao_samples != 0 && !request.indices.empty();
}

Ao_Push ao_push_of(const Request_View& request, std::array<float, 2> jitter, uint32_t w, uint32_t h,
                   uint32_t sample_index) {
    const wire::RenderSettings& s = request.header.settings;
    const wire::CameraRecord& c = request.header.camera;
    Mat4 vp = view_projection_of(request);
    for (int col = 0; col < 4; ++col) {
        vp.m[col * 4 + 0] += jitter[0] * vp.m[col * 4 + 3];
        vp.m[col * 4 + 1] += jitter[1] * vp.m[col * 4 + 3];
    }
    const Mat4 inverse = matrix_inverse(vp);
    Ao_Push p;
    const bool finite = std::all_of(std::begin(inverse.m), std::end(inverse.m), [](float v) { return std::isfinite(v); });
    if (finite) std::copy(std::begin(inverse.m), std::end(inverse.m), p.inverse_view_projection);
    p.eye[0] = c.eye_x;
    p.eye[1] = c.eye_y;
    p.eye[2] = c.eye_z;
    p.size[0] = float(w);
    p.size[1] = float(h);
    p.sample_index = float(sample_index);
    p.radius = ao_world_radius(request);
    p.intensity = finite_or_zero(s.ao_intensity > 0.0f ? s.ao_intensity : 0.0f);
    p.samples = float(std::clamp<uint32_t>(s.ao_samples, 1, 32));
    return p;
}

Vk_Error ao_create(const Device& device, VkPipelineLayout forward_layout, Ao_Pass& p, Gpu_Allocator& allocator) {
    p = Ao_Pass{};
    p.device = &device;
    p.allocator = &allocator;
    auto fail = [&](Vk_Error e) {
        ao_destroy(p);
        return e;
    };
    auto made = [](VkResult r) { return vk_check(r, Vk_Error::No_Feature); };
    for (uint32_t side = 0; side < 2; ++side) {
        const Graphics_Pipeline_Desc desc = prepass_desc(forward_layout, side);
        if (const Vk_Error e = create_graphics_pipeline(device, desc, p.prepass[side]); e != Vk_Error::None)
            return fail(e);
    }
    VkDescriptorSetLayoutBinding bindings[3]{};
    for (uint32_t i = 0; i < 3; ++i)
        bindings[i] = {i, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    set_info.bindingCount = 3;
    set_info.pBindings = bindings;
    Vk_Error e = made(vk.vkCreateDescriptorSetLayout(device.device, &set_info, nullptr, &p.set_layout));
    if (e != Vk_Error::None) return fail(e);
    const VkPushConstantRange range{VK_SHADER_STAGE_FRAGMENT_BIT, 0, uint32_t(sizeof(Ao_Push))};
    VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layout_info.setLayoutCount = 1;
    layout_info.pSetLayouts = &p.set_layout;
    layout_info.pushConstantRangeCount = 1;
    layout_info.pPushConstantRanges = &range;
    if ((e = made(vk.vkCreatePipelineLayout(device.device, &layout_info, nullptr, &p.layout))) != Vk_Error::None)
        return fail(e);
    if ((e = create_sampler(device, {}, p.nearest)) != Vk_Error::None) return fail(e);
    const VkDescriptorPoolSize per_set{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 3};
    if ((e = create_descriptor_pool(device, {&per_set, 1}, 3, false, p.pool)) != Vk_Error::None) return fail(e);
    for (VkDescriptorSet& set : p.sets) {
        VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        alloc.descriptorPool = p.pool;
        alloc.descriptorSetCount = 1;
        alloc.pSetLayouts = &p.set_layout;
        if ((e = made(vk.vkAllocateDescriptorSets(device.device, &alloc, &set))) != Vk_Error::None) return fail(e);
    }
    for (auto [frag, out] : {std::pair{"ao.frag", &p.estimate}, std::pair{"aobilat.frag", &p.blur}}) {
        Graphics_Pipeline_Desc desc;
        desc.vert = "fullscreen.vert";
        desc.frag = frag;
        desc.layout = p.layout;
        desc.colour_formats[0] = occlusion_format;
        if ((e = create_graphics_pipeline(device, desc, *out)) != Vk_Error::None) return fail(e);
    }
    return Vk_Error::None;
}

void ao_destroy(Ao_Pass& p) {
    if (!p.device) {
        p = Ao_Pass{};
        return;
    }
    free_targets(p);
    const VkDevice d = p.device->device;
    for (VkPipeline pipeline : {p.prepass[0], p.prepass[1], p.landscape_prepass, p.floor_prepass, p.estimate, p.blur})
        if (pipeline) vk.vkDestroyPipeline(d, pipeline, nullptr);
    if (p.pool) vk.vkDestroyDescriptorPool(d, p.pool, nullptr);
    if (p.nearest) vk.vkDestroySampler(d, p.nearest, nullptr);
    if (p.layout) vk.vkDestroyPipelineLayout(d, p.layout, nullptr);
    if (p.set_layout) vk.vkDestroyDescriptorSetLayout(d, p.set_layout, nullptr);
    p = Ao_Pass{};
}

Vk_Error ao_prepare(Ao_Pass& p, Forward_Pass& f, Render_Context& c, const Request_View& request,
                    bool prepass_wanted) {
    p.valid = false;
    p.prepassed = false;
    const bool resident = scene_resident(f, request.header.scene_id) && !request.indices.empty();
    const bool occlusion = ao_active(request) && resident &&
                           !display_mode_is_data(effective_display_mode(request, options_of(c.device)));
    bool on = occlusion || (prepass_wanted && resident);
    if (on && !p.device && !p.failed) {
        if (const Vk_Error e = ao_create(*c.device, f.pipeline_layout, p, *c.allocator); e != Vk_Error::None) {
            log_stream_fmt(log_warn, "ambient occlusion: its passes cannot be made ({}); frames go without it", int(e));
            p = Ao_Pass{};
            p.failed = true;
        }
    }
    on = on && p.device;
    if (on && (p.width != c.render_width || p.height != c.render_height)) {
        // The old targets may still be read by a submission in flight.
        wait_in_flight(c);
        // A remade image can come back with the old view's handle, so the
        // sets are written again whatever the new handle is.
        p.bound = VK_NULL_HANDLE;
        if (ensure_targets(p, c.render_width, c.render_height) != Vk_Error::None) on = false;
    }
    const VkImageView want = on && occlusion ? p.blurred.view : f.defaults.data_white.view;
    const std::vector<VkDescriptorSet>& sets = f.scene.material_sets;
    const VkDescriptorSet first = sets.empty() ? VK_NULL_HANDLE : sets.front();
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

void ao_record(VkCommandBuffer cb, Ao_Pass& p, Forward_Pass& f, Render_Context& c, const Request_View& request,
               std::array<float, 2> jitter, uint32_t sample_index, const Ao_Floor& floor) {
    if (!p.prepassed) return;
    const int32_t chain = timing_open(cb, c, region_ao_chain);
    const Forward_Scene& s = f.scene;
    const uint32_t w = p.width, h = p.height;
    image_transition(cb, p.depth, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                     VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
                     VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT);
    image_transition(cb, p.normals, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                     VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
    const VkRenderingAttachmentInfo colour =
        colour_attachment(p.normals.view, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE);
    const VkRenderingAttachmentInfo depth = depth_attachment(p.depth.view, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                                                             VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE);
    begin_rendering(cb, w, h, {&colour, 1}, &depth);
    set_main_viewport(cb, w, h);
    Forward_Constants k = forward_constants_for(request, options_of(c.device), jitter);
    const VkBuffer vertex_buffers[2] = {s.position_buffer.buffer, s.attribute_buffer.buffer};
    const VkDeviceSize offsets[2] = {0, 0};
    vk.vkCmdBindVertexBuffers(cb, 0, 2, vertex_buffers, offsets);
    vk.vkCmdBindIndexBuffer(cb, s.index_buffer.buffer, 0, VK_INDEX_TYPE_UINT32);
    VkPipeline bound = VK_NULL_HANDLE;
    Index_Run run;
    auto draw = [&] {
        if (run.count) vk.vkCmdDrawIndexed(cb, run.count, 1, run.first, 0, 0);
    };
    for (const Draw_Batch& b : s.batches) {
        // Blended surfaces let the light through: they occlude nothing.
        if (b.blended || b.material >= s.material_sets.size()) continue;
        const VkPipeline pipeline = p.prepass[b.two_sided || b.culled_double_sided ? 1 : 0];
        const size_t bi = size_t(&b - s.batches.data());
        const bool by_pieces = f.piece_cull.gpu_selected[0] != 0 ||
                               (s.camera_pieces.valid && bi < s.camera_pieces.uses_list.size() &&
                                s.camera_pieces.uses_list[bi]);
        if (pipeline == bound && !by_pieces && run.extend(b, b.material)) continue;
        draw();
        if (pipeline != bound) {
            vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
            bound = pipeline;
        }
        vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, f.pipeline_layout, 0, 1,
                                   &s.material_sets[b.material], 0, nullptr);
        k.material_index = float(b.material);
        vk.vkCmdPushConstants(cb, f.pipeline_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                              sizeof k, &k);
        // The camera's pieces, as the main pass draws them.
        if (by_pieces && pieces_draw_batch(cb, f, &s.camera_pieces, 0, bi)) {
            run = Index_Run{};
            continue;
        }
        run.start(b, b.material);
    }
    draw();
    landscape_prepass_record(cb, p, f, request, k);
    floor_prepass_record(cb, p, floor);
    vk.vkCmdEndRendering(cb);
    // The statistics count the prepass's draws, not the occlusion's.
    pipeline_stats_prepass_end(cb, c);
    image_transition(cb, p.depth, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL,
                     VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    auto readable = [&](Gpu_Image& image) {
        image_transition(cb, image, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                         VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    };
    readable(p.normals);
    if (!p.valid) {
        timing_close(cb, c, chain);
        return;
    }

    // The forward vertex shader draws with the plain view-projection (the
    // sample's shift is in the camera): so does the estimate.
    Ao_Push push = ao_push_of(request, {0.0f, 0.0f}, w, h, sample_index);
    const int32_t estimate = timing_open(cb, c, region_ao_estimate);
    record_fullscreen_pass(cb, p.layout, p.estimate, p.sets[0], &push, sizeof push, p.raw, nullptr);
    readable(p.raw);
    timing_close(cb, c, estimate);
    // Three a-trous steps, 1, 2 and 4 pixels apart, end in the blurred image.
    const int32_t denoise = timing_open(cb, c, region_ao_denoise);
    struct Step {
        float step;
        uint32_t set;
        Gpu_Image* target;
    };
    for (const Step& step : {Step{1.0f, 1, &p.blurred}, Step{2.0f, 2, &p.raw}, Step{4.0f, 1, &p.blurred}}) {
        push.radius = step.step;
        record_fullscreen_pass(cb, p.layout, p.blur, p.sets[step.set], &push, sizeof push, *step.target, nullptr);
        readable(*step.target);
    }
    timing_close(cb, c, denoise);
    timing_close(cb, c, chain);
}

}  // namespace tarnwick::render
