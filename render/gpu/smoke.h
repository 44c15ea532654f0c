// The 4x4 clear that proves a device renders: cleared to B 32, G 64, R 128,
// A 255 and read back.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "gpu/device.h"

namespace tarnwick::render {

// The 64 read-back bytes (16 BGRA pixels) or the error.
Vk_Error smoke_render(const Device& device, std::vector<uint8_t>& pixels);

// First memory type below 32 allowed by `mask` whose flags hold `required`.
std::optional<uint32_t> find_memory_type(const VkPhysicalDeviceMemoryProperties& memory,
                                         uint32_t mask, VkMemoryPropertyFlags required);

}  // namespace tarnwick::render
