#include "engine/frame/record_frame.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/frame/ground_frame.h"
#include "engine/frame/light_stages.h"
#include "engine/frame/shadow_frame.h"
#include "env/env.h"
#include "frame_data/frame_math.h"
#include "frame_data/frame_switches.h"
#include "gpu/descriptor_pool.h"
#include "gpu/pipeline_stats.h"
#include "gpu/rendering.h"
#include "gpu/sampler.h"
#include "gpu/timing.h"
#include "gpu/vk_dispatch.h"
#include "passes/common/main_targets.h"
#include "passes/env_probe/env_probe_gpu.h"
#include "passes/forward/forward_sets.h"
#include "passes/forward/scene_upload.h"
#include "passes/forward_scene/forward_draw.h"
#include "passes/gobo/gobo_binding.h"
#include "passes/reflection/reflection.h"
#include "passes/rt/accel.h"
#include "passes/splat/stream_frame.h"
#include "tarnwick/base/sys.h"

namespace tarnwick::render {

namespace {

constexpr uint32_t region_backdrop = 83;
constexpr uint32_t region_reflect = 82;
constexpr uint32_t region_ground = 85;
constexpr uint32_t region_grid = 86;
constexpr uint32_t region_overlay = 90;
constexpr uint32_t region_splat_sort = 113;
constexpr uint32_t region_splats = 114;
constexpr uint32_t region_volume = 115;
constexpr uint32_t region_opaque = 120;
constexpr uint32_t region_floor_seen = 121;
constexpr uint32_t region_floor_occlusion = 122;
constexpr uint32_t region_key_light = 123;
constexpr uint32_t region_probe_coverage = 127;

constexpr VkFormat colour_format = VK_FORMAT_R16G16B16A16_SFLOAT;
constexpr VkFormat depth_format = VK_FORMAT_D32_SFLOAT;

bool is_wire_mode(uint32_t mode) { return mode == 15 || mode == 16 || mode == 17; }

struct Main_Attachments {
    VkRenderingAttachmentInfo colour[2]{};
    VkRenderingAttachmentInfo depth{};
};

// Whether the main pass starts from the depth-normal prepass's depth: the
// prepass ran this frame at exactly the target's size, on one sample, from
// the full mesh (a thumbnail's coarse stream is not the surface the main
// pass draws), in a mode that draws filled surfaces, and
// TARNWICK_PREPASS_DEPTH is not "off" or "0".
bool prepass_depth_reused(const Ao_Pass& ao, const Forward_Pass& f, const Render_Context& c,
                          const Request_View& request) {
    const Helper_Options& options = options_of(c.device);
    if (!options.prepass_depth || !ao.prepassed || c.sample_count >= 2) return false;
    const uint32_t mode = effective_display_mode(request, options);
    if (mode == 1 || is_wire_mode(mode)) return false;
    if (coarse_stream_of(f.scene)) return false;
    const Ao_Targets& slot = ao_targets(ao);
    return slot.depth.image && slot.width == c.render_width && slot.height == c.render_height;
}

// The prepass depth copied into the main depth image, left as the main
// pass's depth attachment; the prepass depth goes back to the layout its
// readers expect.
void copy_prepass_depth(VkCommandBuffer cb, Gpu_Image& prepass, Render_Context& c) {
    const VkImageLayout prepass_layout = VkImageLayout(prepass.layout);
    image_transition(cb, prepass, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT,
                     VK_ACCESS_2_TRANSFER_READ_BIT);
    image_transition(cb, c.depth, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT,
                     VK_ACCESS_2_TRANSFER_WRITE_BIT);
    VkImageCopy copy{};
    copy.srcSubresource = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, 1};
    copy.dstSubresource = copy.srcSubresource;
    copy.extent = {prepass.width, prepass.height, 1};
    vk.vkCmdCopyImage(cb, prepass.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, c.depth.image,
                      VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &copy);
    image_transition(cb, prepass, prepass_layout, VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                     VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    image_transition(cb, c.depth, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                     VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
                     VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT);
}

// The main targets move to their attachment layouts and the attachment
// descriptions are filled; the depth is loaded after a prepass copy
// (`prepass` given), else cleared.
void main_attachments(VkCommandBuffer cb, Render_Context& c, const std::array<float, 4>& clear, Gpu_Image* prepass,
                      Main_Attachments& out) {
    if (prepass) copy_prepass_depth(cb, *prepass, c);
    image_transition(cb, c.colour, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                     VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
    image_transition(cb, c.depth, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                     VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
                     VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT);
    const bool msaa = c.sample_count >= 2 && c.msaa_colour_a.image;
    if (msaa) {
        image_transition(cb, c.msaa_colour_a, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
                         VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
        image_transition(cb, c.msaa_depth, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                         VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
                         VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT |
                             VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT);
    }
    // Multisampled targets are resolved into the single-sampled ones at the
    // end of the pass and need not be stored themselves.
    const VkAttachmentStoreOp store = msaa ? VK_ATTACHMENT_STORE_OP_DONT_CARE : VK_ATTACHMENT_STORE_OP_STORE;
    const VkClearColorValue background{{clear[0], clear[1], clear[2], clear[3]}};
    out.colour[0] = colour_attachment(msaa ? c.msaa_colour_a.view : c.colour.view, VK_ATTACHMENT_LOAD_OP_CLEAR,
                                      store, background);
    if (msaa) resolve_into(out.colour[0], VK_RESOLVE_MODE_AVERAGE_BIT, c.colour.view);
    out.colour[1] = unattached_normals();
    out.depth = depth_attachment(msaa ? c.msaa_depth.view : c.depth.view, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                                 prepass ? VK_ATTACHMENT_LOAD_OP_LOAD : VK_ATTACHMENT_LOAD_OP_CLEAR, store);
    if (msaa) resolve_into(out.depth, VK_RESOLVE_MODE_SAMPLE_ZERO_BIT, c.depth.view);
}

void draw_backdrop(VkCommandBuffer cb, Render_Target& t, Render_Context& c, const Request_View& request) {
    Backdrop_Pass& b = t.frame.backdrop;
    if (!backdrop_wanted(b, request, options_of(c.device))) return;
    const VkPipeline pipeline = b.pipelines[backdrop_pipeline_index(c.sample_count)];
    if (!pipeline || !b.set) return;
    // The picture when there is one, else a white stand-in the colour modes
    // never read.
    const Gpu_Image& picture =
        t.forward.backdrop.image.image ? t.forward.backdrop.image : t.forward.defaults.srgb_white;
    if (!picture.view || picture.layout != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) return;
    // The environment's specular cube, else the neutral cube.
    const Environment& env = t.forward.ibl.environment;
    const VkImageView cube = env.valid && env.specular_cube.view ? env.specular_cube.view
                                                                 : t.forward.defaults.environment_cube.view;
    if (!cube) return;
    if (b.written_view != picture.view || b.written_environment != cube) {
        const VkDescriptorImageInfo images[2] = {{b.sampler, picture.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
                                                 {b.sampler, cube, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL}};
        const VkWriteDescriptorSet writes[2] = {image_write(b.set, 0, &images[0]), image_write(b.set, 1, &images[1])};
        vk.vkUpdateDescriptorSets(t.device->device, 2, writes, 0, nullptr);
        b.written_view = picture.view;
        b.written_environment = cube;
    }
    const int32_t region = timing_open(cb, c, region_backdrop);
    set_main_viewport(cb, c.render_width, c.render_height);
    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, b.layout, 0, 1, &b.set, 0, nullptr);
    Backdrop_Push push = backdrop_push(b, request, c.render_width, c.render_height);
    // The environment turns as the lighting turns it.
    if (t.forward.environment_push[0] > 0.5f) push.yaw = t.forward.environment_push[2];
    vk.vkCmdPushConstants(cb, b.layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(push),
                          &push);
    vk.vkCmdDraw(cb, 3, 1, 0, 0);
    timing_close(cb, c, region);
}

// The skeleton and the scene guides over the finished image. Each pass is
// made by the first frame that needs it; one that cannot be made leaves its
// part out of the frame.
void record_overlay(VkCommandBuffer cb, Render_Target& t, Render_Context& c, const Request_View& request,
                    std::array<float, 2> jitter) {
    if (!overlay_needed(request)) return;
    Forward_Pass& f = t.forward;
    std::array<float, 6> box = scene_box(f);
    if (!(box[0] <= box[3])) box = {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    Skeleton_Pass& skeleton = t.frame.skeleton;
    const bool bones = skeleton_shown(request);
    if (bones && !skeleton.device && !skeleton.failed && t.device &&
        skeleton_create(*t.device, skeleton) != Vk_Error::None)
        skeleton.failed = true;
    const Overlay_Guides guides = overlay_guides_of(request, box);
    if (guides.any() && !f.overlay.normal && f.device) overlay_create(*f.device, f.overlay);
    const int32_t region = timing_open(cb, c, region_overlay);
    begin_over_main_targets(cb, c);
    if (bones) skeleton_draw(cb, skeleton, request, box, jitter);
    overlay_draw_guides(cb, f.overlay, request, guides, jitter);
    vk.vkCmdEndRendering(cb);
    timing_close(cb, c, region);
}

// The volume lighting's inputs of this frame: the scene depth, the
// environment's irradiance (or the neutral cube) and its yaw, the ground.
Volume_Lighting_Inputs volume_lighting_inputs(const Forward_Pass& f, const Render_Context& c,
                                              const Request_View& request, Vec3 ground_normal,
                                              std::array<float, 2> jitter, uint32_t sample_index) {
    Volume_Lighting_Inputs in;
    in.depth_view = c.depth.view;
    in.depth_sampler = f.point_sampler;
    const Environment& env = f.ibl.environment;
    const bool environment = env.valid && env.irradiance_cube.view;
    in.environment_view = environment ? env.irradiance_cube.view : f.defaults.environment_cube.view;
    in.environment_sampler = f.ibl.clamp_sampler ? f.ibl.clamp_sampler : f.linear_clamp_sampler;
    in.yaw = f.environment_push[2];
    in.ground_normal = ground_normal;
    in.frame.jitter = jitter;
    in.frame.sample_index = sample_index;
    in.frame.width = c.render_width;
    in.frame.height = c.render_height;
    in.frame.environment_on = environment && f.environment_push[0] > 0.5f &&
                              !(request.header.settings.flags & (1u << 4));
    return in;
}

// The grid over the finished colour: with the frame's veil (cleared again
// when TARNWICK_GRID_VEIL is "off" or "0"), through the glass when its
// layers were resolved this frame (an empty veil is begun for it), else
// the plain grid.
Vk_Error record_grid(VkCommandBuffer cb, Render_Target& t, Render_Context& c, const Ground_Frame& ground,
                     Gpu_Image*& veil) {
    Forward_Pass& f = t.forward;
    if (ground.plan.mode == Ground_Mode::None || !ground.plan.grid) return Vk_Error::None;
    const uint32_t slot = context_slot(t, c);
    const Transmission_Pass& glass = t.frame.transmission;
    const VkDescriptorSet glass_set = glass.resolved ? glass.slots[slot].resolve_set : VK_NULL_HANDLE;
    const bool veil_off = !options_of(c.device).grid_veil;
    if ((veil && veil_off) || (!veil && glass_set)) {
        if (const Vk_Error e = ground_veil_begin(cb, t.frame.veils, c, c.index, veil); e != Vk_Error::None) return e;
    }
    if (!veil || !ground_grid_veiled_record(cb, t.frame.veils, f.ground, c, c.index, ground.plan, ground.soft,
                                            ground.constants, glass_set))
        ground_grid_record(cb, f.ground, c, ground.plan, ground.soft, ground.constants);
    return Vk_Error::None;
}

}  // namespace

bool backdrop_wanted(const Backdrop_Pass& b, const Request_View& request, const Helper_Options& options) {
    const wire::RenderSettings& s = request.header.settings;
    if (!(s.background_a > 0.0f)) return false;
    const uint32_t source = s.backdrop_source >= 4 ? 0 : s.backdrop_source;
    if (source == 0) return false;
    if (s.flags & (1u << 3)) return false;
    if (source == 2 && !b.environment_loaded) return false;
    if (source == 3 && !b.picture_present) return false;
    return !is_wire_mode(effective_display_mode(request, options));
}

Backdrop_Push backdrop_push(const Backdrop_Pass& b, const Request_View& request, uint32_t w, uint32_t h) {
    const wire::RenderSettings& s = request.header.settings;
    const wire::CameraRecord& cam = request.header.camera;
    Backdrop_Push p;
    const Mat4 inverse = inverse_view_projection_of(request);
    std::copy(std::begin(inverse.m), std::end(inverse.m), p.inverse_view_projection);
    p.eye[0] = cam.eye_x;
    p.eye[1] = cam.eye_y;
    p.eye[2] = cam.eye_z;
    p.blend = s.backdrop_blend > 0.0f ? std::min(s.backdrop_blend, 1.0f) : 1.0f;
    const uint32_t source = s.backdrop_source >= 4 ? 0 : s.backdrop_source;
    p.mode = float(source) + (cam.up_axis != 0 ? 4.0f : 0.0f);
    p.specular_mips = float(b.environment_mips);
    p.yaw = s.env_yaw;
    p.exposure = std::exp2(s.backdrop_exposure_ev);
    if (source == 2 && s.env_intensity > 0.0f) p.exposure *= s.env_intensity;
    p.colour[0] = s.background_r;
    p.colour[1] = s.background_g;
    p.colour[2] = s.background_b;
    p.blur = std::clamp(s.backdrop_blur, 0.0f, 1.0f);
    p.colour2[0] = s.backdrop_color2_r;
    p.colour2[1] = s.backdrop_color2_g;
    p.colour2[2] = s.backdrop_color2_b;
    p.aspect = float(w) / float(std::max<uint32_t>(h, 1));
    return p;
}

uint32_t backdrop_pipeline_index(uint32_t samples) {
    if (samples >= 8) return 3;
    if (samples >= 4) return 2;
    if (samples >= 2) return 1;
    return 0;
}

Vk_Error scenebg_create(const Device& device, Backdrop_Pass& b, uint32_t samples) {
    const uint32_t index = backdrop_pipeline_index(samples);
    if (b.pipelines[index]) return Vk_Error::None;
    if (!b.layout) {
        auto made = [&](VkResult r) { return vk_check(r, Vk_Error::No_Feature); };
        const VkDescriptorSetLayoutBinding bindings[2] = {
            {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr},
            {1, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}};
        VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
        set_info.bindingCount = 2;
        set_info.pBindings = bindings;
        Vk_Error e = made(vk.vkCreateDescriptorSetLayout(device.device, &set_info, nullptr, &b.set_layout));
        if (e != Vk_Error::None) return e;
        const VkDescriptorPoolSize per_set{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 2};
        if ((e = create_descriptor_pool(device, {&per_set, 1}, 1, false, b.pool)) != Vk_Error::None) return e;
        VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        alloc.descriptorPool = b.pool;
        alloc.descriptorSetCount = 1;
        alloc.pSetLayouts = &b.set_layout;
        if ((e = made(vk.vkAllocateDescriptorSets(device.device, &alloc, &b.set))) != Vk_Error::None) return e;
        const Sampler_Desc trilinear{
            .filter = VK_FILTER_LINEAR, .mipmap = VK_SAMPLER_MIPMAP_MODE_LINEAR, .max_lod = VK_LOD_CLAMP_NONE};
        if ((e = create_sampler(device, trilinear, b.sampler)) != Vk_Error::None) return e;
        VkPushConstantRange range{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                  uint32_t(sizeof(Backdrop_Push))};
        VkPipelineLayoutCreateInfo info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
        info.setLayoutCount = 1;
        info.pSetLayouts = &b.set_layout;
        info.pushConstantRangeCount = 1;
        info.pPushConstantRanges = &range;
        VkPipelineLayout layout = VK_NULL_HANDLE;
        if ((e = made(vk.vkCreatePipelineLayout(device.device, &info, nullptr, &layout))) != Vk_Error::None) return e;
        b.layout = layout;
    }
    Graphics_Pipeline_Desc desc;
    desc.vert = "scenebg.vert";
    desc.frag = "scenebg.frag";
    desc.layout = b.layout;
    desc.colour_formats[0] = colour_format;
    desc.colour_formats[1] = colour_format;
    desc.depth_format = depth_format;
    desc.depth_compare = VK_COMPARE_OP_LESS_OR_EQUAL;
    desc.depth_write = false;
    desc.sample_count = index == 0 ? 1 : (1u << index);
    return create_graphics_pipeline(device, desc, b.pipelines[index]);
}

bool overlay_needed(const Request_View& request) {
    const wire::RenderSettings& s = request.header.settings;
    const bool plain = !(s.flags & 1u);
    const bool axes = plain && (s.flags & (1u << 26));
    const bool scale = plain && (s.flags & (1u << 25));
    const bool bed = plain && s.print_bed_x > 0.0f && s.print_bed_y > 0.0f;
    return axes || scale || bed || skeleton_shown(request);
}

Vk_Error record_frame(VkCommandBuffer cb, Render_Target& t, Render_Context& c, const Request_View& request,
                      const std::array<float, 4>& clear, std::array<float, 2> jitter, uint32_t sample_index) {
    // The light and shadow stages before the main pass: the key light's
    // values, the cascades, the atlas lights and their views on the CPU, the
    // frame constants, the light culling, then the cascade layers and the
    // changed atlas tiles. The other stages (measurements, landscape,
    // pieces, reflections, probes) find their
    // resources absent and record nothing.
    Forward_Pass& f = t.forward;
    // A thumbnail of more triangles than pixels draws the passes that do
    // not make its own pixels from the coarse stream.
    coarse_stream_prepare(f, c, request);
    // The normal maps' convention: last measurement's report, a new one
    // when the maps changed, and its verdict in the material records.
    nconv_record(cb, t.frame.normal_convention, f, c, request);
    floor_seen_disarm(f.floor_seen, c);
    // The landscape's surface arrays get their first layout and the pictures
    // the frame drawing staged; then the landscape's shaping (a long one is
    // submitted in parts; recording goes on in the same command buffer) and
    // its index count.
    landscape_surfaces_record(cb, f.landscape.surfaces);
    if (const Vk_Error e = landscape_shape_record(c, f.landscape, request, f.landscape_index_count);
        e != Vk_Error::None) {
        timing_close_all(c.command_buffer, c);
        return e;
    }
    cb = c.command_buffer;
    const int32_t key_region = timing_open(cb, c, region_key_light);
    const Key_Light_Frame key = key_light_stage(f, request, sample_index);
    const Cluster_View camera = frame_cluster_view(f, request, c, jitter);
    Key_Shadow_Inputs shadow_key;
    shadow_key.key = key.rig[0];
    shadow_key.key_shadowed = key.key_shadowed;
    shadow_key.key_shadow_active = key.key_shadow_active;
    shadow_key.softness = key.softness;
    shadow_key.offset = key.offset;
    const Light_Records records{f.light_buffer.mapping, &f.light_buffer.buffer, f.allocator};
    const std::span<Frame_Light> lights(f.light_list.backing.data(), f.light_list.count);
    const Shadow_Frame shadows =
        shadow_stages_prepare(t, c, request, shadow_key, lights, camera, sample_index, records);
    const bool culling =
        f.light_cull.pipeline && light_culling_wanted(request, f.cluster_grid, f.light_list.lights());
    timing_close(cb, c, key_region);
    Ground_Frame ground;
    if (const Vk_Error e = ground_frame_prepare(t, c, request, jitter, ground); e != Vk_Error::None) {
        timing_close_all(cb, c);
        return e;
    }
    // The environment probes are placed from the sky field just made; a
    // placement whose targets cannot be made leaves the frame without them.
    std::array<float, 6> probe_bounds = scene_box(f);
    if (!(probe_bounds[0] <= probe_bounds[3])) probe_bounds = {};
    {
        const Environment& env = f.ibl.environment;
        const float sun_yaw = env.valid && env.has_sun ? std::atan2(env.sun_direction[2], env.sun_direction[0])
                                                       : std::numeric_limits<float>::quiet_NaN();
        env_probes_prepare(t.frame.probes, f, c, request, ground.plan, probe_bounds, sun_yaw);
    }
    const int32_t occlusion_region = timing_open(cb, c, region_floor_occlusion);
    floor_occlusion_record(cb, f.floor_occluder, f.floor_occlusion,
                           {.device = f.device, .shadow = f.shadow, .scene = f.scene}, request, ground.plan);
    timing_close(cb, c, occlusion_region);
    thin_walls_record(cb, f, request);
    // The planar reflection's own view, for its share of the light culling.
    const bool reflecting = reflect_active(f, c);
    const Cluster_View mirror =
        reflecting ? frame_mirror_view(f, request, c, jitter, ground.plan.point, ground.plan.normal) : Cluster_View{};
    Frame_Constants_Inputs inputs = frame_constants_inputs(f, request, c, key, camera, culling, sample_index);
    if (reflecting) inputs.mirror_view = &mirror;
    Frame_Constants constants = frame_constants_build(request, inputs);
    shadow_constants_into(constants, f.shadow, shadows);
    // The key light's shadow and specular occlusion traced on the GPU, where
    // the occlusion chain's traced pass is ready.
    const Traced_Key_Effects traced = traced_key_effects(request, key.key_shadowed, t.frame.ao.traced_ready);
    constants.traced_key_shadow = traced.key_shadow ? 1.0f : 0.0f;
    constants.traced_specular_occlusion = traced.specular_occlusion ? 1.0f : 0.0f;
    landscape_constants_into(constants, f.landscape, request);
    std::copy(f.floor_occlusion.box.begin(), f.floor_occlusion.box.end(), constants.floor_occlusion_box);
    ground_constants_into(constants, ground.plan, f.sky, floor_ready(f.floor), f.floor.average,
                          request.header.settings.exposure_ev);
    ssr_constants_into(constants, t.frame.ssr, context_slot(t, c), inputs.source_extent);
    frame_constants_upload(cb, f.frame_constants, constants);
    {
        const Environment& env = f.ibl.environment;
        Ground_Views views;
        if (env.valid) {
            views.environment_a = env.specular_cube.view;
            views.environment_b = env.irradiance_cube.view;
            views.environment_sampler = f.ibl.clamp_sampler;
        }
        views.reflection = reflect_view(f, c);
        if (floor_ready(f.floor)) {
            views.floor_albedo = f.floor.albedo.view;
            views.floor_normal = f.floor.normal.view;
        }
        if (f.floor_occluder.pyramid.layout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)
            views.floor_occlusion = f.floor_occluder.pyramid.view;
        views.gobo = gobo_output_view(f.gobo, f);
        // A set written anew may still be read by the sample in flight (a
        // still's first sample makes the floor occluder's pyramid that the
        // second one's set shows).
        const Ground_Set_Inputs ground_inputs = ground_set_inputs(f, views);
        if (!(ground_inputs == f.ground.written)) wait_in_flight(c);
        ground_set_refresh(f.ground, ground_inputs);
    }
    if (culling)
        light_cull_record(cb, c, f.light_cull, f.cluster_grid, *f.allocator, camera, reflecting ? &mirror : nullptr,
                          f.light_list.count);
    record_shadow_maps(cb, t, c, shadows);
    // The camera's level-of-detail pieces, for the prepass and the main pass.
    pieces_select_camera(cb, f, c, request, jitter);
    // The depth-normal prepass and the occlusion it gives, before anything
    // shades with it.
    // The pipeline statistics' prepass query is begun before it (and ended
    // by it, or here when the frame has no prepass).
    pipeline_stats_frame_start(cb, c);
    Ao_Floor prepass_floor;
    if (ground.plan.mode == Ground_Mode::Presentation_Floor && f.ground.written.frame_constants) {
        prepass_floor.pass = &f.ground;
        prepass_floor.constants = &ground.constants;
    }
    Ao_Key_Inputs ao_key;
    ao_key.traced = traced;
    ao_key.direction = {key.rig[0].direction[0], key.rig[0].direction[1], key.rig[0].direction[2]};
    {
        const std::array<float, 6> box = scene_box(f);
        if (box[0] <= box[3]) ao_key.scene_extent = std::max({box[3] - box[0], box[4] - box[1], box[5] - box[2]});
    }
    ao_record(cb, t.frame.ao, f, c, request, jitter, sample_index, prepass_floor, ao_key);
    pipeline_stats_prepass_end(cb, c);
    ssr_resolve_record(cb, t.frame.ssr, t.frame.ao, f, c, request, jitter, constants);
    if (reflecting) {
        const int32_t seen_region = timing_open(cb, c, region_floor_seen);
        Gpu_Image* prepass_depth = t.frame.ao.prepassed ? &t.frame.ao.slots[t.frame.ao.slot % ao_slot_count].depth : nullptr;
        const Floor_Seen_Inputs seen_inputs{.device = f.device,
                                            .allocator = f.allocator,
                                            .scene = &f.scene,
                                            .pipeline_layout = f.pipeline_layout,
                                            .light_count = f.light_list.count,
                                            .ground = &f.ground};
        floor_seen_record(cb, f.floor_seen, seen_inputs, c, request, ground.plan, ground.constants, jitter,
                          reflecting, prepass_depth);
        timing_close(cb, c, seen_region);
        const int32_t reflect_region = timing_open(cb, c, region_reflect);
        // Skipped on the GPU when no pixel of the floor was seen.
        const VkBuffer seen = floor_seen_condition(f.floor_seen, c);
        if (seen) {
            VkConditionalRenderingBeginInfoEXT condition{VK_STRUCTURE_TYPE_CONDITIONAL_RENDERING_BEGIN_INFO_EXT};
            condition.buffer = seen;
            vk.vkCmdBeginConditionalRenderingEXT(cb, &condition);
        }
        reflect_record(cb, f, c, request, ground.plan, jitter);
        if (seen) vk.vkCmdEndConditionalRenderingEXT(cb);
        timing_close(cb, c, reflect_region);
    }
    // The next probe site's captures, read back once this submission ends.
    const int32_t probe_region = timing_open(cb, c, region_probe_coverage);
    env_probes_record_capture(cb, t.frame.probes, f, request, probe_bounds);
    timing_close(cb, c, probe_region);

    Main_Attachments attachments;
    Gpu_Image* prepass_depth = prepass_depth_reused(t.frame.ao, f, c, request)
                                   ? &t.frame.ao.slots[t.frame.ao.slot % ao_slot_count].depth
                                   : nullptr;
    main_attachments(cb, c, clear, prepass_depth, attachments);
    // The splats are projected and sorted before the main pass.
    const int32_t splat_region = timing_open(cb, c, region_splat_sort);
    splat_stream_record_pack(cb, t.frame.splat);
    splat_record_sort(cb, t.frame.splat, request, jitter, c.render_width, c.render_height);
    timing_close(cb, c, splat_region);
    const bool volume = volume_ready(t.frame.volume) &&
                        volume_record_lighting(cb, t.frame.volume, request,
                                               volume_lighting_inputs(f, c, request, Vec3{ground.plan.normal[0], ground.plan.normal[1], ground.plan.normal[2]}, jitter,
                                                                      sample_index));

    pipeline_stats_forward_begin(cb, c);
    begin_rendering(cb, c.render_width, c.render_height, attachments.colour, &attachments.depth);
    set_main_viewport(cb, c.render_width, c.render_height);
    draw_backdrop(cb, t, c, request);
    const int32_t opaque_region = timing_open(cb, c, region_opaque);
    const Vk_Error scene = record_opaque_scene(cb, t.forward, c, request, jitter);
    timing_close(cb, c, opaque_region);
    // The ground surface is the main pass's last draw; the main pass always
    // ends, whatever the scene stage said or the ground mode is.
    if (scene == Vk_Error::None) {
        const int32_t ground_region = timing_open(cb, c, region_ground);
        ground_surface_record(cb, f.ground, c, ground.plan.mode, ground.soft, ground.constants);
        timing_close(cb, c, ground_region);
    }
    vk.vkCmdEndRendering(cb);
    pipeline_stats_forward_end(cb, c);
    if (scene != Vk_Error::None) {
        timing_close_all(cb, c);
        return scene;
    }

    // The veil the splat and volume composites write their coverage into.
    Gpu_Image* veil = nullptr;
    if (volume || splat_ready(t.frame.splat)) {
        if (const Vk_Error e = ground_veil_begin(cb, t.frame.veils, c, c.index, veil); e != Vk_Error::None) {
            timing_close_all(cb, c);
            return e;
        }
    }
    const int32_t splats_region = timing_open(cb, c, region_splats);
    Splat_Draw_Targets splat_targets;
    splat_targets.veil = veil;
    splat_targets.colour = &c.colour;
    splat_targets.depth = &c.depth;
    splat_targets.slot = c.index;
    splat_targets.pick = request.header.settings.pick_pixel != 0;
    const Vk_Error splats = splat_record_draw(cb, t.frame.splat, splat_targets);
    timing_close(cb, c, splats_region);
    if (splats != Vk_Error::None) {
        timing_close_all(cb, c);
        return splats;
    }
    const int32_t volume_region = timing_open(cb, c, region_volume);
    if (volume && veil) volume_record_composite(cb, t.frame.volume, c.colour, *veil, c.depth);
    timing_close(cb, c, volume_region);

    // Glass and blended materials over the opaque frame (the shaded mode
    // only); traced where the scene's acceleration structures are built.
    transmission_record(cb, t.frame.transmission, f, c, request, context_slot(t, c), jitter,
                        accel_top_level(t.frame.rt));
    // What the next frame reflects: this one before the grid and the guides.
    ssr_capture_record(cb, t.frame.ssr, t.frame.ao, c, request, constants, context_slot(t, c));

    // The grid last, faded by the veil and seen through the glass.
    const int32_t grid_region = timing_open(cb, c, region_grid);
    if (const Vk_Error e = record_grid(cb, t, c, ground, veil); e != Vk_Error::None) {
        timing_close_all(cb, c);
        return e;
    }
    timing_close(cb, c, grid_region);

    record_overlay(cb, t, c, request, jitter);

    image_transition(cb, c.colour, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                     VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    return Vk_Error::None;
}

}  // namespace tarnwick::render
