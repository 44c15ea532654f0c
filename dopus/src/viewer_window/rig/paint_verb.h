// The `paint` control verb: weight painting run from a script or a control
// client, one batch of paint lines in order. Every line is checked before
// any paints, and every refusal is answered by its line ("line N:
// <reason>") with nothing painted; a line that cannot run when its turn
// comes (nothing to undo, painting not on) ends the batch there. Every
// number a line gives must be finite and a line paints at most 4,096
// points, so a script cannot pin the window.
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

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tarnwick/platform/control_channel.h"
#include "tarnwick/script/edit_line.h"
#include "tarnwick/viewer_records/rig/weight_painting.h"

namespace tarnwick::dopus {

struct ViewerState;

// A checked paint line, as its check leaves it for the batch to run: the
// sub-verb ("look" lines become "at" and "fill look" lines "fill", their
// dabs given as pixels), its bone, end mode, brush settings and dabs.
struct PaintLinePlan {
    std::string sub, argument;
    int32_t bone = -1;  // "begin bone <name>", "bone", "lock", "unlock"
    std::optional<BrushMode> mode;
    std::optional<bool> surface, mirror;
    PaintLineValues values;
    uint64_t look_id = 0;
    std::vector<std::array<int32_t, 2>> pixels;
};

platform::ControlAnswer control_paint(ViewerState& s, HWND window, std::span<const script::EditLine> lines);

// The same batch with each line's plan made by `check_paint_line` against
// the window as it still stands, every line sound (`plans` as long as
// `lines`): the lines run without being read again.
platform::ControlAnswer control_paint(ViewerState& s, HWND window, std::span<const script::EditLine> lines,
                                      std::span<const PaintLinePlan> plans);

// The check of one paint line against the shown model: empty when it is
// sound, else its refusal, among them the whole paint form, the brush form
// (an unknown option, a value that is missing, not finite or out of its
// range: weight, strength and smoothing 0 to 1, radius above 0), "paint at
// x y z; x y z ... [radius r]", "radius is a size in world units, last on
// the line", "paint fill takes one point", "a look is named by its id",
// "the model has no skin to paint" and the bone readers' "the model has no
// skeleton" and "no bone is called <name>; list bones names them".
std::string check_paint_line(const ViewerState& state, const script::EditLine& line);
// The same check, leaving the line's plan in `plan` (for the batch to run
// when every line is sound).
std::string check_paint_line(const ViewerState& state, const script::EditLine& line, PaintLinePlan& plan);

// Reads the words from `first` to the end of the line (or to a word that is
// exactly "radius") as groups of `n` numbers: a word may end with ";",
// which closes its group and must find it full; a group also closes when
// it holds n numbers; every number reads whole and finite. False for a word
// that does not read, a group closed early or left open, or no group.
bool parse_number_groups(const std::vector<std::string>& words, size_t first, size_t n,
                         std::vector<std::vector<float>>& groups);

}  // namespace tarnwick::dopus
