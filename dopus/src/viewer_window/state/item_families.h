// The window's command ids of item families: family f's items are the ids
// from (f + 1) x 4096 on, one per item.
#pragma once

#include <cstdint>

namespace tarnwick::dopus {

// The first id of family `family`.
constexpr uint32_t family_base(uint32_t family) { return (family + 1) * 4096u; }

// The item `id` names in family `family` of `count` items, or -1 when the id
// lies outside the family's first `count` ids.
constexpr int32_t family_item_index(uint32_t family, uint32_t id, uint32_t count) {
    const uint32_t base = family_base(family);
    return id >= base && id - base < count ? int32_t(id - base) : -1;
}

}  // namespace tarnwick::dopus
