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

// Takes the three poisoning switches of the allocator's device options into
// the allocator (part of allocator creation).
void poison_configure(Gpu_Allocator& allocator);

void poison_range(Gpu_Allocator& allocator, const Allocation& allocation, const Allocation_Site& site);
void poison_image(Gpu_Allocator& allocator, Gpu_Image& image, uint32_t layers, const Allocation_Site& site);

// The image aspect of a format: depth, depth and stencil, or colour.
VkImageAspectFlags aspect_of_format(VkFormat format);

}  // namespace tarnwick::render
