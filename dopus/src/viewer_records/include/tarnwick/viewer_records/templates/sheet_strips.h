// Direction strips: beside a sheet, one horizontal PNG a direction, its
// cells side by side in playing order, named stem + "_" + the animation's
// name + "_strip" + its cell count (hero_Walk_S_strip12.png).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/viewer_records/templates/sprite_sheet.h"

namespace tarnwick::dopus {

struct SheetStrip {
    std::wstring suffix;  // "_Walk_S_strip12"
    std::vector<uint32_t> cells;
};

// One strip for each of the sheet's animations, in their order.
std::vector<SheetStrip> sheet_strips(const SpriteSheetInfo& info);
// The strip's RGBA8 picture, (cells x cell) by cell; empty when the sheet
// buffer is smaller than the whole sheet or a cell lies outside it.
std::vector<uint8_t> strip_pixels(std::span<const uint8_t> sheet, const SpriteGrid& grid,
                                  std::span<const uint32_t> cells);

}  // namespace tarnwick::dopus
