// The `paint` control verb: weight painting run from a script or a control
// client, one batch of paint lines in order. Every number a line gives must
// be finite and a line paints at most 4,096 points, so a script cannot pin
// the window; a refusal ends the batch with "line N: <reason>".
//
// Lines: "paint begin [bone <name>]", "paint bone <name>", "paint brush
// [draw|add|subtract|smooth|fill] [weight w] [strength s] [smoothing m]
// [radius <px>] [surface on|off] [mirror on|off]", "paint at x y z; ...
// [radius r]", "paint fill x y z", "paint lock|unlock <bone>", "paint
// undo|redo", "paint end keep|draft|discard", and the dabs given as pixels
// of a kept look, "paint look <id> x y; x y ..." and "paint fill look <id> x
// y", each pixel cast through the look's camera onto the model (a pixel
// that meets nothing paints nothing; "no look <id> is kept; look makes
// one").
#pragma once

#include <windows.h>

#include <span>

#include "control/edit_line.h"
#include "tarnwick/platform/control_channel.h"

namespace tarnwick::dopus {

struct ViewerState;

platform::ControlAnswer control_paint(ViewerState& s, HWND window, std::span<const control::EditLine> lines);

}  // namespace tarnwick::dopus
