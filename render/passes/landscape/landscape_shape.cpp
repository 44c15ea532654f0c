// The recorder's landscape shaping: the layer list into the layer buffer,
// the images into their compute layouts, the plan of build runs and erosion
// passes dispatched (over several waited submissions when it is long), the
// optional height readback, and the landscape's index count.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/timing.h"
#include "gpu/vk_dispatch.h"
#include "passes/landscape/landscape.h"
#include "tarnwick/codecs/base/bytes.h"

namespace tarnwick::render {
namespace {

using codecs::read_le32;

// Turns the request's layer records into a list of compute dispatches and records them.
// landscape_plan works out the dispatches without touching the GPU, landscape_plan_breaks cuts
// them into submissions of bounded size, and landscape_shape_record uploads the list, runs the
// plan and marks the heights as current. It expects landscape_record_prepare to have set the
// wanted key and sized the images. Work is skipped when the applied key already matches, and
// landscape_heights_copy hands out the read-back heights once the GPU has finished.
bool is_erosion(uint32_t kind) { return kind == landscape_kind_erode_drops || kind == landscape_kind_erode_slides; }

// No bounds check: at + n must stay within the 64 push bytes.
void put(std::array<uint8_t, landscape_push_bytes>& push, size_t at, const void* bytes, size_t n) {
    std::memcpy(push.data() + at, bytes, n);
}



constexpr VkAccessFlags2 storage_rw = VK_ACCESS_2_SHADER_STORAGE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT;

// Dispatches work on the same images and buffer, so one must finish writing before the next reads
// or writes.
void compute_to_compute(VkCommandBuffer cb) {
    memory_barrier(cb, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT,
                   VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, storage_rw);
}

// Drop simulations are walks of this many steps (as the erode shader runs
// them): one drop weighs that much in a submission's work.
constexpr uint64_t drop_weight = 48;

// One dispatch over the whole field for layers first up to, but not including, end. Groups cover 8
// x 8 cells and are rounded up: R = 100 gives 13 groups a side and a work of 13 * 13 * 64 =
// 10,816, edge overhang included.
Landscape_Step build_step(uint32_t r, uint32_t layers, uint32_t first, uint32_t end,
                          std::span<const uint8_t, 8> extent_bytes) {
    Landscape_Step s;
    const uint32_t g = (r + 7) / 8;
    s.groups_x = s.groups_y = g;
    const uint32_t words[4] = {r, layers, first, end};
    put(s.push, 0, words, 16);
    put(s.push, 16, extent_bytes.data(), 8);
    s.work = uint64_t(g) * g * 64;
    return s;
}

}  // namespace

// One drop per 1024 cells: R = 1024 gives 1024 drops, and R = 16 would give 0 but is raised to 1.
uint32_t landscape_drop_count(uint32_t r) { return std::max<uint32_t>(r * r / 1024u, 1u); }

// R = 1024 has 1024 drops and needs K = 4, as 64 * 16 = 1024. R = 600 has 351 and needs K = 3,
// which has room for 576; the exact count travels in the push block.
uint32_t landscape_drop_groups(uint32_t r) {
    const uint64_t d = landscape_drop_count(r);
    uint32_t k = 1;
    while (64ull * k * k < d) ++k;
    return k;
}

// Six vertices for each cell between grid points. From R = 1024 upwards the result stays at 1023 *
// 1023 * 6 = 6,279,174.
uint32_t landscape_vertex_count(uint32_t r) {
    if (r < 2) return 0;
    const uint32_t side = std::min(r, landscape_grid_limit) - 1;
    return side * side * 6;
}

std::vector<uint8_t> landscape_shaping_list(const Request_View& request) {
    std::vector<uint8_t> list;
    const std::span<const uint8_t> layers = request.landscape.layers;
    for (size_t at = 0; at + landscape_layer_bytes <= layers.size(); at += landscape_layer_bytes) {
        // The limit counts records kept, so skipped surface layers don't use up any of the 64
        // places.
        if (list.size() >= size_t(landscape_layer_capacity) * landscape_layer_bytes) break;
        if (read_le32(layers.data() + at) == landscape_surface_kind) continue;
        list.insert(list.end(), layers.begin() + ptrdiff_t(at), layers.begin() + ptrdiff_t(at + landscape_layer_bytes));
    }
    return list;
}

// Keeps the order of the list: neighbouring shaping layers share one dispatch, and an erosion
// layer ends the run because it needs the heights made so far. With erosion off, erosion layers
// are stepped over but still split the runs around them.
std::vector<Landscape_Step> landscape_plan(std::span<const uint8_t> list, uint32_t r,
                                           std::span<const uint8_t, 8> extent_bytes, bool erosion) {
    std::vector<Landscape_Step> plan;
    const uint32_t count = uint32_t(std::min<size_t>(list.size() / landscape_layer_bytes, landscape_layer_capacity));
    auto kind_of = [&](uint32_t i) { return read_le32(list.data() + size_t(i) * landscape_layer_bytes); };
    const uint32_t g = (r + 7) / 8;
    const uint32_t drops = landscape_drop_count(r);
    const uint32_t k = landscape_drop_groups(r);
    const float drops_float = float(drops);
    uint32_t i = 0;
    // An erosion before any shaping layer works on a flat field: the empty
    // run writes it.
    if (count > 0 && erosion && is_erosion(kind_of(0))) plan.push_back(build_step(r, count, 0, 0, extent_bytes));
    while (i < count) {
        const uint32_t kind = kind_of(i);
        if (!is_erosion(kind)) {
            // Layer i is not an erosion, so e ends at least one past it and the outer loop moves
            // forward.
            uint32_t e = i;
            while (e < count && !is_erosion(kind_of(e))) ++e;
            plan.push_back(build_step(r, count, i, e, extent_bytes));
            i = e;
            continue;
        }
        if (!erosion) {
            ++i;
            continue;
        }
        const uint8_t* layer = list.data() + size_t(i) * landscape_layer_bytes;
        float iterations = 0;
        std::memcpy(&iterations, layer + 16, 4);
        // The count comes from the request as a float: 2.9 runs 2 iterations, 5000 runs 2000, and
        // negative numbers or NaN run none.
        const float clamped = std::fmin(std::fmax(iterations, 0.0f), float(landscape_erode_iteration_cap));
        const uint32_t n = std::isnan(clamped) ? 0 : uint32_t(clamped);
        // Folds the record's 64-bit value at offset 8 into 32 bits; when the high word is 0 the
        // seed is simply the low word.
        const uint32_t seed = read_le32(layer + 8) ^ (read_le32(layer + 12) * 0x9E3779B9u);
        Landscape_Step base;
        base.erode = true;
        // The two zeros are the pass and the iteration, filled in per dispatch. The rest of the
        // block is shared by the layer's passes: extent at 16, layer parameters from 24 to 51, the
        // drop count as a float at 52. The offsets must match the shader's push block.
        const uint32_t words[4] = {r, 0, 0, seed};
        put(base.push, 0, words, 16);
        put(base.push, 16, extent_bytes.data(), 8);
        put(base.push, 24, layer + 16, 16);
        put(base.push, 40, layer + 32, 8);
        put(base.push, 48, layer + 44, 4);
        put(base.push, 52, &drops_float, 4);
        // Copies the shared block and overwrites the words at 4 and 8. The weight scales the work
        // measure alone, not the number of groups.
        auto pass = [&](Erode_Pass p, uint32_t iteration, uint32_t groups, uint64_t weight) {
            Landscape_Step s = base;
            const uint32_t w[2] = {uint32_t(p), iteration};
            put(s.push, 4, w, 8);
            s.groups_x = s.groups_y = groups;
            s.work = uint64_t(groups) * groups * 64 * weight;
            plan.push_back(s);
        };
        pass(Erode_Pass::Start, 0, g, 1);
        // Each iteration adds two dispatches, so a layer makes 2n + 2 with Start and Finish. At
        // the cap of 2000 that is 4002, which takes at least 8 submissions under the limit of 512
        // dispatches.
        for (uint32_t it = 0; it < n; ++it) {
            if (kind == landscape_kind_erode_drops) {
                pass(Erode_Pass::Drops, it, k, drop_weight);
                pass(Erode_Pass::Settle, 0, g, 1);
            } else {
                pass(Erode_Pass::Slide_Out, 0, g, 1);
                pass(Erode_Pass::Slide_In, 0, g, 1);
            }
        }
        pass(Erode_Pass::Finish, 0, g, 1);
        ++i;
    }
    return plan;
}

// At R = 2048 a full-field pass weighs 256 * 256 * 64 = 2^22, so four of them fill the budget of
// 2^24 and a fifth opens the next submission.
std::vector<size_t> landscape_plan_breaks(std::span<const Landscape_Step> plan) {
    std::vector<size_t> breaks;
    if (plan.empty()) return breaks;
    breaks.push_back(0);
    uint64_t work = 0;
    uint32_t dispatches = 0;
    for (size_t i = 0; i < plan.size(); ++i) {
        // Requiring a dispatch first prevents empty submissions and lets a step over the budget go
        // through alone: a build run at R = 8192 weighs 2^26.
        if (dispatches > 0 &&
            (dispatches + 1 > landscape_submission_dispatches || work + plan[i].work > landscape_submission_work)) {
            breaks.push_back(i);
            work = 0;
            dispatches = 0;
        }
        work += plan[i].work;
        ++dispatches;
    }
    return breaks;
}

Vk_Error landscape_shape_record(Render_Context& c, Landscape_Record& l, const Request_View& request,
                                uint32_t& index_count) {
    const Landscape_View& view = request.landscape;
    const uint32_t r = view.resolution;
    const bool layers = view.layer_count > 0;
    index_count = 0;
    // Shaping needs images of exactly this resolution and a key that differs from the applied one;
    // otherwise the stage goes straight to the index count.
    if (l.build_pipeline && layers && l.height.image && l.normal.image && l.resolution == r &&
        l.applied_key != l.requested_key) {
        const std::vector<uint8_t> list = landscape_shaping_list(request);
        // A request with nothing but surface layers has no shaping to do, so the keys stay
        // different and nothing is drawn.
        if (!list.empty()) {
            VkCommandBuffer cb = c.command_buffer;
            const uint32_t count = uint32_t(list.size() / landscape_layer_bytes);
            // The layer list.
            buffer_barrier(cb, l.layer_buffer.buffer, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                           VK_ACCESS_2_SHADER_STORAGE_READ_BIT, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                           VK_ACCESS_2_TRANSFER_WRITE_BIT);
            // The bytes are copied into the command buffer while recording, so the list need not
            // outlive the call. At most 4096 bytes go in, well below Vulkan's limit of 65,536 for
            // this command.
            vk.vkCmdUpdateBuffer(cb, l.layer_buffer.buffer, 0, list.size(), list.data());
            buffer_barrier(cb, l.layer_buffer.buffer, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                           VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_READ_BIT);
            // The images.
            image_transition(cb, l.height, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, storage_rw);
            image_transition(cb, l.normal, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_PIPELINE_STAGE_2_CLEAR_BIT,
                             VK_ACCESS_2_TRANSFER_WRITE_BIT);
            const VkClearColorValue zero{};
            const VkImageSubresourceRange first_level{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            // Erosion adds to the map, so it must start from zero; without erosion the shading
            // reads these zeros.
            vk.vkCmdClearColorImage(cb, l.normal.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &first_level);
            image_transition(cb, l.normal, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, storage_rw);
            // Without work objects for this resolution the plan is made with erosion off, so no
            // dispatch uses the erode pipeline.
            bool erosion = r <= landscape_erosion_limit && l.erosion_resolution == r && l.erode_pipeline;
            if (erosion) {
                bool any = false;
                for (uint32_t i = 0; i < count; ++i) any = any || is_erosion(read_le32(list.data() + i * 64));
                erosion = any;
            }
            if (erosion)
                for (Gpu_Image& image : l.erosion_images)
                    image_transition(cb, image, VK_IMAGE_LAYOUT_GENERAL, VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                                     storage_rw);

            // The runs and passes.
            std::array<uint8_t, 8> extent_bytes{};
            std::memcpy(extent_bytes.data(), view.extent, 8);
            const std::vector<Landscape_Step> plan = landscape_plan(list, r, extent_bytes, erosion);
            const std::vector<size_t> breaks = landscape_plan_breaks(plan);
            // The first break is step 0, which the command buffer already being recorded covers.
            size_t next_break = 1;
            uint32_t submissions = 1;
            VkPipeline bound = VK_NULL_HANDLE;
            vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, l.pipeline_layout, 0, 1, &l.set, 0, nullptr);
            for (size_t i = 0; i < plan.size(); ++i) {
                if (next_break < breaks.size() && breaks[next_break] == i) {
                    // This part is done: submit it, wait, and go on in a
                    // fresh recording of the same command buffer.
                    ++next_break;
                    // Timing regions can't stay open across the submission, so they are closed
                    // before it. The wait also guarantees that the command buffer is no longer in
                    // use when it is begun again.
                    timing_close_all(cb, c);
                    if (const Vk_Error e = submit_and_wait(c); e != Vk_Error::None) return e;
                    if (const Vk_Error e = begin_one_shot(c); e != Vk_Error::None) return e;
                    cb = c.command_buffer;
                    ++submissions;
                    // Bindings don't carry over into a new recording; without this reset the next
                    // step could dispatch with no pipeline bound.
                    bound = VK_NULL_HANDLE;
                    vk.vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_COMPUTE, l.pipeline_layout, 0, 1, &l.set, 0,
                                               nullptr);
                }
                const Landscape_Step& s = plan[i];
                const VkPipeline pipeline = s.erode ? l.erode_pipeline : l.build_pipeline;
                if (pipeline != bound) {
                    vk.vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline);
                    bound = pipeline;
                }
                vk.vkCmdPushConstants(cb, l.pipeline_layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, landscape_push_bytes,
                                      s.push.data());
                vk.vkCmdDispatch(cb, s.groups_x, s.groups_y, 1);
                // Also follows the last step of a part, so the first step of the next submission
                // sees its writes.
                compute_to_compute(cb);
            }
            l.last_shape_submissions = submissions;
            ++l.shapings;

            // The map for the shading; the heights for the shading and the
            // readback.
            image_transition(cb, l.normal, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                             VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
            if (l.readback.buffer) {
                image_transition(cb, l.height, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_PIPELINE_STAGE_2_COPY_BIT,
                                 VK_ACCESS_2_TRANSFER_READ_BIT);
                VkBufferImageCopy region{};
                region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
                region.imageExtent = {r, r, 1};
                vk.vkCmdCopyImageToBuffer(cb, l.height.image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, l.readback.buffer,
                                          1, &region);
                // Makes the copy visible to the CPU, which may read it once the submission's fence
                // has signalled.
                memory_barrier(cb, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                               VK_PIPELINE_STAGE_2_HOST_BIT, VK_ACCESS_2_HOST_READ_BIT);
                // Set while recording, before the copy has run, so landscape_heights_copy must
                // wait until this command buffer has finished.
                l.readback_key = l.requested_key;
            }
            // The wide stage mask lets the heights be sampled in any later stage, whereas the map
            // above is made ready for fragment shading alone.
            image_transition(cb, l.height, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                             VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
            // From here on landscape_current accepts the heights, and the next request with the
            // same key skips the shaping.
            l.applied_key = l.requested_key;
            l.head = landscape_head_of(view);
        }
    }
    // The index count of this frame's landscape draws.
    if (layers && l.applied_key != 0 && l.applied_key == l.requested_key && l.height.image) {
        uint32_t head_resolution = 0;
        std::memcpy(&head_resolution, l.head.data(), 4);
        index_count = landscape_vertex_count(head_resolution);
    }
    return Vk_Error::None;
}

// The output holds the raw bits of the floats in 32-bit words, not converted numbers. A readback
// left from another landscape has a different key and is refused.
int32_t landscape_heights_copy(const Landscape_Record& l, std::span<uint32_t> out) {
    if (!l.allocator || !l.readback.buffer || !l.readback.allocation.mapped || l.readback_key == 0 ||
        l.readback_key != l.requested_key)
        return 0;
    const uint64_t count = uint64_t(l.resolution) * l.resolution;
    // A buffer that is too small gets nothing rather than part of the rows: R = 2048 needs
    // 4,194,304 elements.
    if (l.resolution == 0 || count > out.size() || count * 4 > l.readback.size) return 0;
    // Host-visible memory that is not coherent shows the GPU's copy only
    // after an invalidation.
    allocation_invalidate(*l.allocator, l.readback.allocation);
    std::memcpy(out.data(), l.readback.allocation.mapped, size_t(count) * 4);
    return int32_t(l.resolution);
}

}  // namespace tarnwick::render
