// The .twanim text form of an animation document: one record per line,
// LF-terminated, floats with seven significant digits (an actor's start
// and speed with nine). The side files beside a model, the scene files and
// the viewer's animation files all carry this text.
#pragma once

#include <string>
#include <string_view>

#include "tarnwick/anim/anim_document.h"

namespace tarnwick {

// The document as text: "version 1" first, then the name, range, clip,
// look, motion and actor, object, camera, layer (with its "additive",
// "track" and "key" lines) and driver ("node", "nodekey") lines. Curves
// without keys are not written. Never fails.
std::string write_timeline(const AnimAsset& doc);

// Reads text written by write_timeline, or by hand. A line it cannot read is
// dropped alone (key lines whose time, value or handles are not finite
// among them); the whole read fails, `out` untouched, only when there is no
// version line or one above 1. Keys are sorted once per curve after the
// last line, a key within 3e-4 s of another of its curve replacing the one
// written before it. Curves left without keys are removed.
bool parse_timeline(std::string_view text, AnimAsset& out);

}  // namespace tarnwick
