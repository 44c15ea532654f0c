// The pose editor's fields of the state query (message 0x1400): the solve
// counters, the joint marks, the held joint's limb handles, its rotation
// rings, its pin, its world-axis rings or size stems, its limb ring's knob
// and how high the pose's lowest foot stands above the model's lowest point.
#pragma once

#include <windows.h>

namespace tarnwick::dopus {

struct ViewerState;
struct ViewerStateRecord;

void fill_pose_state_fields(ViewerState& state, HWND window, ViewerStateRecord& record);

}  // namespace tarnwick::dopus
