// The display panel's scene tree as the window's folders below its presses
// read it: which scene camera a row stands for, the row selected, the object
// the objects card acts on. The presses themselves are scene_tree/. UI
// thread only.
#pragma once

#include <cstdint>

namespace tarnwick::dopus {

class DisplayPanel;
struct ViewerState;

// code - 0x10000040 when that is 0..7, else -1.
int32_t camera_row_index(int64_t code);
// The row with `code` of the panel's tree becomes its only selected row.
void select_tree_row(DisplayPanel& panel, int32_t code);
// The objects card's picked object: the tree's pick, else the pane's.
int32_t panel_picked_object(const ViewerState& state);

}  // namespace tarnwick::dopus
