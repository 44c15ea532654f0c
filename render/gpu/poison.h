// Allocation poisoning: a diagnostic mode (TARNWICK_POISON_ALLOCATIONS) that
// fills every fresh suballocation and image with a byte pattern so that a
// pass reading memory it never wrote shows the pattern.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "gpu/alloc.h"

namespace tarnwick::render {

struct Gpu_Image;

// Reads the three switches into the allocator (part of allocator creation).
void poison_configure(Gpu_Allocator& allocator);
// The byte of a TARNWICK_POISON_ALLOCATIONS value: nullopt for off ("", "0"),
// else the byte and whether the value was a valid hex byte.
struct Poison_Value {
    bool on = false;
    uint8_t byte = 0xFF;
    bool valid = true;
};
Poison_Value parse_poison_value(const std::string& value);

void poison_range(Gpu_Allocator& allocator, const Allocation& allocation, const Allocation_Site& site);
void poison_image(Gpu_Allocator& allocator, Gpu_Image& image, uint32_t layers, const Allocation_Site& site);

// The image aspect of a format: depth, depth and stencil, or colour.
VkImageAspectFlags aspect_of_format(VkFormat format);

}  // namespace tarnwick::render
