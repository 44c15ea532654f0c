/*
 * Cuts a finished sprite sheet into horizontal strips, one per animation. The first function names
 * each strip and lists its cells, and the second copies such a list out of the sheet's pixels,
 * four bytes to a pixel.
 */
#include "tarnwick/viewer_records/templates/sheet_strips.h"

#include <cstring>

namespace tarnwick::dopus {

std::vector<SheetStrip> sheet_strips(const SpriteSheetInfo& info) {
    std::vector<SheetStrip> out;
    for (SheetAnimation& a : sheet_animations(info)) {
        SheetStrip strip;
        strip.suffix = L"_";
        // Going through unsigned char stops bytes above 127 from being sign extended into
        // unrelated wide characters.
        for (const char c : a.name) strip.suffix += wchar_t(static_cast<unsigned char>(c));
        // The count must be read before the cells are moved out on the next line.
        strip.suffix += L"_strip" + std::to_wstring(a.cells.size());
        strip.cells = std::move(a.cells);
        out.push_back(std::move(strip));
    }
    return out;
}

std::vector<uint8_t> strip_pixels(std::span<const uint8_t> sheet, const SpriteGrid& grid,
                                  std::span<const uint32_t> cells) {
    const uint64_t cell = grid.cell;
    if (cell == 0 || cells.empty() || sheet.size() < sheet_bytes(grid)) return {};
    const uint64_t sheet_row = uint64_t(sheet_width_px(grid)) * 4;
    // Four cells of 64 px make rows of 1024 bytes and a strip of 65536.
    const uint64_t cell_row = cell * 4, strip_row = cell_row * cells.size();
    const uint64_t cell_total = uint64_t(sheet_columns(grid) == 0 ? 0 : grid.directions) * grid.frames;
    std::vector<uint8_t> out(strip_row * cell, 0);
    for (size_t k = 0; k < cells.size(); ++k) {
        // One index outside the grid gives up the whole strip, since its source rows could lie
        // outside the sheet.
        if (cells[k] >= cell_total) return {};
        const SheetRect r = sheet_cell_rect(grid, cells[k]);
        for (uint64_t row = 0; row < cell; ++row)
            std::memcpy(out.data() + row * strip_row + k * cell_row,
                        sheet.data() + (uint64_t(r.y) + row) * sheet_row + uint64_t(r.x) * 4, cell_row);
    }
    return out;
}

}  // namespace tarnwick::dopus
