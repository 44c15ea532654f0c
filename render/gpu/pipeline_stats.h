// Pipeline statistics of the depth-normal prepass and the forward pass
// (primitives in, primitives drawn, fragments), when the helper runs with
// TARNWICK_PIPELINE_STATS=1 on a device that counts them: the context's
// two queries are read back without waiting at the start of the next
// frame's prepass (results not ready yet are dropped with the reset),
// summed, and averaged into one log line every 60 forward results.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "gpu/context.h"

namespace tarnwick::render {

enum class Pipeline_Stat_Pass : uint32_t { Prepass = 0, Forward = 1 };

inline constexpr uint32_t pipeline_stats_report_frames = 60;

// Adds the results read (null: not ready) to the sums; a forward result
// counts a frame. At 60 frames the report line, and the sums and count
// start again.
std::optional<std::string> pipeline_stats_add(std::array<uint64_t, 6>& sums, uint32_t& frames,
                                              const std::array<uint64_t, 3>* prepass,
                                              const std::array<uint64_t, 3>* forward);

// Before the prepass: reads the last frame's results, logs a due report,
// resets both queries and begins the prepass's. Nothing without a pool.
void pipeline_stats_frame_start(VkCommandBuffer cb, Render_Context& context);
// After the prepass: ends its query when it is active.
void pipeline_stats_prepass_end(VkCommandBuffer cb, Render_Context& context);
// Around the forward pass's draws.
void pipeline_stats_forward_begin(VkCommandBuffer cb, Render_Context& context);
void pipeline_stats_forward_end(VkCommandBuffer cb, Render_Context& context);

}  // namespace tarnwick::render
