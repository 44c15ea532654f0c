/*
 * Finds what lies under one pixel by drawing the scene into a small window of integer targets
 * around it and letting compute shaders write the answer to a buffer the CPU can read. pick_create
 * makes what the slots share, and pick_ensure_slot makes a slot's images and buffers on first use,
 * writes its parameters and records the scene's pick, then the splats'. pick_read_back collects
 * the answer once the GPU has finished those commands. The slot's recorded flag links the two
 * halves: it is set only after a full recording and cleared by the reading. A slot must not be
 * recorded again while its earlier commands are pending, because its buffers and descriptor set
 * are rewritten.
 */
#include "passes/pick/pick.h"

#include <algorithm>
#include <cstring>

#include "frame_data/frame_math.h"
#include "gpu/descriptor_pool.h"
#include "gpu/pipeline.h"
#include "gpu/rendering.h"
#include "gpu/sampler.h"
#include "gpu/vk_dispatch.h"
#include "passes/forward/forward_setup.h"
#include "passes/forward/scene_upload.h"
#include "passes/shadow/shadow_draw.h"

namespace tarnwick::render {

namespace {

// Unsigned 32-bit channels carry whole numbers exactly, where a 32-bit float starts to skip
// integers above 2^24.
constexpr VkFormat target_format = VK_FORMAT_R32G32B32A32_UINT;
constexpr uint32_t draw_push_bytes = 96;
constexpr uint32_t depth_push_bytes = 16;

// The matrix takes 64 bytes, the four scalars 16 and the tail 16, which makes the 96 of the push
// range. Vulkan guarantees at least 128, so no device limit has to be asked for.
struct Pick_Draw_Push {
    float view_projection[16] = {};
    float material = 0.0f;
    uint32_t zero = 0;
    uint32_t first_triangle = 0;
    uint32_t object = 0;
    uint32_t tail[4] = {};
};
static_assert(sizeof(Pick_Draw_Push) == draw_push_bytes);

auto made(VkResult r) { return vk_check(r, Vk_Error::No_Feature); }

// The low 16 bits hold the first object and bits 16 to 30 the count: 0x00030005 covers objects 5,
// 6 and 7. Bit 31 is masked off here and left to the caller. A count of zero matches nothing, so a
// word of 0 is an empty range. The first comparison must stay in front, since the unsigned
// subtraction would wrap for smaller objects.
bool in_range(uint32_t object, uint32_t word) {
    const uint32_t first = word & 0xFFFFu, count = (word >> 16) & 0x7FFFu;
    return object >= first && object - first < count;
}

// The slot's images and buffers; false (the slot released) on a failure.
bool slot_make(Pick_Pass& p, Pick_Slot& s, const Device& device) {
    // Whatever the slot still holds goes first, so a remake does not leak it. The release also
    // clears s.device, so the assignment has to come after it.
    pick_slot_release(s, *p.allocator);
    s.device = &device;
    Gpu_Allocator& a = *p.allocator;
    Vk_Error e = Vk_Error::None;
    // Once one allocation fails, e keeps that error and the remaining ones are skipped, down to
    // the single check below.
    for (Gpu_Image& t : s.targets)
        if (e == Vk_Error::None)
            e = alloc_image_ms(a, t, pick_window_side, pick_window_side, 1, target_format,
                               VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, 1);
    if (e == Vk_Error::None)
        e = alloc_image_ms(a, s.depth, pick_window_side, pick_window_side, 1, VK_FORMAT_D32_SFLOAT,
                           VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, 1);
    if (e == Vk_Error::None)
        e = alloc_buffer(a, s.params, sizeof(Pick_Params), VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true, false, false);
    // The 64 bytes are the sixteen words that pick_read_back copies out.
    if (e == Vk_Error::None) e = alloc_buffer(a, s.result, 64, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true, true, false);
    // A missing mapping counts as a failure as well, because the parameters are written and the
    // result is read through these pointers.
    if (e != Vk_Error::None || !s.params.allocation.mapped || !s.result.allocation.mapped) {
        pick_slot_release(s, a);
        return false;
    }
    // The set is null on a device without geometry shaders, where the scene's pick is not
    // recorded. It is written just once per slot because its images and buffers live as long as
    // the slot's; the bindings follow the order of the layout in pick_create.
    if (s.resolve_set) {
        VkDescriptorImageInfo images[3];
        for (int i = 0; i < 3; ++i) images[i] = {p.sampler, s.targets[i].view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        const VkDescriptorBufferInfo buffers[2] = {{s.params.buffer, 0, VK_WHOLE_SIZE},
                                                   {s.result.buffer, 0, VK_WHOLE_SIZE}};
        const VkWriteDescriptorSet writes[5] = {
            image_write(s.resolve_set, 0, &images[0]),   image_write(s.resolve_set, 1, &images[1]),
            image_write(s.resolve_set, 2, &images[2]),   buffer_write(s.resolve_set, 3, &buffers[0]),
            buffer_write(s.resolve_set, 4, &buffers[1]),
        };
        vk.vkUpdateDescriptorSets(device.device, 5, writes, 0, nullptr);
        s.resolve_written = true;
    }
    return true;
}

}  // namespace

// The low 16 bits are x and the high 16 bits y, both counted from 1, so x may equal the width and
// 0x00010001 is the first pixel. For example, 0x00020003 gives x 3 and y 2. A zero in either half
// means no pixel.
std::optional<std::array<uint32_t, 2>> pick_pixel_of(uint32_t pick_pixel, uint32_t width, uint32_t height) {
    const uint32_t x = pick_pixel & 0xFFFFu, y = pick_pixel >> 16;
    if (pick_pixel == 0 || x == 0 || y == 0 || x > width || y > height) return std::nullopt;
    return std::array<uint32_t, 2>{x, y};
}

// The pixel is expected to have passed pick_pixel_of, as nothing is checked again here. The matrix
// is used without adding a jitter, unlike in the overlay passes.
Pick_Params pick_params_of(const Request_View& request, uint32_t pick_pixel, uint32_t width, uint32_t height) {
    Pick_Params p;
    const Mat4 vp = view_projection_of(request);
    const Mat4 inverse = matrix_inverse(vp);
    std::copy(std::begin(vp.m), std::end(vp.m), p.view_projection);
    std::copy(std::begin(inverse.m), std::end(inverse.m), p.inverse_view_projection);
    const wire::CameraRecord& c = request.header.camera;
    p.eye[0] = c.eye_x;
    p.eye[1] = c.eye_y;
    p.eye[2] = c.eye_z;
    const float x = float(pick_pixel & 0xFFFFu), y = float(pick_pixel >> 16);
    // Taking 1 makes the coordinate zero-based and a further 16 puts the pixel at texel 16 of the
    // window. An x of 100 is column 99, so the origin is 83 and the centre 99.5. Near the frame's
    // edge the origin is negative: x 1 gives -16.
    p.origin[0] = x - 17.0f;
    p.origin[1] = y - 17.0f;
    p.output_size[0] = float(width);
    p.output_size[1] = float(height);
    p.centre[0] = (x - 1.0f) + 0.5f;
    p.centre[1] = (y - 1.0f) + 0.5f;
    p.pick_pixel = pick_pixel;
    return p;
}

// The pick_skip range applies whatever its top bit says, while an outline range leaves its objects
// out only with bit 31 clear. So 0x00030005 among the outlines hides objects 5 to 7 from the pick,
// and 0x80030005 keeps them pickable.
bool pick_skips_object(uint32_t object, uint32_t pick_skip, const uint32_t (&outline_ranges)[8]) {
    if (in_range(object, pick_skip)) return true;
    for (const uint32_t word : outline_ranges)
        if (!(word & 0x80000000u) && in_range(object, word)) return true;
    return false;
}

std::array<std::array<float, 4>, 6> pick_planes(const Request_View& request, uint32_t x, uint32_t y, uint32_t width,
                                                uint32_t height) {
    const Mat4 vp = view_projection_of(request);
    // The matrix is stored by columns, so a row is gathered with a stride of four.
    auto row = [&](int r) { return std::array<float, 4>{vp.m[r], vp.m[4 + r], vp.m[8 + r], vp.m[12 + r]}; };
    const auto r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    // The floor of 1 keeps the divisions below defined for an empty size.
    const float w = float(std::max(width, 1u)), h = float(std::max(height, 1u));
    const float px = float(x) - 1.0f, py = float(y) - 1.0f;
    // These are the pixel's coordinates in the -1 to 1 range, with y turned over because pixel
    // rows count downwards.
    const float sx = 2.0f * px / w - 1.0f, sy = 1.0f - 2.0f * py / h;
    std::array<float, 4> X{}, Y{};
    for (int i = 0; i < 4; ++i) {
        // Scaling by w / 32 makes the planes below meet 16 pixels to either side of sx. For a
        // width of 1920, 16 pixels are 32 / 1920 of the -1 to 1 range, and at that distance X
        // equals the w row.
        X[i] = (w / 32.0f) * (r0[i] - sx * r3[i]);
        Y[i] = (h / 32.0f) * (r1[i] - sy * r3[i]);
    }
    std::array<std::array<float, 4>, 6> planes{};
    for (int i = 0; i < 4; ++i) {
        // A point is inside where all six are at least zero; the last two are Vulkan's depth
        // range, z between 0 and w. The planes are not normalised, so their values are scaled
        // distances and only the sign can be relied on.
        planes[0][i] = r3[i] + X[i];
        planes[1][i] = r3[i] - X[i];
        planes[2][i] = r3[i] + Y[i];
        planes[3][i] = r3[i] - Y[i];
        planes[4][i] = r2[i];
        planes[5][i] = r3[i] - r2[i];
    }
    return planes;
}

Vk_Error pick_create(const Device& device, VkDescriptorSetLayout forward_set_layout, Pick_Pass& p,
                     Gpu_Allocator& allocator) {
    // Both pointers are kept, so the device and the allocator must outlive the pass. They are set
    // before anything is made, because pick_destroy needs them to clean up after a failure.
    p = Pick_Pass{};
    p.device = &device;
    p.allocator = &allocator;
    auto fail = [&](Vk_Error e) {
        pick_destroy(p);
        return e;
    };
    const VkDevice d = device.device;
    Vk_Error e = create_sampler(device, Sampler_Desc{}, p.sampler);
    if (e != Vk_Error::None) return fail(e);
    // The splats' pick, on every device.
    const VkDescriptorType depth_bindings[3] = {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                                                VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER};
    if ((e = create_compute_layout(device, depth_bindings, depth_push_bytes, p.depth_set_layout, p.depth_layout)) !=
        Vk_Error::None)
        return fail(e);
    if ((e = create_descriptor_pool(device, depth_bindings, 4, false, p.depth_pool)) != Vk_Error::None) return fail(e);
    // The sets belong to the pool and go with it. That is why pick_slot_release leaves them alone
    // and a slot can be made again without a new one.
    for (Pick_Slot& s : p.slots) {
        VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        alloc.descriptorPool = p.depth_pool;
        alloc.descriptorSetCount = 1;
        alloc.pSetLayouts = &p.depth_set_layout;
        if ((e = made(vk.vkAllocateDescriptorSets(d, &alloc, &s.depth_set))) != Vk_Error::None) return fail(e);
    }
    if ((e = create_compute_pipeline(device, "pick_depth.comp", p.depth_layout, VK_NULL_HANDLE, p.depth)) !=
        Vk_Error::None)
        return fail(e);
    // The scene's pick needs the geometry stage.
    if (!device.geometry_shader) return Vk_Error::None;
    const VkPushConstantRange push{
        VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_GEOMETRY_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, draw_push_bytes};
    VkPipelineLayoutCreateInfo draw_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    draw_info.setLayoutCount = 1;
    // The layout is borrowed so that the forward pass's material sets can be bound to this
    // pipeline. It belongs to the caller, and pick_destroy does not destroy it.
    draw_info.pSetLayouts = &forward_set_layout;
    draw_info.pushConstantRangeCount = 1;
    draw_info.pPushConstantRanges = &push;
    if ((e = made(vk.vkCreatePipelineLayout(d, &draw_info, nullptr, &p.draw_layout))) != Vk_Error::None)
        return fail(e);
    Graphics_Pipeline_Desc desc;
    desc.vert = "shadow_placed.vert";
    desc.geom = "pick.geom";
    desc.frag = "pick.frag";
    desc.layout = p.draw_layout;
    for (VkFormat& f : desc.colour_formats) f = target_format;
    desc.depth_format = VK_FORMAT_D32_SFLOAT;
    // Depth is tested and written, so the nearest surface is left in the targets whatever the
    // batch order. With culling off, back faces can be picked too.
    desc.depth_compare = VK_COMPARE_OP_LESS;
    desc.depth_write = true;
    desc.cull_mode = VK_CULL_MODE_NONE;
    // The second stream advances 36 bytes per vertex, of which the attributes below read the first
    // 20. These strides have to match the buffers bound in record_scene_pick.
    desc.vertex_bindings = {{0, 12, VK_VERTEX_INPUT_RATE_VERTEX}, {1, 36, VK_VERTEX_INPUT_RATE_VERTEX}};
    desc.vertex_attributes = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
                              {1, 1, VK_FORMAT_R32G32B32_SFLOAT, 0},
                              {2, 1, VK_FORMAT_R32G32_SFLOAT, 12}};
    if ((e = create_graphics_pipeline(device, desc, p.draw)) != Vk_Error::None) return fail(e);
    // Three targets, then the parameters, then the result: slot_make writes the set in this same
    // order.
    const VkDescriptorType bindings[5] = {
        VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
        VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER};
    if ((e = create_compute_layout(device, bindings, 0, p.resolve_set_layout, p.resolve_layout)) != Vk_Error::None)
        return fail(e);
    if ((e = create_descriptor_pool(device, bindings, 4, false, p.resolve_pool)) != Vk_Error::None) return fail(e);
    for (Pick_Slot& s : p.slots) {
        VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        alloc.descriptorPool = p.resolve_pool;
        alloc.descriptorSetCount = 1;
        alloc.pSetLayouts = &p.resolve_set_layout;
        if ((e = made(vk.vkAllocateDescriptorSets(d, &alloc, &s.resolve_set))) != Vk_Error::None) return fail(e);
    }
    if ((e = create_compute_pipeline(device, "pick.comp", p.resolve_layout, VK_NULL_HANDLE, p.resolve)) !=
        Vk_Error::None)
        return fail(e);
    return Vk_Error::None;
}

// Clearing the device makes pick_ensure_slot build the slot anew, and clearing recorded makes a
// later pick_read_back return an empty answer. The GPU must be done with the slot before this is
// called.
void pick_slot_release(Pick_Slot& s, Gpu_Allocator& allocator) {
    for (Gpu_Image& t : s.targets) gpu_image_destroy(allocator, t);
    gpu_image_destroy(allocator, s.depth);
    gpu_buffer_destroy(allocator, s.params);
    gpu_buffer_destroy(allocator, s.result);
    s.device = nullptr;
    s.resolve_written = false;
    s.recorded = false;
}

void pick_destroy(Pick_Pass& p) {
    if (!p.device) {
        p = Pick_Pass{};
        return;
    }
    const VkDevice d = p.device->device;
    // The slots go first, while the pass still knows its allocator. A pass that was only partly
    // made is handled too, since each handle below is tested.
    if (p.allocator)
        for (Pick_Slot& s : p.slots) pick_slot_release(s, *p.allocator);
    for (VkPipeline pipeline : {p.draw, p.resolve, p.depth})
        if (pipeline) vk.vkDestroyPipeline(d, pipeline, nullptr);
    if (p.resolve_pool) vk.vkDestroyDescriptorPool(d, p.resolve_pool, nullptr);
    if (p.depth_pool) vk.vkDestroyDescriptorPool(d, p.depth_pool, nullptr);
    if (p.depth_layout) vk.vkDestroyPipelineLayout(d, p.depth_layout, nullptr);
    if (p.depth_set_layout) vk.vkDestroyDescriptorSetLayout(d, p.depth_set_layout, nullptr);
    if (p.sampler) vk.vkDestroySampler(d, p.sampler, nullptr);
    if (p.draw_layout) vk.vkDestroyPipelineLayout(d, p.draw_layout, nullptr);
    if (p.resolve_layout) vk.vkDestroyPipelineLayout(d, p.resolve_layout, nullptr);
    if (p.resolve_set_layout) vk.vkDestroyDescriptorSetLayout(d, p.resolve_set_layout, nullptr);
    p = Pick_Pass{};
}

namespace {

// Draws the window, then resolves it into the slot's result buffer. The viewport keeps full-frame
// size and is moved: for x 100, y 50 and a height of 1080 it starts at -83 and 1047 with height
// -1080, so column 99 lands on 16 and row 49 on -33 + 49 = 16. It begins its own rendering, so it
// must be called outside one.
void record_scene_pick(VkCommandBuffer cb, Pick_Pass& p, Pick_Slot& s, Forward_Pass& f, const Request_View& request,
                       const Pick_Params& params, std::array<uint32_t, 2> pixel, uint32_t width, uint32_t height) {
    const auto [x, y] = pixel;

    for (Gpu_Image& t : s.targets)
        image_transition(cb, t, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                         VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
    image_transition(cb, s.depth, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                     VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
                     VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT);
    VkRenderingAttachmentInfo colour[3];
    for (int i = 0; i < 3; ++i)
        colour[i] = colour_attachment(s.targets[i].view, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE);
    // The depth serves only the test within this rendering and is not read afterwards, so its
    // contents need not be stored.
    const VkRenderingAttachmentInfo depth = depth_attachment(s.depth.view, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                                                             VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_DONT_CARE);
    begin_rendering(cb, pick_window_side, pick_window_side, colour, &depth);
    // The flipped full-frame viewport, shifted so that the picked pixel
    // lands on texel (16, 16).
    const VkViewport viewport{-(float(x) - 17.0f), float(height) - (float(y) - 17.0f), float(width),
                              -float(height), 0.0f, 1.0f};
    // The viewport is normally far larger than the targets, so the scissor holds the drawing to
    // the window.
    const VkRect2D scissor{{0, 0}, {pick_window_side, pick_window_side}};
    vk.vkCmdSetViewport(cb, 0, 1, &viewport);
    vk.vkCmdSetScissor(cb, 0, 1, &scissor);
    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p.draw);
    const Forward_Scene& scene = f.scene;
    const VkBuffer vertex_buffers[2] = {scene.position_buffer.buffer, scene.attribute_buffer.buffer};
    const VkDeviceSize offsets[2] = {0, 0};
    vk.vkCmdBindVertexBuffers(cb, 0, 2, vertex_buffers, offsets);
    vk.vkCmdBindIndexBuffer(cb, scene.index_buffer.buffer, 0, VK_INDEX_TYPE_UINT32);
    // These take the one-based pixel as it is; pick_planes subtracts the 1 itself.
    const Frustum_Planes planes = pick_planes(request, x, y, width, height);
    Pick_Draw_Push push;
    std::copy(std::begin(params.view_projection), std::end(params.view_projection), push.view_projection);
    const wire::RenderSettings& settings = request.header.settings;
    // Every batch of every object not left out (an object's batches follow
    // each other; the batch names its object).
    for (const Draw_Batch& b : scene.batches) {
        if (pick_skips_object(b.object, settings.pick_skip, settings.outline_ranges)) continue;
        // The material test guards the index into material_sets just below, and a batch with no
        // indices has nothing to draw.
        if (b.material >= scene.material_sets.size() || b.index_count == 0) continue;
        // The box is used for culling only in a static scene. In any other scene the batch is
        // drawn even when its box misses the window.
        if (scene.is_static && !frustum_overlaps_box(planes, b.world_box)) continue;
        vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, p.draw_layout, 0, 1,
                                   &scene.material_sets[b.material], 0, nullptr);
        push.material = float(b.material);
        // The primitive counter restarts at zero in each draw, so the batch's offset is passed
        // along: a first index of 300 means 100 triangles come before it.
        push.first_triangle = b.first_index / 3;
        push.object = b.object;
        vk.vkCmdPushConstants(cb, p.draw_layout,
                              VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_GEOMETRY_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
                              0, sizeof push, &push);
        vk.vkCmdDrawIndexed(cb, b.index_count, 1, b.first_index, 0, 0);
    }
    vk.vkCmdEndRendering(cb);
    // Besides changing the layout, this makes the compute shader wait for the colour writes;
    // without it the dispatch could read texels not yet drawn.
    for (Gpu_Image& t : s.targets)
        image_transition(cb, t, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                         VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, p.resolve);
    vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, p.resolve_layout, 0, 1, &s.resolve_set, 0,
                               nullptr);
    vk.vkCmdDispatch(cb, 1, 1, 1);
}

// The splat layer's depth at the pixel, merged into the scene's answer
// (or written alone when the scene pick did not run).
void record_splat_pick(VkCommandBuffer cb, Pick_Pass& p, Pick_Slot& s, Gpu_Image& splat_depth, bool scene_ran) {
    // Both dispatches use the same result buffer, so the second has to see the first one's writes.
    // When no scene pick was recorded there is nothing to wait for.
    if (scene_ran)
        memory_barrier(cb, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT,
                       VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                       VK_ACCESS_2_SHADER_STORAGE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT);
    image_transition(cb, splat_depth, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL,
                     VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    const VkDescriptorImageInfo image{p.sampler, splat_depth.view, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL};
    const VkDescriptorBufferInfo buffers[2] = {{s.params.buffer, 0, VK_WHOLE_SIZE}, {s.result.buffer, 0, VK_WHOLE_SIZE}};
    const VkWriteDescriptorSet writes[3] = {image_write(s.depth_set, 0, &image), buffer_write(s.depth_set, 1, &buffers[0]),
                                            buffer_write(s.depth_set, 2, &buffers[1])};
    // The splat image is the caller's and may differ between calls, so this set is written each
    // time, unlike the resolve set. Vulkan forbids that while a pending command buffer uses the
    // set.
    vk.vkUpdateDescriptorSets(p.device->device, 3, writes, 0, nullptr);
    // The layer's size: the pixel is in output units, the layer at the
    // render size.
    const uint32_t push[4] = {splat_depth.width, splat_depth.height, scene_ran ? 1u : 0u, 0u};
    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, p.depth);
    vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, p.depth_layout, 0, 1, &s.depth_set, 0, nullptr);
    vk.vkCmdPushConstants(cb, p.depth_layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof push, push);
    vk.vkCmdDispatch(cb, 1, 1, 1);
}

}  // namespace

void pick_ensure_slot(VkCommandBuffer cb, Pick_Pass& p, Forward_Pass& f, const Request_View& request,
                      uint32_t slot_index, uint32_t width, uint32_t height, Gpu_Image* splat_depth) {
    Pick_Slot& s = p.slots.at(slot_index);
    // Cleared before any return, so a call that records nothing cannot leave an older answer to be
    // read as this one's.
    s.recorded = false;
    const uint32_t pick_pixel = request.header.settings.pick_pixel;
    const bool scene_source = p.draw && p.resolve && scene_resident(f, request.header.scene_id);
    const bool splat_source = p.depth && splat_depth && splat_depth->view;
    const auto pixel = pick_pixel_of(pick_pixel, width, height);
    // One source is enough to go on; without a valid pixel neither is recorded.
    if ((!scene_source && !splat_source) || !pixel || !p.device) return;
    // A slot is built at its first pick and then reused, until it is released or the pass's device
    // is a different one.
    if (!(s.device == p.device && s.result.buffer) && !slot_make(p, s, *p.device)) return;
    const Pick_Params params = pick_params_of(request, pick_pixel, width, height);
    std::memcpy(s.params.allocation.mapped, &params, sizeof params);
    // The mapped memory may not be coherent, in which case the GPU sees the parameters only after
    // a flush.
    allocation_flush(*p.allocator, s.params.allocation);
    // The scene comes first because the splat pick merges into the answer it leaves.
    if (scene_source) record_scene_pick(cb, p, s, f, request, params, *pixel, width, height);
    if (splat_source) record_splat_pick(cb, p, s, *splat_depth, scene_source);
    // This makes the shader's writes available to the CPU, but it does not wait: the reader still
    // needs to know that the command buffer has completed.
    memory_barrier(cb, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT,
                   VK_PIPELINE_STAGE_2_HOST_BIT, VK_ACCESS_2_HOST_READ_BIT);
    s.recorded = true;
    s.recorded_pixel = pick_pixel;
}

Pick_Answer pick_read_back(Pick_Pass& p, uint32_t slot_index) {
    Pick_Answer a;
    // An index out of range gives an empty answer here, whereas pick_ensure_slot throws through
    // at().
    if (slot_index >= p.slots.size()) return a;
    Pick_Slot& s = p.slots[slot_index];
    const bool recorded = s.recorded;
    // Clearing the flag means a recording is answered once; a second call gets the default answer.
    s.recorded = false;
    if (!recorded || !s.result.allocation.mapped) return a;
    // Host-visible memory that is not coherent is made visible first.
    allocation_invalidate(*p.allocator, s.result.allocation);
    uint32_t words[16];
    std::memcpy(words, s.result.allocation.mapped, sizeof words);
    a.kind = words[0] & 7u;
    // The pixel comes from the CPU's own record and not from the buffer, so the caller can match
    // the answer to the request that asked for it.
    a.pixel = s.recorded_pixel;
    a.word2 = words[2];
    // Words 3 to 14 are copied, twelve in all; words 1 and 15 are not passed on.
    std::copy(words + 3, words + 15, a.words.begin());
    return a;
}

}  // namespace tarnwick::render
