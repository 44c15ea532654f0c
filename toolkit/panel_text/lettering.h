// The steps of measuring and lettering, for the tests and the benchmark.
#pragma once

#include <string_view>
#include <vector>

#include "tarnwick/panel_text/snapshot.h"
#include "tarnwick/ui/canvas.h"

namespace tarnwick::panel_text {

struct ShapedGlyph {
    uint8_t face = 0;
    uint32_t glyph = 0;
    float advance = 0;  // em units
};

// One glyph per code point (surrogate pairs joined, lone surrogates kept):
// from the snapshot's character entries, else from `face` itself, and then
// the character is requested when there is a snapshot.
void shape_text(const Snapshot* snapshot, uint32_t face, std::u16string_view text, std::vector<ShapedGlyph>& list);

// Pixels per em that make the face's descender-to-ascender line `size` high.
float face_scale(uint32_t face, int32_t size);

// Glyph i's advance in whole pixels, with kerning towards glyph i + 1 of the
// same face.
int32_t advance_px(const std::vector<ShapedGlyph>& list, size_t i, size_t count, float scale);
int32_t run_width_px(const std::vector<ShapedGlyph>& list, size_t from, size_t to, float scale);

// Draws one glyph of a page at the pen on the baseline.
void raster_glyph(ui::Canvas& canvas, const std::vector<uint8_t>& page, const GlyphEntry& entry, int32_t pen,
                  int32_t baseline, float scale, ui::Color colour);

}  // namespace tarnwick::panel_text
