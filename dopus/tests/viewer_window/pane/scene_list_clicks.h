// Clicks on the scene list docked beside a viewer's pane, as the user makes
// them: a row found by its label, and a part of it found by the panel's own
// hit test.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "tarnwick/panels/display/display_panel.h"
#include "tarnwick/ui/tree.h"
#include "viewer_window/input/input_test_support.h"

namespace tarnwick::dopus::testing {

// The row of the list with this label now; -1 when none is listed.
inline int32_t scene_row_of(const DisplayPanel& p, const std::u16string& label) {
    if (const ui::Tree* tree = p.scene_tree)
        for (size_t i = 0; i < tree->rows.size(); ++i)
            if (tree->rows[i].label == label) return int32_t(i);
    return -1;
}

// Lays the panel out at width x height and clicks the given part of the
// labelled row with real mouse messages; false when the row shows no such part.
inline bool click_scene_row(HWND w, DisplayPanel& p, int32_t width, int32_t height, const std::u16string& label,
                            ui::TreePart part) {
    p.layout(width, height);
    const ui::Tree* tree = p.scene_tree;
    const int32_t row = scene_row_of(p, label);
    if (!tree || row < 0) return false;
    for (int32_t y = tree->rect.y0; y < tree->rect.y1; ++y)
        for (int32_t x = tree->rect.x0; x < tree->rect.x1; ++x) {
            const ui::TreeHit h = p.scene_row_at(x, y);
            if (h.row == row && h.part == part) {
                send_move(w, 0, x, y);
                SendMessageW(w, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
                SendMessageW(w, WM_LBUTTONUP, 0, at(x, y));
                return true;
            }
        }
    return false;
}

}  // namespace tarnwick::dopus::testing
