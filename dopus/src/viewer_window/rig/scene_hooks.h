// Calls of the scene road into the window's animation document and the rig
// reader; the control job reports are state/control_reports.h's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "viewer_window/state/control_reports.h"

namespace tarnwick {
struct Scene;
}

namespace tarnwick::dopus {

struct ViewerState;
struct ModelRig;

// The .twanim text adopted as the window's animation document, bound to the
// shown scene's nodes by name (what names no node is dropped and logged);
// its range becomes the window's timeline range. False, the document
// untouched, when the text does not parse.
bool parse_timeline(ViewerState& state, std::string_view text);
// The window's animation document as .twanim text, its objects the shown
// scene's node names; empty when the document holds nothing to save.
std::string write_timeline(const ViewerState& state);

// The .twrig bytes applied to the shown model; false (logged, the model as
// it was) when they do not parse or were made on another mesh. `scene` and
// `rig` are the window's shown scene and its rig.
bool parse_and_apply_rig(Scene& scene, ModelRig& rig, std::string_view rig_bytes);

}  // namespace tarnwick::dopus
