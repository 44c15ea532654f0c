/*
 * Carries the probe captures from frame to frame and keeps the probe table the forward shaders
 * read. env_probes_bind makes the table and ties it to the material sets; env_probes_prepare then
 * compares a key of the scene and its lighting and, on a change, empties the table and finds new
 * sites. Each site goes through a small coverage cube, a readback, a full shaded cube and
 * env_probe_sh_update, which appends the probe and moves on to the next site. Env_Probes holds the
 * progress in `capturing`, `next_site`, `recorded` and `faces_pending`. Each readback may be read
 * only after the submission that filled it has finished.
 */
#include "passes/env_probe/env_probe_gpu.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

#include "base/sun_rest.h"
#include "frame_data/frame_math.h"
#include "gpu/descriptor_pool.h"
#include "gpu/log_stream.h"
#include "gpu/rendering.h"
#include "gpu/vk_dispatch.h"
#include "passes/forward/forward_setup.h"
#include "passes/forward/scene_upload.h"
#include "passes/ground/ground_plan.h"
#include "passes/shadow/shadow_draw.h"

namespace tarnwick::render {

namespace {

// Four half floats a texel, the layout in which env_probe.cpp reads the copied faces; another
// format would need that decoding changed too.
constexpr VkFormat cube_format = VK_FORMAT_R16G16B16A16_SFLOAT;
constexpr VkFormat depth_format = VK_FORMAT_D32_SFLOAT;
constexpr float shaded_probe_mode = 34.0f;

// Forward, then up, of each face in cube-map order.
constexpr float face_forward[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
// Must stay equal to the tables in env_probe.cpp, which turn the texels back into directions.
constexpr float face_up[6][3] = {{0, -1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {0, -1, 0}};

// Frees the capture targets but not the table, so finished probes outlive it. The view handles are
// cleared, which makes a second call harmless, and without an allocator nothing has been made yet.
void release_targets(Env_Probes& p) {
    if (!p.allocator) return;
    for (VkImageView& v : p.faces) {
        if (v && p.device) vk.vkDestroyImageView(p.device->device, v, nullptr);
        v = VK_NULL_HANDLE;
    }
    gpu_image_destroy(*p.allocator, p.cube);
    gpu_image_destroy(*p.allocator, p.depth);
    gpu_buffer_destroy(*p.allocator, p.readback);
}

Vk_Error ensure_targets(Env_Probes& p) {
    // The cube is made first and the readback last, and a failure in between releases everything,
    // so these two being present means the set is complete.
    if (p.cube.image && p.readback.buffer) return Vk_Error::None;
    release_targets(p);
    Gpu_Allocator& a = *p.allocator;
    Vk_Error e = alloc_array_image(a, p.cube, env_probe_face, env_probe_face, 6, cube_format,
                                   VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, 1);
    // One view a layer, because the faces are rendered one after another as separate colour
    // attachments.
    for (uint32_t face = 0; e == Vk_Error::None && face < 6; ++face) {
        VkImageViewCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        info.image = p.cube.image;
        info.viewType = VK_IMAGE_VIEW_TYPE_2D;
        info.format = cube_format;
        info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, face, 1};
        e = vk_check(vk.vkCreateImageView(p.device->device, &info, nullptr, &p.faces[face]), Vk_Error::No_Feature);
    }
    if (e == Vk_Error::None)
        e = alloc_image_ms(a, p.depth, env_probe_face, env_probe_face, 1, depth_format,
                           VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, 1);
    if (e == Vk_Error::None)
        e = alloc_buffer(a, p.readback, env_probe_readback_bytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true, true, false);
    // The results are read through the mapped pointer, so a readback buffer that cannot be mapped
    // is as good as none.
    if (e == Vk_Error::None && !p.readback.allocation.mapped) e = Vk_Error::No_Feature;
    if (e != Vk_Error::None) release_targets(p);
    return e;
}

// Rewrites only the 16-byte header: the count as a float, then zeros. The records behind it are
// left as they are.
void write_header(Env_Probes& p, float count) {
    if (!p.table.allocation.mapped) return;
    std::byte header[16] = {};
    std::memcpy(header, &count, sizeof count);
    std::memcpy(p.table.allocation.mapped, header, sizeof header);
    allocation_flush(*p.allocator, p.table.allocation);
}

// Binding 48 of every material set: the table (the scene's sets start with
// its empty table, no probes).
void bind_table(Forward_Pass& f, VkBuffer buffer) {
    const std::vector<VkDescriptorSet>& sets = f.scene.material_sets;
    const VkDescriptorBufferInfo info{buffer, 0, VK_WHOLE_SIZE};
    // All the writes point at the one `info`, which has to live until the update call returns.
    std::vector<VkWriteDescriptorSet> writes(sets.size());
    for (size_t i = 0; i < sets.size(); ++i) writes[i] = buffer_write(sets[i], 48, &info);
    if (!writes.empty()) vk.vkUpdateDescriptorSets(f.device->device, uint32_t(writes.size()), writes.data(), 0, nullptr);
}

// The scene's capture chunks, cut again when the scene changed.
void ensure_chunks(Env_Probes& p, const Forward_Scene& scene, const Request_View& request) {
    // The ids and the placement hash catch a changed scene, and the two sizes catch batches that
    // were built anew with other contents.
    const std::array<uint64_t, 5> chunks_key{scene.scene_id, scene.geometry_id, scene.placement_hash,
                                             scene.batches.size(), scene.batched_triangles.size()};
    if (p.chunks.empty() || p.chunks_key != chunks_key) {
        p.chunks = capture_chunks_of(scene, request);
        p.chunks_key = chunks_key;
    }
}

// Draws the chunks (ranges of `indices`) into the six faces.
void capture(VkCommandBuffer cb, Env_Probes& p, Forward_Pass& f, const Request_View& request, const Probe_Site& site,
             float near_z, float far_z, uint32_t s, bool small, const std::vector<Capture_Chunk>& chunks,
             VkBuffer indices) {
    // After an earlier copy_out the cube is still laid out as a transfer source, so it has to be
    // brought back before it is drawn to.
    image_transition(cb, p.cube, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                     VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT);
    const Forward_Scene& scene = f.scene;
    // The request's constants are taken over, then the eye is moved to the probe so that shading
    // is done as seen from the site.
    Forward_Constants k = forward_constants_for(request, options_of(f.device), {0.0f, 0.0f});
    std::copy(site.centre, site.centre + 3, k.eye);
    k.display_mode = shaded_probe_mode;
    k.light_count = float(f.light_list.count);
    k.environment_on = f.environment_push[0];
    k.environment_mips = f.environment_push[1];
    k.environment_yaw = f.environment_push[2];
    k.environment_intensity = f.environment_push[3];
    const VkBuffer vertex_buffers[2] = {scene.position_buffer.buffer, scene.attribute_buffer.buffer};
    const VkDeviceSize offsets[2] = {0, 0};
    for (uint32_t face = 0; face < 6; ++face) {
        // The depth is not kept between faces: each starts from undefined.
        p.depth.layout = VK_IMAGE_LAYOUT_UNDEFINED;
        image_transition(cb, p.depth, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL,
                         VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT,
                         VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT);
        const std::array<float, 16> vp = env_probe_face_view_projection(site.centre, face, near_z, far_z);
        std::copy(vp.begin(), vp.end(), k.view_projection);
        // Red and green are cleared to 0 for both kinds of capture. In the small one green is the
        // weight, so a texel nothing was drawn on is not counted by env_probe_covered.
        VkClearColorValue clear{};
        clear.float32[3] = small ? 0.0f : 1.0f;
        const VkRenderingAttachmentInfo colour =
            colour_attachment(p.faces[face], VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_STORE, clear);
        const VkRenderingAttachmentInfo depth = depth_attachment(
            p.depth.view, VK_IMAGE_LAYOUT_DEPTH_ATTACHMENT_OPTIMAL, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_ATTACHMENT_STORE_OP_DONT_CARE);
        // The small capture uses only the top-left s x s corner of the full-size images, and
        // copy_out reads the same corner. So s must not exceed env_probe_face.
        begin_rendering(cb, s, s, {&colour, 1}, &depth);
        set_main_viewport(cb, s, s);
        vk.vkCmdBindVertexBuffers(cb, 0, 2, vertex_buffers, offsets);
        vk.vkCmdBindIndexBuffer(cb, indices, 0, VK_INDEX_TYPE_UINT32);
        // Each face draws only the batches inside its frustum, and batches
        // whose indices follow each other under one material and pipeline
        // as one draw.
        const Frustum_Planes planes = env_probe_face_planes(vp);
        VkPipeline bound = VK_NULL_HANDLE;
        Index_Run run;
        // Issues the run gathered so far; before the first chunk the run is empty and nothing is
        // drawn.
        auto draw = [&] {
            if (run.count) vk.vkCmdDrawIndexed(cb, run.count, 1, run.first, 0, 0);
        };
        for (const Capture_Chunk& chunk : chunks) {
            if (chunk.batch >= scene.batches.size()) continue;
            const Draw_Batch& b = scene.batches[chunk.batch];
            // Blended and transmissive surfaces are left out of both captures.
            if (b.blended || b.material >= scene.material_sets.size() || chunk.index_count == 0) continue;
            if (!env_probe_face_sees(planes, chunk.box)) continue;
            // Pipeline 2 serves the coverage capture whatever the batch; the shaded capture uses 1
            // for two-sided or culled double-sided batches and 0 for the rest.
            const uint32_t which = small ? 2 : (b.two_sided || b.culled_double_sided) ? 1 : 0;
            Draw_Batch part;
            part.first_index = chunk.first_index;
            part.index_count = chunk.index_count;
            // The key packs material and pipeline: material 5 with pipeline 1 gives 21. Chunks may
            // only merge under the same key, since the merged draw uses one descriptor set, one
            // pipeline and one set of push constants.
            if (run.extend(part, (uint64_t(b.material) << 2) | which)) continue;
            // The pending run has to be recorded before the state below changes, or it would be
            // drawn with the next chunk's material.
            draw();
            const VkPipeline pipeline = f.env_probe.pipelines[which];
            if (pipeline != bound) {
                vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
                bound = pipeline;
            }
            vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, f.pipeline_layout, 0, 1,
                                       &scene.material_sets[b.material], 0, nullptr);
            k.material_index = float(b.material);
            vk.vkCmdPushConstants(cb, f.pipeline_layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                  sizeof k, &k);
            run.start(part, (uint64_t(b.material) << 2) | which);
        }
        // The last run has no following chunk to push it out, so it is drawn here, still inside
        // the rendering.
        draw();
        vk.vkCmdEndRendering(cb);
    }
}

void copy_out(VkCommandBuffer cb, Env_Probes& p, uint32_t s, uint64_t offset) {
    image_transition(cb, p.cube, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT,
                     VK_ACCESS_2_TRANSFER_READ_BIT);
    // Row length and image height stay 0, which means tightly packed: the six layers follow each
    // other at s * s * 8 bytes. For the full cube that is 131,072 bytes a face, the spacing
    // env_probe_irradiance expects.
    VkBufferImageCopy region{};
    region.bufferOffset = offset;
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 6};
    region.imageExtent = {s, s, 1};
    vk.vkCmdCopyImageToBuffer(cb, p.cube.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, p.readback.buffer, 1, &region);
}

// The read-back is read by the host once the submission's fence signals.
void readback_barrier(VkCommandBuffer cb) {
    // Waiting for the fence orders the copy before the host's read but does not by itself make the
    // written data visible to the host; this barrier does.
    VkMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER_2};
    barrier.srcStageMask = VK_PIPELINE_STAGE_2_COPY_BIT;
    barrier.srcAccessMask = VK_ACCESS_2_TRANSFER_WRITE_BIT;
    barrier.dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT;
    barrier.dstAccessMask = VK_ACCESS_2_HOST_READ_BIT;
    VkDependencyInfo dep{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
    dep.memoryBarrierCount = 1;
    dep.pMemoryBarriers = &barrier;
    vk.vkCmdPipelineBarrier2(cb, &dep);
}

}  // namespace

Frustum_Planes env_probe_face_planes(const std::array<float, 16>& view_projection) {
    Mat4 m;
    std::copy(view_projection.begin(), view_projection.end(), m.m);
    return planes_of(m);
}

// The box is minimum x, y, z, then maximum x, y, z. Only the x pair is compared, written so that a
// NaN also counts as unknown and the chunk is drawn rather than lost.
bool env_probe_face_sees(const Frustum_Planes& planes, const std::array<float, 6>& box) {
    // An empty or unknown box (a skinned batch's) is always drawn.
    if (!(box[0] <= box[3])) return true;
    return frustum_overlaps_box(planes, box);
}

// Gathers what the captured light depends on; env_probes_prepare adds the coarse stream's key.
// Anything new that changes the look of a capture belongs here too, or old probes would stay in
// use after it changed.
Env_Probe_Key env_probe_key_of(const Request_View& request, const Sky_Field& sky, uint32_t light_count,
                               float sun_yaw) {
    const wire::RenderSettings& s = request.header.settings;
    Env_Probe_Key k;
    k.scene_id = request.header.scene_id;
    k.transform_key = request.placements_hash;
    k.ground_mode = sky.ground_mode;
    k.env_id = s.env_id;
    k.env_yaw = s.env_yaw;
    // A turned sun counts as a turned environment. A non-finite yaw is left out, because NaN never
    // equals itself and would make the key look changed on each frame.
    if ((s.flags & (1u << 18)) && std::isfinite(sun_yaw)) k.env_yaw += sun_yaw - sun_rest_azimuth;
    k.env_intensity = s.env_intensity;
    k.enabled = (s.flags & (1u << 4)) == 0;
    k.light_count = light_count;
    k.floor_id = s.floor_id;
    k.floor_user_hash = s.floor_user_hash;
    k.animated = sky.animated;
    k.anim_clip = sky.anim_clip;
    k.anim_time = sky.anim_time;
    k.pose_hash = sky.pose_hash;
    k.sky_geometry = sky.geometry_key;
    k.sky_valid = sky.valid;
    return k;
}

// The far plane is four times the largest side of the bounds and the near plane 1/1024 of that:
// sides of 2, 1 and 1 give 8 and 0.0078125. The lower limit keeps the two apart for bounds without
// extent, where the projection would otherwise divide by zero. Sides that are not finite are
// skipped.
std::array<float, 2> env_probe_depth_range(const std::array<float, 6>& b) {
    float extent = 0.0f;
    for (int a = 0; a < 3; ++a) {
        const float e = b[size_t(a) + 3] - b[size_t(a)];
        if (std::isfinite(e)) extent = std::max(extent, e);
    }
    const float far_z = std::max(4.0f * extent, std::ldexp(1.0f, -10));
    return {far_z * std::ldexp(1.0f, -10), far_z};
}

std::array<float, 16> env_probe_face_view_projection(const float site[3], uint32_t face, float near_z, float far_z) {
    // A face number past the last is treated as face 5, so the tables are not read out of range.
    face = std::min(face, 5u);
    const Vec3 eye{site[0], site[1], site[2]};
    const Vec3 target{site[0] + face_forward[face][0], site[1] + face_forward[face][1], site[2] + face_forward[face][2]};
    const Vec3 up{face_up[face][0], face_up[face][1], face_up[face][2]};
    const Mat4 view = look_at_view(eye, target, up);
    // 90 degrees, aspect 1, depth 0 (near) to 1 (far). Mat4 starts as the
    // identity: its last diagonal term is cleared, so that w is the distance
    // along the face's axis.
    Mat4 projection{};
    projection.m[15] = 0.0f;
    projection.m[0] = 1.0f;
    projection.m[5] = 1.0f;
    // At the near distance the terms give z = 0, and at the far distance z = far with w = far,
    // which is depth 1. The two distances must differ.
    projection.m[10] = far_z / (near_z - far_z);
    projection.m[11] = -1.0f;
    projection.m[14] = near_z * far_z / (near_z - far_z);
    const Mat4 vp = mat4_multiply(projection, view);
    std::array<float, 16> out{};
    std::copy(std::begin(vp.m), std::end(vp.m), out.begin());
    return out;
}

// Call before env_probes_prepare, which does nothing until the table is bound. A table that cannot
// be made is not an error for the frame: `failed` is set, so the attempt and its warning are not
// repeated until env_probes_destroy resets the state.
Vk_Error env_probes_bind(Env_Probes& p, Forward_Pass& f, Render_Context& c) {
    if (p.failed || !f.scene.uploaded) return Vk_Error::None;
    if (!p.table.buffer) {
        p.device = c.device;
        p.allocator = c.allocator;
        if (const Vk_Error e = alloc_buffer(*c.allocator, p.table, env_probe_table_bytes,
                                            VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, true, false, false);
            e != Vk_Error::None || !p.table.allocation.mapped) {
            log_stream_fmt(log_warn, "environment probes: the probe table cannot be made ({}); frames go without "
                           "probes\n", vk_error_name(e));
            gpu_buffer_destroy(*c.allocator, p.table);
            p.failed = true;
            return Vk_Error::None;
        }
        // Zeros are a valid table with no probes, so the sets can be bound to it before anything
        // has been captured.
        std::memset(p.table.allocation.mapped, 0, env_probe_table_bytes);
        allocation_flush(*p.allocator, p.table.allocation);
        // Makes the next prepare start over, since a new table holds none of the old probes.
        p.keyed = false;
    }
    // Rebuilt sets may come back under the old handles: they are told apart
    // by their build.
    if (p.bound != p.table.buffer || p.bound_set_build != f.material_set_builds) {
        // A descriptor set must not be updated while a submitted command buffer may still use it.
        wait_in_flight(c);
        bind_table(f, p.table.buffer);
        p.bound = p.table.buffer;
        p.bound_set_build = f.material_set_builds;
    }
    return Vk_Error::None;
}

// With an unchanged key it returns early and leaves sites and progress alone, so captures go on at
// `next_site` in later frames. With a changed key everything is reset and the sites are searched
// again. It relies on the forward pass's sky field and light list being current for this request.
Vk_Error env_probes_prepare(Env_Probes& p, Forward_Pass& f, Render_Context& c, const Request_View& request,
                            const Ground_Plan& plan, const std::array<float, 6>& bounds, float sun_yaw) {
    p.recorded = false;
    if (!p.table.buffer || p.bound != p.table.buffer) return Vk_Error::None;
    Env_Probe_Key key = env_probe_key_of(request, f.sky, f.light_list.count, sun_yaw);
    const Coarse_Stream* coverage = coverage_stream_of(f);
    // Coverage drawn from another coarse stream may come out differently, so the stream is part of
    // the key; 0 stands for none.
    key.coarse = coverage ? coverage->key : 0;
    if (p.keyed && key == p.key) return Vk_Error::None;
    // The table may still be read by the samples in flight.
    wait_in_flight(c);
    p.key = key;
    // Stored before the early returns below, so that a request with probes switched off, no
    // presentation floor or no sites is not searched again on each frame.
    p.keyed = true;
    p.sites.clear();
    p.next_site = 0;
    p.capturing = false;
    p.count = 0;
    // The old probes disappear at once: their light belongs to the previous key.
    write_header(p, 0.0f);
    if (!key.enabled || plan.mode != Ground_Mode::Presentation_Floor) return Vk_Error::None;
    p.sites = env_probe_sites(f.sky, plan.point, plan.normal, bounds);
    if (p.sites.empty()) return Vk_Error::None;
    if (const Vk_Error e = ensure_targets(p); e != Vk_Error::None) {
        p.sites.clear();
        return e;
    }
    p.capturing = true;
    return Vk_Error::None;
}

// First step for a site: draws and copies out only the small coverage cube, one site a call. Both
// flags are cleared at the top, so after any early return the later steps find nothing to do.
void env_probes_record_capture(VkCommandBuffer cb, Env_Probes& p, Forward_Pass& f, const Request_View& request,
                               const std::array<float, 6>& bounds) {
    p.recorded = false;
    p.faces_pending = false;
    if (!p.capturing || p.next_site >= p.sites.size() || !p.cube.image || !p.readback.buffer) return;
    // Only the coverage pipeline is needed here; the two shaded ones are left until a site reaches
    // env_probes_record_faces. A failure stops the captures until the key changes.
    if (!f.env_probe.pipelines[2] &&
        env_probe_pipelines_create(*f.device, f.pipeline_layout, f.env_probe, false) != Vk_Error::None) {
        log_stream_fmt(log_warn, "environment probes: the capture pipelines cannot be made; frames go without "
                       "probes\n");
        p.capturing = false;
        return;
    }
    // `next_site` and `capturing` are untouched, so the same site is tried again in a later frame.
    if (!scene_resident(f, request.header.scene_id)) return;
    const Forward_Scene& scene = f.scene;
    const std::array<float, 2> range = env_probe_depth_range(bounds);
    // A thumbnail's coverage needs no more than its coarse stream: a chunk
    // a batch, culled by the batch's box.
    if (const Coarse_Stream* coarse = coverage_stream_of(f)) {
        // These ranges count into the coarse stream's own index buffer, so that buffer must be
        // passed with them, not the scene's.
        std::vector<Capture_Chunk> chunks;
        chunks.reserve(scene.batches.size());
        for (size_t i = 0; i < scene.batches.size(); ++i)
            chunks.push_back({uint32_t(i), coarse->first[i], coarse->count[i], scene.batches[i].world_box});
        capture(cb, p, f, request, p.sites[p.next_site], range[0], range[1], env_probe_small_face, true, chunks,
                coarse->index_buffer.buffer);
    } else {
        ensure_chunks(p, scene, request);
        capture(cb, p, f, request, p.sites[p.next_site], range[0], range[1], env_probe_small_face, true, p.chunks,
                scene.index_buffer.buffer);
    }
    copy_out(cb, p, env_probe_small_face, env_probe_small_offset);
    readback_barrier(cb);
    // Kept so that the shaded cube is drawn with the same near and far planes as the coverage
    // cube, even if the bounds change in between.
    p.pending_range = range;
    p.faces_pending = true;
    p.recorded = true;
}

// Call once the submission with the small capture has finished. It changes no state, so the caller
// can use the answer to choose whether to record the shaded faces.
bool env_probe_site_covered(Env_Probes& p) {
    if (!p.recorded || !p.faces_pending || !p.readback.allocation.mapped || p.next_site >= p.sites.size())
        return false;
    // Without this, memory that is not host-coherent could still show the previous capture.
    allocation_invalidate(*p.allocator, p.readback.allocation);
    const std::span<const uint16_t> halves(static_cast<const uint16_t*>(p.readback.allocation.mapped),
                                           env_probe_readback_halves);
    // The coverage samples lie behind the space of the six full-size faces.
    return env_probe_covered(halves.subspan(6 * env_probe_face_halves, env_probe_coverage_halves));
}

// Second step for a site, taken only while its coverage cube is pending. It does not test the
// coverage itself; env_probe_sh_update does so before using the faces.
void env_probes_record_faces(VkCommandBuffer cb, Env_Probes& p, Forward_Pass& f, const Request_View& request) {
    if (!p.recorded || !p.faces_pending || p.next_site >= p.sites.size()) return;
    if ((!f.env_probe.pipelines[0] || !f.env_probe.pipelines[1]) &&
        env_probe_pipelines_create(*f.device, f.pipeline_layout, f.env_probe, true) != Vk_Error::None) {
        // The site is dropped (its faces stay pending) and no other is
        // captured.
        log_stream_fmt(log_warn, "environment probes: the capture pipelines cannot be made; frames go without "
                       "probes\n");
        p.capturing = false;
        return;
    }
    // The coverage capture may have used the coarse stream and never cut the chunks, so they are
    // made sure of here.
    ensure_chunks(p, f.scene, request);
    capture(cb, p, f, request, p.sites[p.next_site], p.pending_range[0], p.pending_range[1], env_probe_face, false,
            p.chunks, f.scene.index_buffer.buffer);
    // Written at the start of the buffer, in front of the coverage samples, which
    // env_probe_sh_update still has to read.
    copy_out(cb, p, env_probe_face, 0);
    readback_barrier(cb);
    p.faces_pending = false;
}

// Last step for a site, after the submission has finished: true only when a probe was added to the
// table. `recorded` is cleared first, so one capture cannot be appended twice.
bool env_probe_sh_update(Env_Probes& p, bool shown) {
    if (!p.recorded) return false;
    p.recorded = false;
    if (!p.capturing || !p.readback.allocation.mapped || !p.table.allocation.mapped || p.next_site >= p.sites.size())
        return false;
    // The site is used up here whatever comes of it, so one that is rejected below is not captured
    // again. With 3 sites, the third call makes `next_site` 3 and ends the capturing.
    const Probe_Site site = p.sites[p.next_site++];
    p.capturing = p.next_site < p.sites.size();
    // A site whose shaded cube was never drawn saw too little: dropped.
    if (p.faces_pending) {
        p.faces_pending = false;
        return false;
    }
    allocation_invalidate(*p.allocator, p.readback.allocation);
    const std::span<const uint16_t> halves(static_cast<const uint16_t*>(p.readback.allocation.mapped),
                                           env_probe_readback_halves);
    // Tested again because env_probes_record_faces can be called without asking
    // env_probe_site_covered first.
    if (!env_probe_covered(halves.subspan(6 * env_probe_face_halves, env_probe_coverage_halves))) return false;
    const std::array<float, 27> irradiance = env_probe_irradiance(halves.first(6 * env_probe_face_halves));
    std::span<std::byte> table(static_cast<std::byte*>(p.table.allocation.mapped), env_probe_table_bytes);
    if (!env_probe_append(table, p.count, irradiance, site, shown)) return false;
    // Makes the new record and the header's count reach the device when the table's memory is not
    // host-coherent.
    allocation_flush(*p.allocator, p.table.allocation);
    return true;
}

// The GPU must be done with the table and the targets. Resetting the whole state also clears
// `failed` and `bound`, so a later env_probes_bind starts from nothing.
void env_probes_destroy(Env_Probes& p) {
    release_targets(p);
    if (p.allocator) gpu_buffer_destroy(*p.allocator, p.table);
    p = Env_Probes{};
}

}  // namespace tarnwick::render
