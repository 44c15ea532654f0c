// Delivering the accumulated frame into host memory: linear RGBA32F for the
// float destination, tone-mapped BGRA8 for the byte destination.
#pragma once

#include <span>

#include "target/target.h"
#include "wire/request_reader.h"

namespace tarnwick::render {

// Records the copy of `source` into `destination` (both moved to transfer
// layouts): one whole-extent blit, linear when the sizes differ, nearest
// when they are equal.
void downsample_blit(VkCommandBuffer cb, Gpu_Image& source, Gpu_Image& destination);

// The accumulation image at the output size, through the post effects the
// request asks for, into `destination` (at least output width x height x 4
// floats). Continues the open command buffer when the frame left it open.
Vk_Error resolve_to_host(Render_Target& target, Render_Context& context, const Request_View& request,
                         std::span<float> destination);

// The accumulation image, through the post effects, tone-mapped into `destination`, exactly output
// width x height x 4 bytes (Bad_Format otherwise). The tone-mapping pass is
// made in the target on first use.
Vk_Error resolve_bgra(Render_Target& target, Render_Context& context, const Request_View& request,
                      std::span<uint8_t> destination);

}  // namespace tarnwick::render
