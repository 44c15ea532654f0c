// The "light" lines of an edit batch: a placed light switched on or off, or
// its shadow switched, named by its node or by its name. The check fills
// the line's VerbPlan and changes nothing; the applier changes the light.
#pragma once

#include <windows.h>

#include <span>
#include <string>
#include <vector>

#include "control/edit_line.h"
#include "control/node_refs.h"

namespace tarnwick::dopus {

struct ViewerState;
struct VerbPlan;

// The check of a "light" line: empty with `plan` filled, else "light <name>
// on|off, or light <name> shadow on|off", "<node> is not a light", or (for
// the rig's, the file's and glowing lights, which this viewer does not
// switch from a line yet) "only placed lights are switched by a line here".
std::string plan_light_line(const std::vector<std::string>& words, std::span<const control::ControlNode> nodes,
                            VerbPlan& plan);

// Applies a checked "light" line to the placed light `index`; notes ("the
// light could not be switched", "the light is in a hidden group; show the
// group to light it") go to `body`.
void apply_light_switch(ViewerState& state, HWND window, const control::EditLine& line, const VerbPlan& plan,
                        int32_t index, std::string& body);

}  // namespace tarnwick::dopus
