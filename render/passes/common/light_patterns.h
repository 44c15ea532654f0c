// The light patterns: the procedural gobo pictures that spot lights project,
// kept as one 512 x 512 RGBA8 array image of five layers (layer k holds the
// pattern of gobo kind k + 2), each layer generated the first time a frame's
// light uses its kind, and bound into every material set.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "frame_data/frame_lights.h"
#include "gpu/context.h"
#include "gpu/resources.h"

namespace tarnwick::render {

// The forward set's binding of the pattern image.
inline constexpr uint32_t light_patterns_binding = 51;

struct Light_Patterns {
    Gpu_Allocator* allocator = nullptr;  // the allocator the image was made with
    Gpu_Image image;
    std::array<bool, 5> generated{};
};

// Generates the layers the lights use that are not generated yet (one
// submission for all of them; nothing when none is new). The image is made
// again, every layer forgotten, when the allocator changed. An allocation
// or submission error is returned; layers already generated stay marked.
Vk_Error light_patterns_prepare(Light_Patterns& patterns, std::span<const Frame_Light> lights,
                                Render_Context& context, Gpu_Allocator& allocator);
void light_patterns_release(Light_Patterns& patterns);

}  // namespace tarnwick::render
