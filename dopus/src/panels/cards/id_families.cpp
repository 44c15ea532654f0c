/*
 * Measures how many ids a panel family may use and builds ids that stay inside their family.
 */
#include "tarnwick/panels/cards/id_families.h"

#include <algorithm>
#include <iterator>

namespace tarnwick::dopus {

namespace {

// Every family base of the panel, ascending.
constexpr int32_t kBases[] = {
    0x1000,  0x3000,  0x4000,  0x5000,  0x6000,  0x7000,  0x8000,  0x9000,  0xA000,  0xB000,  0xD000,
    0xE000,  0xF000,  0x10000, 0x11000, 0x12000, 0x13000, 0x14000, 0x15000, 0x16000, 0x19000, 0x1B000,
    0x1F000, 0x20000, 0x24000, 0x2B000, 0x2C000, 0x2E000, 0x2F000, 0x30000, 0x32000, 0x34000, 0x35000,
    0x3B000, 0x3C000, 0x3D000, 0x3E000, 0x3F000, 0x42000, 0x43000, 0x49000,
};

}  // namespace

// The span is the gap to the next base, which is why the table must stay ascending: 0x1000 is
// followed by 0x3000 and spans 0x2000. The last base and unlisted ones get 0x1000.
int32_t family_span(int32_t base) {
    const auto next = std::upper_bound(std::begin(kBases), std::end(kBases), base);
    if (std::find(std::begin(kBases), std::end(kBases), base) == std::end(kBases) || next == std::end(kBases))
        return 0x1000;
    return *next - base;
}

// Returns 0 when the index is negative or would reach the next family.
int32_t family_id(int32_t base, int64_t index) {
    if (index < 0 || index >= family_span(base)) return 0;
    return base + int32_t(index);
}

}  // namespace tarnwick::dopus
