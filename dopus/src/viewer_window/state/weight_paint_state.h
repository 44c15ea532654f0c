// The records the window state keeps for viewer_window/rig/weight_paint_window.h
// (the functions that act on them are declared there).
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/rig/skin/weight_paint.h"
#include "tarnwick/viewer_records/rig/weight_painting.h"

namespace tarnwick::dopus {

struct PaintSession {
    WeightPaint painter;
    PaintHand hand;
    // The newest draft of this model, written or read with it; null when
    // there is none (the painting was kept or dropped).
    std::wstring draft_path;
    std::shared_ptr<const WeightPaintDraft> draft;
    // What painting began from: the skin (put back by ending with "draft"
    // or "discard"), the draft held then, and whether a draft was written
    // since.
    std::vector<SkinInfluence> weights_before;
    // The model's own skin when entering painting took a draft back (empty
    // otherwise): what "Start fresh" paints on.
    std::vector<SkinInfluence> weights_without_draft;
    std::shared_ptr<const WeightPaintDraft> draft_at_start;
    bool draft_written = false;
    // The last weight-view request sent (0: none since painting began).
    uint64_t view_signature = 0;
    // The pointer's stroke: Shift at its press makes it take weight away;
    // the brush circle follows the pointer while it is over the model.
    bool stroke_subtracts = false;
    bool cursor_shown = false;
    int32_t cursor_x = 0, cursor_y = 0;
    // Set when a stroke, an undo or a redo asked the viewer's window to
    // repaint. A control batch clears it first and asks again at its end
    // only when no line did: a second request before the repaint is a
    // wasted call to the window server.
    bool window_invalidated = false;
};

}  // namespace tarnwick::dopus
