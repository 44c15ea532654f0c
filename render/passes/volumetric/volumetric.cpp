/*
 * Decodes the packed volumetric settings, turns them and the camera into a push block, and records
 * one fullscreen draw that reads the source image and writes the destination. Settings are decoded
 * first, then the gate in volumetric_runs decides between recording and handing the source back
 * untouched, so a caller carries on from the returned image either way. The Vulkan objects live in
 * the pass struct between creation and destruction, while its descriptor sets are rewritten on
 * each recorded frame.
 */
#include "passes/volumetric/volumetric.h"

#include <algorithm>
#include <cmath>

#include "frame_data/frame_math.h"
#include "gpu/descriptor_pool.h"
#include "gpu/pipeline.h"
#include "gpu/rendering.h"
#include "gpu/sampler.h"
#include "gpu/timing.h"
#include "gpu/vk_dispatch.h"

namespace tarnwick::render {

namespace {

// The chain's images keep the accumulation's format (see the post pass).
constexpr VkFormat chain_format = VK_FORMAT_R32G32B32A32_SFLOAT;
constexpr uint32_t region_volumetric = 87;

// The set layout and the descriptor writes both use these constants; the shader's binding numbers
// have to agree with them.
constexpr uint32_t binding_frame_constants = 10;
constexpr uint32_t binding_cascades = 2;
constexpr uint32_t binding_compare = 58;
constexpr uint32_t binding_depth = 6;
constexpr uint32_t binding_source = 8;

}  // namespace

Volumetric_Settings volumetric_settings(const wire::RenderSettings& s) {
    Volumetric_Settings v;
    if (!(s.heavy_effects & 4u) || !(s.volumetric_flags & 7u)) return v;
    v.enabled = true;
    v.mode = s.volumetric_flags & 7u;
    v.before_bloom = (s.volumetric_flags & 8u) != 0;
    // Bits 8 and 9 are a power of two over 32: flags 0x201 give mode 1 and 32 << 2 = 128 steps.
    v.steps = 32u << ((s.volumetric_flags >> 8) & 3u);
    // Two 16-bit fractions share a word; the shift brings the upper one down for the second value.
    v.medium_a = wire::unpack_fraction16(s.volumetric_medium, 0.005f, 2.0f);
    v.medium_b = wire::unpack_fraction16(s.volumetric_medium >> 16, 0.1f, 8.0f);
    v.scatter_a = wire::unpack_fraction16(s.volumetric_scatter, -0.9f, 0.9f);
    v.scatter_b = wire::unpack_fraction16(s.volumetric_scatter >> 16, 0.0f, 8.0f);
    // Red sits in the highest of the three bytes: 0xFF8000 becomes (1, 0.502, 0), with no transfer
    // curve applied here.
    v.colour = {float((s.volumetric_color >> 16) & 0xFFu) / 255.0f, float((s.volumetric_color >> 8) & 0xFFu) / 255.0f,
                float(s.volumetric_color & 0xFFu) / 255.0f};
    return v;
}

float scene_extent(const std::array<float, 6>& b) {
    float e = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        const float side = b[size_t(axis) + 3] - b[size_t(axis)];
        // A NaN side fails the comparison and an infinite one the finite test, so the box (0, 0,
        // 0, 4, 2, -1) gives 4. A box with no usable side gives 0, which volumetric_runs turns
        // away.
        if (side > e && std::isfinite(side)) e = side;
    }
    return e;
}

std::array<float, 16> camera_inverse_view_projection(const Request_View& request) {
    const Mat4 inverse = inverse_view_projection_of(request);
    std::array<float, 16> out{};
    std::copy(std::begin(inverse.m), std::end(inverse.m), out.begin());
    return out;
}

Volumetric_Push volumetric_push_of(const Request_View& request, const Volumetric_Settings& v, float extent) {
    const wire::CameraRecord& c = request.header.camera;
    Volumetric_Push p;
    const std::array<float, 16> inverse = camera_inverse_view_projection(request);
    std::copy(inverse.begin(), inverse.end(), p.inverse_view_projection);
    p.eye[0] = finite_or_zero(c.eye_x);
    p.eye[1] = finite_or_zero(c.eye_y);
    p.eye[2] = finite_or_zero(c.eye_z);
    p.steps = float(v.steps);
    const bool sized = extent > 0.0f && std::isfinite(extent);
    // Dividing by the extent makes the look independent of scene scale: 0.5 over an extent of 10
    // is 0.05 per unit, so a ray crossing the whole extent gathers 0.5 again. A tiny extent can
    // overflow the division, hence the finite check on the quotient.
    p.density = sized ? finite_or_zero(v.medium_a / extent) : 0.0f;
    p.scatter_a = v.scatter_a;
    p.scatter_b = v.scatter_b;
    // An extent of 10 with a reach of 2 stops at 20 units; a reach of 8 sends 0, which stands for
    // no bound rather than no distance.
    p.range = sized && v.medium_b < 8.0f ? finite_or_zero(extent * v.medium_b) : 0.0f;
    std::copy(v.colour.begin(), v.colour.end(), p.colour);
    p.mode = float(v.mode);
    return p;
}

// The reset discards handles without destroying them, so a pass that is still live has to go
// through volumetric_destroy first.
Vk_Error volumetric_create(const Device& device, Volumetric_Pass& p) {
    p = Volumetric_Pass{};
    p.device = &device;
    // Works after any step, because volumetric_destroy skips null handles; it needs p.device,
    // which is why that is set beforehand.
    auto fail = [&](Vk_Error e) {
        volumetric_destroy(p);
        return e;
    };
    auto made = [](VkResult r) { return vk_check(r, Vk_Error::No_Feature); };
    constexpr VkShaderStageFlags F = VK_SHADER_STAGE_FRAGMENT_BIT;
    const VkDescriptorSetLayoutBinding bindings[] = {
        {binding_frame_constants, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, F, nullptr},
        {binding_cascades, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, F, nullptr},
        {binding_compare, VK_DESCRIPTOR_TYPE_SAMPLER, 1, F, nullptr},
        {binding_depth, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, F, nullptr},
        {binding_source, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, F, nullptr},
    };
    VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    set_info.bindingCount = uint32_t(std::size(bindings));
    set_info.pBindings = bindings;
    Vk_Error e = made(vk.vkCreateDescriptorSetLayout(device.device, &set_info, nullptr, &p.set_layout));
    if (e != Vk_Error::None) return fail(e);
    // The 112-byte block stays within the 128 bytes of push constants that Vulkan guarantees on
    // every device.
    const VkPushConstantRange range{F, 0, uint32_t(sizeof(Volumetric_Push))};
    VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layout_info.setLayoutCount = 1;
    layout_info.pSetLayouts = &p.set_layout;
    layout_info.pushConstantRangeCount = 1;
    layout_info.pPushConstantRanges = &range;
    if ((e = made(vk.vkCreatePipelineLayout(device.device, &layout_info, nullptr, &p.layout))) != Vk_Error::None)
        return fail(e);
    if ((e = create_sampler(device, {.filter = VK_FILTER_LINEAR}, p.linear)) != Vk_Error::None) return fail(e);
    if ((e = create_sampler(device, {.filter = VK_FILTER_NEAREST}, p.nearest)) != Vk_Error::None) return fail(e);
    // With comparison on, linear filtering blends the pass or fail results of neighbouring texels,
    // which softens shadow edges.
    if ((e = create_sampler(device, {.filter = VK_FILTER_LINEAR, .compare = true}, p.compare)) != Vk_Error::None)
        return fail(e);
    // One entry per binding of the layout above, so the combined image sampler appears twice; a
    // new binding needs an entry here too.
    const VkDescriptorType types[] = {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE,
                                      VK_DESCRIPTOR_TYPE_SAMPLER, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                                      VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER};
    if ((e = create_descriptor_pool(device, std::span<const VkDescriptorType>(types), uint32_t(p.sets.size()), false,
                                    p.pool)) != Vk_Error::None)
        return fail(e);
    if ((e = allocate_sets(device, p.pool, p.set_layout, p.sets)) != Vk_Error::None) return fail(e);
    Graphics_Pipeline_Desc desc;
    desc.vert = "fullscreen.vert";
    desc.frag = "volumetric.frag";
    desc.layout = p.layout;
    // Has to equal the format of the destination image given to volumetric_record, as the pipeline
    // is built for this one attachment format.
    desc.colour_formats[0] = chain_format;
    if ((e = create_graphics_pipeline(device, desc, p.pipeline)) != Vk_Error::None) return fail(e);
    return Vk_Error::None;
}

// The GPU must have finished with the pass's objects. The final reset clears the device pointer,
// so a second call destroys nothing.
void volumetric_destroy(Volumetric_Pass& p) {
    if (!p.device) {
        p = Volumetric_Pass{};
        return;
    }
    const VkDevice d = p.device->device;
    if (p.pipeline) vk.vkDestroyPipeline(d, p.pipeline, nullptr);
    // Destroying the pool also frees the sets allocated from it, so they need no call of their
    // own.
    if (p.pool) vk.vkDestroyDescriptorPool(d, p.pool, nullptr);
    for (VkSampler s : {p.linear, p.nearest, p.compare})
        if (s) vk.vkDestroySampler(d, s, nullptr);
    if (p.layout) vk.vkDestroyPipelineLayout(d, p.layout, nullptr);
    if (p.set_layout) vk.vkDestroyDescriptorSetLayout(d, p.set_layout, nullptr);
    p = Volumetric_Pass{};
}

// The pointer tests come before the reads through them. A pass whose creation failed was reset and
// has a null pipeline, so it is turned down here; a NaN extent fails the comparison with 0.
bool volumetric_runs(const Volumetric_Inputs* in, const Volumetric_Settings& v) {
    return in && v.enabled && in->pass && in->pass->pipeline && in->frame_constants && in->cascades &&
           in->extent > 0.0f && std::isfinite(in->extent);
}

// Source and destination must be different images, since one is sampled while the other is drawn
// to.
Gpu_Image& volumetric_record(VkCommandBuffer cb, const Volumetric_Inputs& in, const Request_View& request,
                             const Volumetric_Settings& v, Gpu_Image& depth, Gpu_Image& source,
                             Gpu_Image& destination) {
    if (!volumetric_runs(&in, v)) return source;
    Volumetric_Pass& p = *in.pass;
    // Slot 5 takes set 1 of the four. A set may not be rewritten while a submitted command buffer
    // still uses it, so frames in flight together need slots that differ modulo 4.
    const VkDescriptorSet set = p.sets[in.slot % p.sets.size()];
    const VkDescriptorBufferInfo constants{in.frame_constants, 0, VK_WHOLE_SIZE};
    // These layouts are promises to the driver: the cascades, depth and source must be in them
    // when the draw executes. For the bare comparison sampler the view and layout are ignored.
    const VkDescriptorImageInfo images[] = {
        {VK_NULL_HANDLE, in.cascades, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL},
        {p.compare, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED},
        {p.nearest, depth.view, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL},
        {p.linear, source.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
    };
    // Runs parallel to the images array: entry i gives the binding and type for image i, so both
    // must keep the same order.
    const std::pair<uint32_t, VkDescriptorType> image_bindings[] = {
        {binding_cascades, VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE},
        {binding_compare, VK_DESCRIPTOR_TYPE_SAMPLER},
        {binding_depth, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER},
        {binding_source, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER},
    };
    std::array<VkWriteDescriptorSet, 5> writes{};
    writes[0] = buffer_write(set, binding_frame_constants, &constants);
    for (size_t i = 0; i < std::size(image_bindings); ++i)
        writes[i + 1] = image_write(set, image_bindings[i].first, &images[i], image_bindings[i].second);
    // The update has to precede the draw, because changing a set after it was bound would
    // invalidate the command buffer.
    vk.vkUpdateDescriptorSets(p.device->device, uint32_t(writes.size()), writes.data(), 0, nullptr);
    const Volumetric_Push push = volumetric_push_of(request, v, in.extent);
    const int32_t region = in.context ? timing_open(cb, *in.context, region_volumetric) : -1;
    record_fullscreen_pass(cb, p.layout, p.pipeline, set, &push, sizeof push, destination, nullptr);
    if (in.context) timing_close(cb, *in.context, region);
    // Makes the colour just written visible to a later fragment shader that samples it.
    image_transition(cb, destination, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                     VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    return destination;
}

}  // namespace tarnwick::render
