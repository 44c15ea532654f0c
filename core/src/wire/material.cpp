#include "tarnwick/wire/material.h"

#include <cstring>

#include "tarnwick/image/unorm8.h"

namespace tarnwick::wire {

std::array<int32_t, MATERIAL_TEXTURE_SLOTS> texture_slots(const MaterialRecord& material) {
    std::array<int32_t, MATERIAL_TEXTURE_SLOTS> slots{};
    std::memcpy(slots.data(),
                reinterpret_cast<const unsigned char*>(&material) + MATERIAL_TEXTURE_INDEX_OFFSET,
                sizeof(slots));
    return slots;
}

// The image layer's conversion, which texture preparation below the wire uses too.
uint8_t float_to_unorm8(float value, bool colour, uint32_t transfer) {
    return ::tarnwick::float_to_unorm8(value, colour, transfer);
}

}  // namespace tarnwick::wire
