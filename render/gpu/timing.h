// GPU timing regions of a render context's command stream.
#pragma once

#include <cstdint>

#include "gpu/context.h"

namespace tarnwick::render {

// GPU timing regions: a pair of timestamps in the context's query pool,
// nothing when the context does not time. `timing_open` gives the pair (or
// -1); every opened pair is closed, at the latest by `timing_close_all`.
int32_t timing_open(VkCommandBuffer cb, Render_Context& context, uint32_t label);
void timing_close(VkCommandBuffer cb, Render_Context& context, int32_t pair);
void timing_close_all(VkCommandBuffer cb, Render_Context& context);

}  // namespace tarnwick::render
