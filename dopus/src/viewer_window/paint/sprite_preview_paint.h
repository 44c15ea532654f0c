// The last sprite-sheet preview drawn over a model pane while the panel is
// in its 2D mode with "Cells in the pane" on: the sheet scaled down to fit
// (never up), centred 16 px below the pane's top on a rounded backdrop, with
// thin lines between its cells.
#pragma once

#include <cstdint>

#include "tarnwick/ui/canvas.h"
#include "tarnwick/viewer_records/templates/sprite_records.h"

namespace tarnwick::dopus {

struct ViewerState;
class PaintRegion;

// Where the sheet goes in a pane of pane_w x pane_h: scaled by the smallest
// of 1, (pane_w - 32) / width and (pane_h - 32) / height, centred across,
// 16 px from the top; empty when the sheet or the room is empty.
tarnwick::ui::Rect sprite_preview_rect(uint32_t sheet_w, uint32_t sheet_h, int32_t pane_w, int32_t pane_h);

// True while the pane has room for the cells: a model pane, the panel's 2D
// mode with "Cells in the pane" on.
bool sprite_cells_in_view(const ViewerState& state);

// True while the preview is shown: the cells in view, a preview kept, and
// no drag in the pane or panel.
bool sprite_preview_shown(const ViewerState& state);

void paint_sprite_preview(const ViewerState& state, PaintRegion& target, int32_t pane_w, int32_t pane_h);

}  // namespace tarnwick::dopus
