// The two-line callouts on up to three edges of a print volume's box drawn
// over the pane: which edges carry them, where they sit beside their edges,
// keeping them inside the pane and apart, their bounds and their painting.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tarnwick/ui/canvas.h"

namespace tarnwick::ui {

// Corners 0-3 one face in order around it, 4-7 the opposite face.
struct BoxCorners {
    float x[8] = {}, y[8] = {};
    float depth[8] = {};  // squared distance from the eye
    uint8_t visible[8] = {};
    uint8_t solid = 1;  // 0: only corners 0-3 mean anything
};

struct DimensionLabel {
    int32_t axis = 0;
    std::u16string line1, line2;
    float anchor_x = 0, anchor_y = 0;
    float dir_x = 0, dir_y = -1;  // from the box's screen centre to the anchor
    uint8_t over = 0;             // the model exceeds this size
};

std::vector<DimensionLabel> place_callouts(const BoxCorners& corners);
int32_t callout_text_width(const DimensionLabel& label);
Rect callout_rect(const DimensionLabel& label);
Rect callouts_bounds(const std::vector<DimensionLabel>& labels);
void keep_callouts_inside(std::vector<DimensionLabel>& labels, int32_t width, int32_t height);
void separate_callouts(std::vector<DimensionLabel>& labels);
void paint_callout(Canvas& canvas, const Theme& theme, PaintOutput& out, const DimensionLabel& label);

}  // namespace tarnwick::ui
