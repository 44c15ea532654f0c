// The pose editor's fields of the state query (message 0x1400): the solve
// counters, the joint marks, the held joint's name, pose entry, angles and
// rest position, its limb handles, its rotation rings, its pin, its
// world-axis rings or size stems, its limb ring's knob, how high the pose's
// lowest foot stands above the model's lowest point, the hand above the
// held joint with the hand card's curl, and the bone keys of the timeline.
#pragma once

#include <windows.h>

namespace tarnwick::dopus {

struct ViewerState;
struct ViewerStateRecord;

void fill_pose_state_fields(const ViewerState& state, HWND window, ViewerStateRecord& record);

}  // namespace tarnwick::dopus
