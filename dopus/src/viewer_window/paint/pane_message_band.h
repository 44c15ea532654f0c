// The pane's own notice (ViewerState::pane_message, for example that saving
// is unavailable while the export agent is not running) drawn as one line in
// a thin band along the pane's bottom edge, so the picture above stays in
// view. Nothing in a pane too small to keep most of its picture clear.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tarnwick/ui/canvas.h"

namespace tarnwick::dopus {

struct ViewerState;
class PaintRegion;

inline constexpr int32_t kPaneMessageBandHeight = 22;
inline constexpr int32_t kPaneMessagePad = 8;

struct PaneMessageBand {
    ui::Rect band{};         // empty when nothing is drawn
    std::u16string line;     // the notice on one line, shortened with "…" to fit
};

// The band for a notice over a pane_w x pane_h pane: nothing for an empty
// notice or a pane lower than four bands or narrower than 96 px. Control
// characters become blanks; a notice wider than the band keeps as many of
// its leading characters as fit before "…" (never splitting a surrogate
// pair). `measure` gives a text's width in pixels.
PaneMessageBand pane_message_band(std::u16string_view message, int32_t pane_w, int32_t pane_h,
                                  int32_t (*measure)(std::u16string_view text));

// Paints the window's pane_message band into the target.
void paint_pane_message(const ViewerState& s, PaintRegion& target, int32_t pane_w, int32_t pane_h);

}  // namespace tarnwick::dopus
