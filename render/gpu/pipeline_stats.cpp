/*
 * Collects three counters for each of two passes through a pair of queries in the context's pool.
 * Within one command buffer the calls run frame start, prepass end, forward begin, forward end.
 * The flags in the context record which queries were ended, so the next frame start reads just
 * those before it resets the pool.
 */
#include "gpu/pipeline_stats.h"

#include <fmt/format.h>

#include "gpu/log_stream.h"
#include "gpu/vk_dispatch.h"

namespace tarnwick::render {

namespace {

// One query's three counters when they are ready, else nothing.
std::optional<std::array<uint64_t, 3>> read_query(const Render_Context& c, uint32_t query) {
    std::array<uint64_t, 3> values{};
    // Without a wait flag the call returns VK_NOT_READY for an unfinished query, which becomes
    // nullopt here rather than a stall.
    const VkResult r = vk.vkGetQueryPoolResults(c.device->device, c.statistics_pool, query, 1, sizeof values,
                                                values.data(), sizeof values, VK_QUERY_RESULT_64_BIT);
    if (r != VK_SUCCESS) return std::nullopt;
    return values;
}

}  // namespace

std::optional<std::string> pipeline_stats_add(std::array<uint64_t, 6>& sums, uint32_t& frames,
                                              const std::array<uint64_t, 3>* prepass,
                                              const std::array<uint64_t, 3>* forward) {
    // Slots 0 to 2 hold the prepass and 3 to 5 the forward pass.
    if (prepass)
        for (size_t k = 0; k < 3; ++k) sums[k] += (*prepass)[k];
    if (forward) {
        for (size_t k = 0; k < 3; ++k) sums[3 + k] += (*forward)[k];
        ++frames;
    }
    if (frames < pipeline_stats_report_frames) return std::nullopt;
    // Both passes are divided by the forward count: a forward fragment sum of 6,000,000 over 60
    // frames prints 100000.
    const double n = double(frames);
    std::string line = fmt::format(
        "[INFO] pipeline stats over {} frames: prepass {:.0f} primitives in, {:.0f} drawn, {:.0f} fragments; "
        "forward {:.0f} in, {:.0f} drawn, {:.0f} fragments\n",
        frames, double(sums[0]) / n, double(sums[1]) / n, double(sums[2]) / n, double(sums[3]) / n,
        double(sums[4]) / n, double(sums[5]) / n);
    sums = {};
    frames = 0;
    return line;
}

void pipeline_stats_frame_start(VkCommandBuffer cb, Render_Context& c) {
    if (!c.statistics_pool || !c.device) return;
    std::optional<std::array<uint64_t, 3>> prepass, forward;
    if (c.statistics_flags[0]) prepass = read_query(c, uint32_t(Pipeline_Stat_Pass::Prepass));
    if (c.statistics_flags[1]) forward = read_query(c, uint32_t(Pipeline_Stat_Pass::Forward));
    if (const auto line = pipeline_stats_add(c.statistics_sums, c.statistics_frames, prepass ? &*prepass : nullptr,
                                             forward ? &*forward : nullptr))
        log_stream_fmt(log_info, "{}", *line);
    // A query must be reset before it begins again, and the flags drop with it so that old results
    // are not read twice.
    vk.vkCmdResetQueryPool(cb, c.statistics_pool, 0, 2);
    c.statistics_flags[0] = c.statistics_flags[1] = false;
    vk.vkCmdBeginQuery(cb, c.statistics_pool, uint32_t(Pipeline_Stat_Pass::Prepass), 0);
    c.statistics_active = true;
}

void pipeline_stats_prepass_end(VkCommandBuffer cb, Render_Context& c) {
    if (!c.statistics_pool || !c.statistics_active) return;
    vk.vkCmdEndQuery(cb, c.statistics_pool, uint32_t(Pipeline_Stat_Pass::Prepass));
    c.statistics_active = false;
    c.statistics_flags[0] = true;
}

void pipeline_stats_forward_begin(VkCommandBuffer cb, Render_Context& c) {
    // Only after this frame's reset (a frame that began its prepass query).
    if (!c.statistics_pool || !c.statistics_flags[0]) return;
    // The prepass query has ended by now; Vulkan forbids two active queries of one type in a
    // command buffer.
    vk.vkCmdBeginQuery(cb, c.statistics_pool, uint32_t(Pipeline_Stat_Pass::Forward), 0);
}

void pipeline_stats_forward_end(VkCommandBuffer cb, Render_Context& c) {
    // The second flag, cleared at frame start, turns a repeated call into a no-op.
    if (!c.statistics_pool || !c.statistics_flags[0] || c.statistics_flags[1]) return;
    vk.vkCmdEndQuery(cb, c.statistics_pool, uint32_t(Pipeline_Stat_Pass::Forward));
    c.statistics_flags[1] = true;
}

}  // namespace tarnwick::render
