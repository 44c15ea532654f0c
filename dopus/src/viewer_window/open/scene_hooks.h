// Calls of the scene road into packages that are not in the tree yet: the
// animation document's text form, the rig reader and the control job
// reports. Each body stands in (scene_hooks_stubs.cpp) until its package
// brings the real one; nothing else changes when it does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick::dopus {

struct ViewerState;

// The .twanim text adopted as the window's timeline (the animation panel
// refreshed); false when it does not parse (the stand-in parses nothing).
bool parse_timeline(ViewerState& state, std::string_view text);
// The window's timeline as .twanim text; empty when there is none to save.
std::string write_timeline(const ViewerState& state);

// The .twrig bytes applied to the shown model; false when they do not parse
// (the stand-in applies nothing).
bool parse_and_apply_rig(ViewerState& state, std::string_view rig_bytes);

// Sets a control job's state and text; 0 names no job.
void update_control_job(ViewerState& state, uint64_t job, int32_t job_state, const std::string& text);

}  // namespace tarnwick::dopus
