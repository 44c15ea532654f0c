// The thin-walls view: on the first frame that asks for it the 54 MiB
// measurement buffer and its pipeline are made; every frame binds the buffer
// (or the placeholder) at binding 52 of the material sets; the measurement
// rasterises the model along each world axis into 768 x 768 cells, and
// thin_walls.frag keeps the eight nearest surface depths of each cell.
#include <algorithm>
#include <cstring>

#include "gpu/descriptor_pool.h"
#include "gpu/log_stream.h"
#include "gpu/pipeline.h"
#include "gpu/rendering.h"
#include "gpu/vk_dispatch.h"
#include "passes/forward/scene_upload.h"
#include "passes/shadow/shadow_pass.h"

namespace tarnwick::render {

namespace {

// Three axes of 768 x 768 cells with eight depths of four bytes come to 56623104 bytes, the 54 MiB
// of the buffer, so this size and the buffer's have to change together.
constexpr uint32_t cells = 768;
constexpr uint32_t mode_thin_walls = 22;

// With `to_transfer`, earlier shader access finishes before the buffer is written by commands;
// without it, those writes become visible to the shader. Both transfer stages are named so that
// one barrier serves the header update and the fill.
void storage_barrier(VkCommandBuffer cb, VkBuffer buffer, bool to_transfer) {
    const VkPipelineStageFlags2 shader = VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT;
    const VkAccessFlags2 storage = VK_ACCESS_2_SHADER_STORAGE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT;
    const VkPipelineStageFlags2 transfer = VK_PIPELINE_STAGE_2_COPY_BIT | VK_PIPELINE_STAGE_2_CLEAR_BIT;
    if (to_transfer)
        buffer_barrier(cb, buffer, shader, storage, transfer, VK_ACCESS_2_TRANSFER_WRITE_BIT);
    else
        buffer_barrier(cb, buffer, transfer, VK_ACCESS_2_TRANSFER_WRITE_BIT, shader, storage);
}

}  // namespace

Thin_Wall_Header thin_walls_header(const Forward_Pass& f, const Request_View& request) {
    Thin_Wall_Header h;
    Box6 box = scene_drawn_bounds(f.scene);
    // The negated test also catches a NaN bound, which `>` would let through. A unit box around
    // the origin then keeps the header finite.
    if (!(box[0] <= box[3])) box = {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    for (int a = 0; a < 3; ++a) {
        // Two percent on each side keeps the outer surfaces off the edge of the grid and the depth
        // range. An axis from 0 to 1 becomes about -0.02 to 1.02, and a flat axis still gets the
        // small constant.
        const float pad = 0.02f * (box[size_t(a + 3)] - box[size_t(a)]) + 1e-6f;
        h.min[a] = box[size_t(a)] - pad;
        h.max[a] = box[size_t(a + 3)] + pad;
    }
    h.valid = f.scene.uploaded && f.shadow.layout ? 1.0f : 0.0f;
    std::memcpy(&h.thin_wall_min, &request.header.settings.thin_wall_min, 4);
    return h;
}

std::array<float, 16> thin_walls_axis_matrix(const Thin_Wall_Header& h, uint32_t axis) {
    // Column-major: clip x from world axis (a + 1) % 3, clip y from
    // (a + 2) % 3 over the padded box, depth 0 to 1 along axis a.
    std::array<float, 16> m{};
    const uint32_t u = (axis + 1) % 3, v = (axis + 2) % 3;
    // Around 100 a float cannot hold a step of 1e-6, so a flat axis may have no extent even after
    // padding. The floor keeps the divisions finite.
    auto span = [&](uint32_t k) { return std::max(h.max[k] - h.min[k], 1e-12f); };
    // For an axis from 2 to 6 the scale is 0.5 and the offset -2, so 2 maps to -1 and 6 to 1. As
    // the depth axis it gets scale 0.25 and offset -0.5, so 2 maps to 0 and 6 to 1.
    m[4 * u + 0] = 2.0f / span(u);
    m[12 + 0] = -1.0f - 2.0f * h.min[u] / span(u);
    m[4 * v + 1] = 2.0f / span(v);
    m[12 + 1] = -1.0f - 2.0f * h.min[v] / span(v);
    m[4 * axis + 2] = 1.0f / span(axis);
    m[12 + 2] = -h.min[axis] / span(axis);
    m[15] = 1.0f;
    return m;
}

// The measurement buffer doubles as the mark that everything is made: once it exists, later calls
// return at once. That is why a failed pipeline must also give the buffer back.
Vk_Error thin_walls_prepare(Forward_Pass& f) {
    Thin_Wall_Resources& r = f.thin_walls;
    if (!r.device || r.measurement.buffer || !f.allocator) return Vk_Error::None;
    Vk_Error e = alloc_buffer(*f.allocator, r.measurement, thin_walls_buffer_bytes,
                              VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, false, false,
                              true);
    if (e != Vk_Error::None) return e;
    Graphics_Pipeline_Desc desc;
    desc.vert = "shadow_placed.vert";
    desc.frag = "thin_walls.frag";
    desc.layout = f.shadow.layout;
    desc.depth_only = true;
    // Faces turned either way must reach the shader, since a wall's thickness lies between two
    // opposite ones.
    desc.cull_mode = VK_CULL_MODE_NONE;
    desc.vertex_bindings = {{0, 12, VK_VERTEX_INPUT_RATE_VERTEX}, {1, 36, VK_VERTEX_INPUT_RATE_VERTEX}};
    desc.vertex_attributes = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0},
                              {1, 1, VK_FORMAT_R32G32B32_SFLOAT, 0},
                              {2, 1, VK_FORMAT_R32G32_SFLOAT, 12}};
    if (!desc.layout) e = Vk_Error::No_Feature;
    if (e == Vk_Error::None) e = create_graphics_pipeline(*f.device, desc, r.pipeline);
    if (e != Vk_Error::None) {
        // The next frame retries from the start.
        gpu_buffer_destroy(*f.allocator, r.measurement);
        return e;
    }
    // A new buffer holds no measurement yet, so the next recording must draw whatever the old key
    // says.
    r.measured = false;
    return Vk_Error::None;
}

void thin_walls_bind(Forward_Pass& f) {
    Thin_Wall_Resources& r = f.thin_walls;
    const VkBuffer buffer = r.measurement.buffer ? r.measurement.buffer : r.placeholder.buffer;
    const std::vector<VkDescriptorSet>& sets = f.scene.material_sets;
    if (!buffer || sets.empty() || !f.device) return;
    // Skips the descriptor writes while the buffer and the sets are those last written. A new set
    // list is recognised by its first handle and its length, and the move from placeholder to real
    // buffer by the handle.
    if (buffer == r.bound && sets.front() == r.bound_first && sets.size() == r.bound_count) return;
    const VkDescriptorBufferInfo info{buffer, 0, VK_WHOLE_SIZE};
    std::vector<VkWriteDescriptorSet> writes(sets.size());
    for (size_t i = 0; i < sets.size(); ++i) writes[i] = buffer_write(sets[i], 52, &info);
    vk.vkUpdateDescriptorSets(f.device->device, uint32_t(writes.size()), writes.data(), 0, nullptr);
    r.bound = buffer;
    r.bound_first = sets.front();
    r.bound_count = sets.size();
}

bool thin_walls_wanted(const Request_View& request, const Helper_Options& options) {
    return effective_display_mode(request, options) == mode_thin_walls;
}

// Runs outside any rendering, since it records transfers and begins its own passes. The header is
// written on every wanted frame, but the model is rasterised only when its key changes, so a new
// thin_wall_min takes effect without measuring again.
void thin_walls_record(VkCommandBuffer cb, Forward_Pass& f, const Request_View& request) {
    Thin_Wall_Resources& r = f.thin_walls;
    if (!r.measurement.buffer || !r.pipeline || !thin_walls_wanted(request, options_of(f.device))) return;
    const Thin_Wall_Header header = thin_walls_header(f, request);
    Thin_Wall_Key key;
    key.geometry = request.header.geometry_id ? request.header.geometry_id : request.header.scene_id;
    key.placement = request.placements_hash;
    key.animated = (request.header.settings.flags & (1u << 27)) != 0 && !request.skin.empty();
    key.clip = int32_t(request.header.settings.anim_clip);
    key.time = request.header.settings.anim_time;
    key.pose = f.scene.pose_key;
    // Clip, time and pose count only while animated: time moving from 1 to 2 on a still model
    // causes no redraw, but switching animation on or off does.
    const bool same_pose = key.animated == r.key.animated &&
                           (!key.animated || (key.clip == r.key.clip && key.time == r.key.time && key.pose == r.key.pose));
    const bool redraw = !(r.measured && key.geometry == r.key.geometry && key.placement == r.key.placement && same_pose);
    storage_barrier(cb, r.measurement.buffer, true);
    vk.vkCmdUpdateBuffer(cb, r.measurement.buffer, 0, sizeof header, &header);
    ++r.header_writes;
    // The header still has to be made visible to the shader here. An invalid scene leaves before
    // the key is stored, so the key never stands for a measurement that was not recorded.
    if (!redraw || header.valid == 0.0f) {
        storage_barrier(cb, r.measurement.buffer, false);
        return;
    }
    // Clears the old depths so that they cannot mix with the new ones. The fill starts where the
    // header ends, so the two writes do not overlap and need no barrier between them.
    vk.vkCmdFillBuffer(cb, r.measurement.buffer, sizeof header, thin_walls_buffer_bytes - sizeof header, 0xFFFFFFFFu);
    storage_barrier(cb, r.measurement.buffer, false);
    r.measured = true;
    r.key = key;
    ++r.measurements;
    const Forward_Scene& s = f.scene;
    for (uint32_t axis = 0; axis < 3; ++axis) {
        begin_rendering(cb, cells, cells, {}, nullptr);
        const VkViewport viewport{0, 0, float(cells), float(cells), 0, 1};
        const VkRect2D scissor{{0, 0}, {cells, cells}};
        vk.vkCmdSetViewport(cb, 0, 1, &viewport);
        vk.vkCmdSetScissor(cb, 0, 1, &scissor);
        vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, r.pipeline);
        const VkBuffer vertex_buffers[2] = {s.position_buffer.buffer, s.attribute_buffer.buffer};
        const VkDeviceSize offsets[2] = {0, 0};
        vk.vkCmdBindVertexBuffers(cb, 0, 2, vertex_buffers, offsets);
        vk.vkCmdBindIndexBuffer(cb, s.index_buffer.buffer, 0, VK_INDEX_TYPE_UINT32);
        Shadow_Push push;
        const std::array<float, 16> m = thin_walls_axis_matrix(header, axis);
        std::copy(m.begin(), m.end(), push.view_projection);
        push.sample_point[0] = float(axis);  // byte 80: the axis
        // Batches that are not blended are drawn first, then the blended ones. A batch whose
        // material has no set is passed over, as there would be nothing to bind.
        for (uint32_t kind = 0; kind < 2; ++kind)
            for (const Draw_Batch& b : s.batches) {
                if (uint32_t(b.blended != 0) != kind || b.material >= s.material_sets.size()) continue;
                vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, f.shadow.layout, 0, 1,
                                           &s.material_sets[b.material], 0, nullptr);
                push.material_index = float(b.material);
                vk.vkCmdPushConstants(cb, f.shadow.layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
                                      0, sizeof push, &push);
                vk.vkCmdDrawIndexed(cb, b.index_count, 1, b.first_index, 0, 0);
            }
        vk.vkCmdEndRendering(cb);
    }
    // Later fragment shaders read the cells in the same command buffer, so they must wait for
    // these writes.
    buffer_barrier(cb, r.measurement.buffer, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                   VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                   VK_ACCESS_2_SHADER_STORAGE_READ_BIT);
}

}  // namespace tarnwick::render
