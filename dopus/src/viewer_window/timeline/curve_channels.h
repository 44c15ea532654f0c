// The timeline card's graph kept in step with the window: the value curves
// of one target (the picked part, else the first keyed channel) copied from
// the animation document into the curve view, and the view's edits of its
// copies written back into the document.
#pragma once

#include <windows.h>

#include <cstdint>

#include "viewer_window/state/curve_channels_state.h"

namespace tarnwick {
struct AnimAsset;
}

namespace tarnwick::dopus {

class DisplayPanel;
struct ViewerState;

// What the graph follows of the window besides the document: the key
// drawn for the picked part (-1 with nothing picked) and the clock.
struct CurveFollow {
    int32_t picked = -1;
    double time = 0;
};
// Those of the window now.
CurveFollow curve_follow(const ViewerState& state);

// Rebuilds the graph's rows from the document: every curve with keys of the
// target in every enabled track, in track and curve order. When the target
// or the number of rows changed the view's selection is emptied and its
// values refit. The view follows the window's clock. Nothing without a
// curve view.
void sync_curve_channels(const AnimAsset& animation, const CurveFollow& follow, DisplayPanel& panel,
                         CurveTarget& target);

// Row `row` of the track view becomes its chosen row and the graph's target
// (chosen by hand, for the part picked now); in the graph's curves that the
// row holds (all of its target's for a group row, its channel's for a
// channel row) the first key within 0.0003 s of `time` is selected, one key
// per channel, replacing the graph's selection. A row outside the track view's
// rows empties the graph's selection. The key editor follows.
void select_keys_at(const AnimAsset& animation, const CurveFollow& follow, DisplayPanel& panel, CurveTarget& target,
                    int32_t row, float time);

// Writes the graph's edited copies back into the curves they came from:
// the scene is posed again at the playhead, a keyed clip baked again and
// the document saved. True when there were edits (a drag still under way
// is taken when it ends).
bool take_curve_view_edits(ViewerState& state, HWND window);

}  // namespace tarnwick::dopus
