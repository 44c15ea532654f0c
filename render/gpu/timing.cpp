/*
 * Brackets parts of a command buffer with timestamp pairs whose results submit.cpp sums by label.
 * timing_open hands out a pair and sets its bit in the context's open mask, and the close
 * functions write the end only while that bit is set, so closing twice or closing -1 does nothing.
 */
#include "gpu/timing.h"

#include "gpu/vk_dispatch.h"

namespace tarnwick::render {

int32_t timing_open(VkCommandBuffer cb, Render_Context& c, uint32_t label) {
    if (!c.timestamp_pool || !c.timestamps_on || c.pair_count >= 32) return -1;
    const uint32_t pair = c.pair_count++;
    c.pair_labels[pair] = label;
    c.timing_open_mask |= 1u << pair;
    // Pair 5 writes its start to query 10 and its end to query 11.
    vk.vkCmdWriteTimestamp(cb, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, c.timestamp_pool, 2 * pair);
    return int32_t(pair);
}

void timing_close(VkCommandBuffer cb, Render_Context& c, int32_t pair) {
    if (pair < 0 || pair >= 32 || !(c.timing_open_mask & (1u << pair))) return;
    c.timing_open_mask &= ~(1u << pair);
    vk.vkCmdWriteTimestamp(cb, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, c.timestamp_pool, 2 * uint32_t(pair) + 1);
}

void timing_close_all(VkCommandBuffer cb, Render_Context& c) {
    // Counts down so that regions opened later, the inner ones, end before those around them.
    for (int32_t pair = 31; pair >= 0; --pair) timing_close(cb, c, pair);
}

}  // namespace tarnwick::render
