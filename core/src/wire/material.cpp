#include "tarnwick/wire/material.h"

#include <cstring>

namespace tarnwick::wire {

std::array<int32_t, MATERIAL_TEXTURE_SLOTS> texture_slots(const MaterialRecord& material) {
    std::array<int32_t, MATERIAL_TEXTURE_SLOTS> slots{};
    std::memcpy(slots.data(),
                reinterpret_cast<const unsigned char*>(&material) + MATERIAL_TEXTURE_INDEX_OFFSET,
                sizeof(slots));
    return slots;
}

}  // namespace tarnwick::wire
