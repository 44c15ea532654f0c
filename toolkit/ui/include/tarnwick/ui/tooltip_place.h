// Where a host shows a tooltip: the topmost widget under the pointer that
// has a tooltip there, and the rectangle for the host's Tooltip widget,
// hanging below its anchor (or above it when there is no room) and kept
// inside the bounds the host allows.
#pragma once

#include <string>

#include "tarnwick/ui/menu.h"

namespace tarnwick::ui {

// The topmost visible, enabled widget under (x, y) whose tooltip_at gives a
// non-empty text, with that text and its anchor; null when none (a disabled
// subtree shows no tooltips).
Widget* find_tooltip(Widget* widget, int32_t x, int32_t y, std::u16string& text, Rect& anchor);

// The tooltip's rectangle for an anchor inside `bounds`; empty (all zeros)
// when the bounds are empty.
Rect place_tooltip(const Theme& theme, const Tooltip& tooltip, const Rect& anchor, const Rect& bounds);

}  // namespace tarnwick::ui
